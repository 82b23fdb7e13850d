/*
 * Reads PE structures straight out of a byte buffer of known length, without mapping the image.
 * Every public call finds the NT headers again through GetNtHeaders. The helpers that take
 * NtHeaders rely on that check: its read of the magic proves the file-header fields before it lie
 * inside the bytes. RVAs and file offsets convert through the section table, clamped to the
 * entries that fit, and 0 means no result. The walks pass each export or import to a callback,
 * with loops capped and pointers only into the buffer.
 */
#include "pe/pe_image.h"

#include <cstring>

namespace vexilor {
namespace {

// Offsets inside the DOS header, the NT headers and the export directory.
constexpr std::uint32_t kDosLfanewOffset = 0x3C;
// Offsets from the start of the NT headers: the optional header, magic first, begins at 24. The
// data directories follow 96 bytes of PE32 or 112 bytes of PE32+ fields, so exports sit at 120 or
// 136, and imports one 8-byte entry later.
constexpr std::uint32_t kNumberOfSectionsOffset = 6;
constexpr std::uint32_t kSizeOfOptionalHeaderOffset = 20;
constexpr std::uint32_t kOptionalHeaderOffset = 24;
constexpr std::uint32_t kMagicOffset = 24;
constexpr std::uint32_t kAddressOfEntryPointOffset = 40;
constexpr std::uint32_t kSectionAlignmentOffset = 56;
constexpr std::uint32_t kFileAlignmentOffset = 60;
constexpr std::uint32_t kExportDirectoryOffset32 = 120;
constexpr std::uint32_t kExportDirectoryOffset64 = 136;
constexpr std::uint32_t kImportDirectoryOffset32 = 128;
constexpr std::uint32_t kImportDirectoryOffset64 = 144;

constexpr std::uint32_t kExportNumberOfFunctions = 20;
constexpr std::uint32_t kExportNumberOfNames = 24;
constexpr std::uint32_t kExportAddressOfFunctions = 28;
constexpr std::uint32_t kExportAddressOfNames = 32;
constexpr std::uint32_t kExportAddressOfNameOrdinals = 36;
constexpr std::uint32_t kExportDirectoryLength = 40;

constexpr std::uint32_t kImportOriginalFirstThunk = 0;
constexpr std::uint32_t kImportName = 12;
constexpr std::uint32_t kImportFirstThunk = 16;

// The top bit of a thunk, at the format's width, marks an import by ordinal.
constexpr std::uint64_t kOrdinalFlag32 = 0x80000000u;
constexpr std::uint64_t kOrdinalFlag64 = 0x8000000000000000ull;

// Section-table entry fields.
constexpr std::uint32_t kSectionVirtualSize = 8;
constexpr std::uint32_t kSectionVirtualAddress = 12;
constexpr std::uint32_t kSectionSizeOfRawData = 16;
constexpr std::uint32_t kSectionPointerToRawData = 20;
constexpr std::uint32_t kSectionCharacteristics = 36;

// Little-endian loads from bytes already known to be inside the image.
std::uint16_t Load16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t Load32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t Load64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(Load32(p)) | (static_cast<std::uint64_t>(Load32(p + 4)) << 32);
}

}  // namespace

// True when count bytes from offset lie inside the image, tested by subtraction so no sum can
// wrap; with length 100, (98, 2) holds, (99, 2) does not, and (100, 0) holds.
bool PeImage::Contains(std::uint64_t offset, std::uint64_t count) const {
    // Offsets come from 32-bit fields plus small increments, so the sums
    // below cannot overflow 64 bits.
    return offset <= length && count <= length - offset;
}

bool PeImage::Read16(std::uint64_t offset, std::uint16_t& value) const {
    if (!Contains(offset, 2)) return false;
    value = Load16(data + offset);
    return true;
}

bool PeImage::Read32(std::uint64_t offset, std::uint32_t& value) const {
    if (!Contains(offset, 4)) return false;
    value = Load32(data + offset);
    return true;
}

bool PeImage::Read64(std::uint64_t offset, std::uint64_t& value) const {
    if (!Contains(offset, 8)) return false;
    value = Load64(data + offset);
    return true;
}

// Offset 0 is refused, so a failed RVA conversion, which returns 0, yields null. The text must end
// with a NUL inside the image, and the returned pointer is into the buffer.
const char* PeImage::TextAt(std::uint64_t offset) const {
    if (offset == 0 || offset >= length) return nullptr;
    const void* end = std::memchr(data + offset, 0, static_cast<std::size_t>(length - offset));
    return end ? reinterpret_cast<const char*>(data + offset) : nullptr;
}

// Checks the DOS signature, reads e_lfanew and requires a PE32 or PE32+ magic at lfanew + 24.
// Reading the magic proves the bytes up to lfanew + 26 exist. That covers the section count at +6
// and the optional-header size at +20, which later helpers load without checks.
std::optional<NtHeaders> PeImage::GetNtHeaders() const {
    std::uint16_t signature = 0;
    if (!Read16(0, signature) || signature != kDosSignature) return std::nullopt;
    std::uint32_t lfanew = 0;
    if (!Read32(kDosLfanewOffset, lfanew)) return std::nullopt;
    // e_lfanew is signed: a negative value points before the image.
    if (lfanew & 0x80000000u) return std::nullopt;
    std::uint16_t magic = 0;
    if (!Read16(std::uint64_t{lfanew} + kMagicOffset, magic)) return std::nullopt;
    if (magic != kPe32Magic && magic != kPe32PlusMagic) return std::nullopt;
    return NtHeaders{data + lfanew, lfanew, magic == kPe32Magic};
}

// Takes the smaller of the declared count and the number of whole entries that fit between the
// table and the end of the image. A header declaring 5 sections with room for 3 gives 3, so
// ReadSection stays inside.
std::uint32_t PeImage::ReadSectionCount(const NtHeaders& headers) const {
    // Both fields precede the magic, which GetNtHeaders has read.
    const std::uint64_t nt = headers.FileOffset;
    const std::uint16_t declared = Load16(data + nt + kNumberOfSectionsOffset);
    const std::uint64_t fitting = (length - SectionTableOffset(headers)) / kSectionHeaderLength;
    return static_cast<std::uint32_t>(fitting < declared ? fitting : declared);
}

// The table follows the optional header: NT headers at 0x80 with a SizeOfOptionalHeader of 0xE0
// put it at 0x80 + 24 + 0xE0 = 0x178. A start past the end is clamped to length, which leaves room
// for no entries.
std::uint64_t PeImage::SectionTableOffset(const NtHeaders& headers) const {
    const std::uint64_t nt = headers.FileOffset;
    const std::uint64_t table = nt + kOptionalHeaderOffset + Load16(data + nt + kSizeOfOptionalHeaderOffset);
    return table < length ? table : length;
}

// No bounds check: callers pass an index below ReadSectionCount, which keeps the whole entry
// inside the image.
SectionHeader PeImage::ReadSection(const NtHeaders& headers, std::uint32_t index) const {
    const std::uint8_t* entry = data + SectionTableOffset(headers) + std::uint64_t{index} * kSectionHeaderLength;
    SectionHeader section;
    section.Address = entry;
    section.Index = index;
    std::memcpy(section.Name, entry, sizeof section.Name);
    section.VirtualSize = Load32(entry + kSectionVirtualSize);
    section.VirtualAddress = Load32(entry + kSectionVirtualAddress);
    section.SizeOfRawData = Load32(entry + kSectionSizeOfRawData);
    section.PointerToRawData = Load32(entry + kSectionPointerToRawData);
    section.Characteristics = Load32(entry + kSectionCharacteristics);
    return section;
}

// Returns the first section in table order whose range holds rva. When the 32-bit end wraps it
// falls below the start, so that section matches nothing, as does one with a virtual size of 0.
std::optional<SectionHeader> PeImage::FindSectionByRva(const NtHeaders& headers, std::uint32_t rva) const {
    const std::uint32_t count = ReadSectionCount(headers);
    for (std::uint32_t i = 0; i < count; ++i) {
        const SectionHeader section = ReadSection(headers, i);
        const std::uint32_t end = section.VirtualAddress + section.VirtualSize;  // wraps
        if (section.VirtualAddress <= rva && rva < end) return section;
    }
    return std::nullopt;
}

std::optional<SectionHeader> PeImage::FindSectionByFileOffset(const NtHeaders& headers, std::uint32_t offset) const {
    const std::uint32_t count = ReadSectionCount(headers);
    for (std::uint32_t i = 0; i < count; ++i) {
        const SectionHeader section = ReadSection(headers, i);
        const std::uint32_t end = section.PointerToRawData + section.SizeOfRawData;  // wraps
        if (section.PointerToRawData <= offset && offset < end) return section;
    }
    return std::nullopt;
}

// Rounds the raw pointer down to FileAlignment, then adds the RVA's distance into the section. Raw
// 0x401, alignment 0x200, section at 0x1000 and RVA 0x1010 give 0x400 + 0x10 = 0x410. An alignment
// of 0 makes the mask 0, so the base is 0. The result is not checked against the length.
std::uint32_t PeImage::RvaToFileOffset(const NtHeaders& headers, std::uint32_t rva) const {
    const std::optional<SectionHeader> section = FindSectionByRva(headers, rva);
    std::uint32_t fileAlignment = 0;
    if (!section || !Read32(std::uint64_t{headers.FileOffset} + kFileAlignmentOffset, fileAlignment)) return 0;
    return (section->PointerToRawData & ~(fileAlignment - 1)) + (rva - section->VirtualAddress);
}

// Rounds the virtual address down to SectionAlignment and adds the offset's distance from the raw
// pointer, in wrapping 32-bit arithmetic: section at 0x1000, alignment 0x1000, raw 0x400 and
// offset 0x410 give 0x1010.
std::uint32_t PeImage::FileOffsetToRva(const NtHeaders& headers, std::uint32_t offset) const {
    const std::optional<SectionHeader> section = FindSectionByFileOffset(headers, offset);
    std::uint32_t sectionAlignment = 0;
    if (!section || !Read32(std::uint64_t{headers.FileOffset} + kSectionAlignmentOffset, sectionAlignment)) return 0;
    return (section->VirtualAddress & ~(sectionAlignment - 1)) - section->PointerToRawData + offset;
}

// Each public form parses the headers again and gives 0 or nothing when they are missing.
std::uint32_t PeImage::GetSectionCount() const {
    const std::optional<NtHeaders> headers = GetNtHeaders();
    return headers ? ReadSectionCount(*headers) : 0;
}

std::optional<SectionHeader> PeImage::GetSection(std::uint32_t index) const {
    const std::optional<NtHeaders> headers = GetNtHeaders();
    if (!headers || index >= ReadSectionCount(*headers)) return std::nullopt;
    return ReadSection(*headers, index);
}

std::optional<SectionHeader> PeImage::FindSectionByRva(std::uint32_t rva) const {
    const std::optional<NtHeaders> headers = GetNtHeaders();
    return headers ? FindSectionByRva(*headers, rva) : std::nullopt;
}

std::optional<SectionHeader> PeImage::FindSectionByFileOffset(std::uint32_t offset) const {
    const std::optional<NtHeaders> headers = GetNtHeaders();
    return headers ? FindSectionByFileOffset(*headers, offset) : std::nullopt;
}

std::uint32_t PeImage::RvaToFileOffset(std::uint32_t rva) const {
    const std::optional<NtHeaders> headers = GetNtHeaders();
    return headers ? RvaToFileOffset(*headers, rva) : 0;
}

std::uint32_t PeImage::FileOffsetToRva(std::uint32_t offset) const {
    const std::optional<NtHeaders> headers = GetNtHeaders();
    return headers ? FileOffsetToRva(*headers, offset) : 0;
}

std::uint32_t PeImage::GetEntryPointRva() const {
    const std::optional<NtHeaders> headers = GetNtHeaders();
    std::uint32_t entry = 0;
    if (!headers || !Read32(std::uint64_t{headers->FileOffset} + kAddressOfEntryPointOffset, entry)) return 0;
    return entry;
}

// The directory's place depends on the format; both its RVA and its size must lie inside the
// image.
std::optional<PeImage::DataDirectory> PeImage::ReadDataDirectory(const NtHeaders& headers,
                                                                 std::uint32_t pe32Offset,
                                                                 std::uint32_t pe32PlusOffset) const {
    const std::uint64_t at = std::uint64_t{headers.FileOffset} + (headers.IsPe32 ? pe32Offset : pe32PlusOffset);
    DataDirectory directory{};
    if (!Read32(at, directory.rva) || !Read32(at + 4, directory.size)) return std::nullopt;
    return directory;
}

// Walks by name: entry i of the name-ordinal array indexes the function array, and entry i of the
// name array gives the name, so exports without a name are never reported. Forwarders and
// unreadable names are skipped. An unmapped or overrunning array ends the walk, as does an ordinal
// past NumberOfFunctions or a callback returning 0.
void PeImage::WalkExports(ExportCallback callback, void* context) const {
    if (!callback) return;
    const std::optional<NtHeaders> headers = GetNtHeaders();
    if (!headers) return;
    const std::optional<DataDirectory> directory =
        ReadDataDirectory(*headers, kExportDirectoryOffset32, kExportDirectoryOffset64);
    if (!directory || directory->rva == 0 || directory->size == 0) return;
    const std::uint32_t directoryOffset = RvaToFileOffset(*headers, directory->rva);
    // With the whole 40-byte directory inside the image, its fields load without further checks.
    if (directoryOffset == 0 || !Contains(directoryOffset, kExportDirectoryLength)) return;

    const std::uint8_t* fields = data + directoryOffset;
    const std::uint32_t numberOfFunctions = Load32(fields + kExportNumberOfFunctions);
    const std::uint32_t numberOfNames = Load32(fields + kExportNumberOfNames);
    const std::uint32_t functions = RvaToFileOffset(*headers, Load32(fields + kExportAddressOfFunctions));
    const std::uint32_t names = RvaToFileOffset(*headers, Load32(fields + kExportAddressOfNames));
    const std::uint32_t nameOrdinals = RvaToFileOffset(*headers, Load32(fields + kExportAddressOfNameOrdinals));

    for (std::uint32_t i = 0; i < numberOfNames && i < kMaxExportNames; ++i) {
        // An array that is not mapped, or runs out of the image, ends the walk.
        std::uint16_t index = 0;
        if (nameOrdinals == 0 || !Read16(std::uint64_t{nameOrdinals} + 2ull * i, index)) return;
        if (index >= numberOfFunctions) return;
        std::uint32_t functionRva = 0;
        if (functions == 0 || !Read32(std::uint64_t{functions} + 4ull * index, functionRva)) return;
        // A forwarder's RVA names a text inside the export directory.
        if (directory->rva <= functionRva && functionRva < directory->rva + directory->size) continue;
        std::uint32_t nameRva = 0;
        if (names == 0 || !Read32(std::uint64_t{names} + 4ull * i, nameRva)) return;

        const char* name = TextAt(RvaToFileOffset(*headers, nameRva));
        if (!name) continue;
        // code is null when the function's RVA maps to no byte of the image; only its first byte
        // is known to be inside.
        const std::uint32_t codeOffset = RvaToFileOffset(*headers, functionRva);
        const std::uint8_t* code = codeOffset != 0 && codeOffset < length ? data + codeOffset : nullptr;
        if (callback(*this, 0, context, name, code, functionRva) == 0) return;
    }
}

// Walks descriptors until one has a zero name RVA, runs out of the image or reaches
// kMaxImportDescriptors, and walks each one's thunks until a zero thunk, the image's end or
// kMaxImportThunks. Every import goes to the callback, whose result is ignored, with its library,
// a name or an ordinal, its slot and the slot's RVA.
void PeImage::WalkImports(ImportCallback callback, void* context) const {
    if (!callback) return;
    const std::optional<NtHeaders> headers = GetNtHeaders();
    if (!headers) return;
    if (!Contains(headers->FileOffset, headers->IsPe32 ? kNtHeadersLength32 : kNtHeadersLength64)) return;
    const std::optional<DataDirectory> directory =
        ReadDataDirectory(*headers, kImportDirectoryOffset32, kImportDirectoryOffset64);
    if (!directory || directory->rva == 0 || directory->size == 0) return;
    const std::uint32_t firstDescriptor = RvaToFileOffset(*headers, directory->rva);
    if (firstDescriptor == 0) return;

    const std::uint32_t thunkLength = headers->IsPe32 ? 4 : 8;
    const std::uint64_t ordinalFlag = headers->IsPe32 ? kOrdinalFlag32 : kOrdinalFlag64;
    for (std::uint32_t d = 0; d < kMaxImportDescriptors; ++d) {
        const std::uint64_t descriptor = std::uint64_t{firstDescriptor} + std::uint64_t{d} * kImportDescriptorLength;
        if (!Contains(descriptor, kImportDescriptorLength)) return;
        const std::uint32_t nameRva = Load32(data + descriptor + kImportName);
        if (nameRva == 0) return;
        const std::uint32_t originalFirstThunk = Load32(data + descriptor + kImportOriginalFirstThunk);
        const std::uint32_t firstThunk = Load32(data + descriptor + kImportFirstThunk);

        const char* library = TextAt(RvaToFileOffset(*headers, nameRva));
        // Names come from the original thunk list when there is one, otherwise from the slots
        // themselves.
        const std::uint32_t nameList =
            RvaToFileOffset(*headers, originalFirstThunk != 0 ? originalFirstThunk : firstThunk);
        const std::uint32_t slots = RvaToFileOffset(*headers, firstThunk);
        // A descriptor whose library name or lists do not map is skipped, and later descriptors
        // are still read.
        if (!library || nameList == 0 || slots == 0) continue;

        for (std::uint32_t t = 0; t < kMaxImportThunks; ++t) {
            const std::uint64_t step = std::uint64_t{t} * thunkLength;
            // Thunk arrays that run out of the image end where the image ends.
            std::uint64_t thunk = 0;
            if (thunkLength == 4) {
                std::uint32_t thunk32 = 0;
                if (!Read32(nameList + step, thunk32)) break;
                thunk = thunk32;
            } else if (!Read64(nameList + step, thunk)) {
                break;
            }
            if (thunk == 0) break;
            const std::uint64_t slot = slots + step;
            if (!Contains(slot, thunkLength)) break;

            const char* functionName = nullptr;
            std::uint16_t ordinal = 0;
            if (thunk & ordinalFlag) {
                // An ordinal import keeps only the thunk's low 16 bits and reports no name.
                ordinal = static_cast<std::uint16_t>(thunk & 0xFFFF);
            } else {
                const std::uint32_t hintName = RvaToFileOffset(*headers, static_cast<std::uint32_t>(thunk));
                // A name that cannot be read ends the whole walk.
                if (hintName == 0) return;
                functionName = TextAt(std::uint64_t{hintName} + 2);
                if (!functionName) return;
            }
            const std::uint32_t slotRva = FileOffsetToRva(*headers, static_cast<std::uint32_t>(slot));
            callback(*this, 0, context, library, functionName, ordinal, data + slot, slotRva);
        }
    }
}

}  // namespace vexilor

// A read-only view of a PE32 or PE32+ file held in memory as it lies on disk
// (nothing mapped or relocated): headers, section table, RVA and file-offset
// translation, entry point, and walks over the export and import directories.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vexilor {

class PeImage;

// Values of the PE/COFF format that the reader and its users need.
inline constexpr std::uint16_t kDosSignature = 0x5A4D;  // "MZ"
inline constexpr std::uint16_t kPe32Magic = 0x10B;
inline constexpr std::uint16_t kPe32PlusMagic = 0x20B;
inline constexpr std::uint32_t kSectionHeaderLength = 40;
inline constexpr std::uint32_t kImportDescriptorLength = 20;
// The NT headers with the full optional header and sixteen data directories.
inline constexpr std::uint32_t kNtHeadersLength32 = 248;
inline constexpr std::uint32_t kNtHeadersLength64 = 264;
inline constexpr std::uint32_t kImageScnMemExecute = 0x20000000;

// Only the first this many entries of the export name table are reported.
inline constexpr std::uint32_t kMaxExportNames = 4096;
// The import walk reads at most this many descriptors and, per descriptor,
// this many thunks.
inline constexpr std::uint32_t kMaxImportDescriptors = 256;
inline constexpr std::uint32_t kMaxImportThunks = 8192;

// Called once per named, non-forwarded export, in name-table order.
//   reserved: always 0.
//   name:     NUL-terminated text inside the image.
//   code:     the function's first byte inside the image, or null when its
//             RVA lies in no section or its file offset is outside the image.
// Returns non-zero to go on, 0 to end the walk.
using ExportCallback = int (*)(const PeImage& image, std::uint32_t reserved, void* context, const char* name,
                               const std::uint8_t* code, std::uint32_t rva);

// Called once per imported function, in descriptor and thunk order.
//   reserved:     always 0.
//   library:      the descriptor's library name as written in the file
//                 (for instance KERNEL32.dll), NUL-terminated, inside the image.
//   functionName: the function's name inside the image (the hint skipped),
//                 or null for an import by ordinal;
//   ordinal:      the ordinal (low 16 bits of the thunk) when functionName is
//                 null, otherwise 0.
//   slot:         the import-address-table slot inside the image (4 bytes in
//                 PE32, 8 in PE32+, all inside the image).
//   slotRva:      the slot's RVA, 0 when its file offset lies in no section.
// The result is ignored: the walk always goes on.
using ImportCallback = int (*)(const PeImage& image, std::uint32_t reserved, void* context, const char* library,
                               const char* functionName, std::uint16_t ordinal, const std::uint8_t* slot,
                               std::uint32_t slotRva);

// Where the NT headers are and which optional-header format they use.
struct NtHeaders {
    const std::uint8_t* Address = nullptr;  // inside the image, at e_lfanew
    std::uint32_t FileOffset = 0;           // e_lfanew
    bool IsPe32 = false;                    // true: PE32 (0x10B), false: PE32+ (0x20B)
};

// A copy of one section-table entry, read field by field from the image.
struct SectionHeader {
    const std::uint8_t* Address = nullptr;  // the 40-byte entry inside the image
    std::uint32_t Index = 0;                // position in the section table
    char Name[8] = {};                      // not NUL-terminated when 8 characters long
    std::uint32_t VirtualSize = 0;
    std::uint32_t VirtualAddress = 0;
    std::uint32_t SizeOfRawData = 0;
    std::uint32_t PointerToRawData = 0;
    std::uint32_t Characteristics = 0;
};

// The view holds only the pointer and the length; the caller owns the bytes
// and keeps them alive while the view, and any pointer a walk handed out, is
// in use. Every operation reads the image afresh and never reads outside
// [data, data + length), whatever the file says. An image is valid when it
// starts with "MZ" and the optional-header magic at e_lfanew + 24 is 0x10B or
// 0x20B; on an invalid image every operation fails.
class PeImage {
public:
    PeImage(const void* data, std::size_t length)
        : data(static_cast<const std::uint8_t*>(data)), length(data ? length : 0) {}

    const std::uint8_t* Data() const { return data; }
    std::size_t Length() const { return length; }

    std::optional<NtHeaders> GetNtHeaders() const;

    // The entries of the section table that lie wholly inside the image, up
    // to NumberOfSections; GetSection gives them by position.
    std::uint32_t GetSectionCount() const;
    std::optional<SectionHeader> GetSection(std::uint32_t index) const;

    // The first section, in table order, with
    // VirtualAddress <= rva < VirtualAddress + VirtualSize (32-bit arithmetic).
    std::optional<SectionHeader> FindSectionByRva(std::uint32_t rva) const;
    // (PointerToRawData aligned down to FileAlignment) + (rva - VirtualAddress);
    // 0 when the RVA lies in no section. 0 always means "not mapped".
    std::uint32_t RvaToFileOffset(std::uint32_t rva) const;
    // The first section with PointerToRawData <= offset < PointerToRawData + SizeOfRawData.
    std::optional<SectionHeader> FindSectionByFileOffset(std::uint32_t offset) const;
    // (VirtualAddress aligned down to SectionAlignment) - PointerToRawData + offset;
    // 0 when the offset lies in no section. Not the exact inverse of RvaToFileOffset.
    std::uint32_t FileOffsetToRva(std::uint32_t offset) const;
    // AddressOfEntryPoint; 0 for an invalid image.
    std::uint32_t GetEntryPointRva() const;

    void WalkExports(ExportCallback callback, void* context) const;
    void WalkImports(ImportCallback callback, void* context) const;

private:
    struct DataDirectory {
        std::uint32_t rva;
        std::uint32_t size;
    };

    bool Read16(std::uint64_t offset, std::uint16_t& value) const;
    bool Read32(std::uint64_t offset, std::uint32_t& value) const;
    bool Read64(std::uint64_t offset, std::uint64_t& value) const;
    bool Contains(std::uint64_t offset, std::uint64_t count) const;
    // The NUL-terminated text at offset, or null when offset is 0 (not
    // mapped) or the text does not end inside the image.
    const char* TextAt(std::uint64_t offset) const;

    // The same operations on headers already validated by GetNtHeaders.
    std::uint64_t SectionTableOffset(const NtHeaders& headers) const;
    std::uint32_t ReadSectionCount(const NtHeaders& headers) const;
    SectionHeader ReadSection(const NtHeaders& headers, std::uint32_t index) const;  // index < count
    std::optional<SectionHeader> FindSectionByRva(const NtHeaders& headers, std::uint32_t rva) const;
    std::optional<SectionHeader> FindSectionByFileOffset(const NtHeaders& headers, std::uint32_t offset) const;
    std::uint32_t RvaToFileOffset(const NtHeaders& headers, std::uint32_t rva) const;
    std::uint32_t FileOffsetToRva(const NtHeaders& headers, std::uint32_t offset) const;
    std::optional<DataDirectory> ReadDataDirectory(const NtHeaders& headers, std::uint32_t pe32Offset,
                                                   std::uint32_t pe32PlusOffset) const;

    const std::uint8_t* data;
    std::size_t length;
};

}  // namespace vexilor

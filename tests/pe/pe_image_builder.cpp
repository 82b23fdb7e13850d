/*
 * Builds PE32 and PE32+ images in memory for tests. PeImageBuilder records sections, exports,
 * import libraries and imports through its Add and Set calls, and Build turns them into bytes.
 * Build lays out the user sections after the headers, appends the generated .edata and .idata
 * sections, fills the export and import tables once their RVAs are known, and then writes the DOS,
 * NT, optional and section headers. The resulting BuiltImage keeps that layout next to the bytes,
 * so tests can patch fields with Write16/32/64, map RVAs with FileOffset, and add sections
 * afterwards with AppendSection if Build reserved spare header entries.
 */
#include "tests/pe/pe_image_builder.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <utility>

namespace vexilor::test {
namespace {

// 224 is 96 fixed bytes plus 16 data directories of 8 bytes each. The PE32+ value of 240 is 112
// plus 128.
constexpr std::uint16_t kStandardOptionalHeader32 = 224;
constexpr std::uint16_t kStandardOptionalHeader64 = 240;
// Raw data placed beyond this offset is not written (the headers may still
// claim it), so that tests can describe absurd sections without huge files.
constexpr std::uint64_t kMaxWrittenFileLength = 64u << 20;

// Rounds up to a multiple of the alignment, and leaves the value unchanged when the alignment is
// 0. Example: AlignUp(0x1F9, 0x200) = 0x200, and AlignUp(0x200, 0x200) stays 0x200.
std::uint64_t AlignUp(std::uint64_t value, std::uint32_t alignment) {
    if (alignment == 0) return value;
    return (value + alignment - 1) / alignment * alignment;
}

// These writers store values little-endian and do no bounds checks, so the caller must size the
// vector first.
void Put16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint16_t value) {
    bytes[offset] = static_cast<std::uint8_t>(value);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}
void Put32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
void Put64(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
// Writes text.size() + 1 bytes including the terminating zero, which is why every length computed
// in Build adds 1 per string.
void PutText(std::vector<std::uint8_t>& bytes, std::size_t offset, const std::string& text) {
    std::memcpy(bytes.data() + offset, text.data(), text.size());
    bytes[offset + text.size()] = 0;
}

}  // namespace

// Data directories start 96 bytes into a PE32 optional header and 112 bytes into a PE32+ one, with
// 8 bytes (RVA, size) per entry. Index 0 is used for exports and index 1 for imports, so for PE32
// the import entry lies 104 bytes in.
std::uint32_t BuiltImage::DataDirectoryOffset(unsigned index) const {
    return OptionalHeaderOffset() + (Format == PeFormat::Pe32 ? 96 : 112) + 8 * index;
}

// Returns the first section whose virtual range holds the RVA. The test subtracts rather than
// adding VirtualAddress + VirtualSize, so it cannot wrap. Example: a section at VA 0x1000, size
// 0x100, raw 0x400 maps 0x1010 to 0x410, while 0x1100 matches nothing. The result 0 means
// unmapped, and the raw size is not consulted.
std::uint32_t BuiltImage::FileOffset(std::uint32_t rva) const {
    for (const BuiltSection& s : Sections) {
        if (s.VirtualAddress <= rva && rva - s.VirtualAddress < s.VirtualSize) {
            return s.PointerToRawData + (rva - s.VirtualAddress);
        }
    }
    return 0;
}

void BuiltImage::Write16(std::uint32_t offset, std::uint16_t value) { Put16(Bytes, offset, value); }
void BuiltImage::Write32(std::uint32_t offset, std::uint32_t value) { Put32(Bytes, offset, value); }
void BuiltImage::Write64(std::uint32_t offset, std::uint64_t value) { Put64(Bytes, offset, value); }

// Assembles the value little-endian from the highest byte down. Bytes.at throws std::out_of_range
// if any of the four bytes lies past the end.
std::uint32_t BuiltImage::Read32(std::uint32_t offset) const {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | Bytes.at(offset + i);
    return value;
}

// Returns false when opening or writing the file failed, as shown by the stream state.
bool BuiltImage::SaveTo(const std::string& path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
    return static_cast<bool>(out);
}

// Adds a section to an image that is already built. It returns -1 once the spare header entries
// reserved by Build are used up. The new section starts after the highest existing virtual end,
// rounded up to SectionAlignment, and its raw data goes at the file end, rounded up to
// FileAlignment.
int BuiltImage::AppendSection(std::string name, std::uint32_t characteristics,
                              const std::vector<std::uint8_t>& content) {
    if (SpareSectionEntries == 0) return -1;
    BuiltSection s;
    s.Name = std::move(name);
    s.Characteristics = characteristics;
    std::uint64_t end = 0;
    for (const BuiltSection& other : Sections) {
        // The sum is done in 64 bits so that a section ending near 4 GiB does not wrap to a small
        // end.
        end = std::max(end, std::uint64_t{other.VirtualAddress} + other.VirtualSize);
    }
    s.VirtualAddress = static_cast<std::uint32_t>(AlignUp(end, SectionAlignment));
    s.VirtualSize = static_cast<std::uint32_t>(content.size());
    // Example: a file of length 0x610 with FileAlignment 0x200 puts the new raw data at 0x800.
    s.PointerToRawData = static_cast<std::uint32_t>(AlignUp(Bytes.size(), FileAlignment));
    s.SizeOfRawData = static_cast<std::uint32_t>(AlignUp(content.size(), FileAlignment));
    // resize zero-fills both the gap before the new raw data and the padding up to SizeOfRawData.
    Bytes.resize(std::uint64_t{s.PointerToRawData} + s.SizeOfRawData, 0);
    std::copy(content.begin(), content.end(), Bytes.begin() + s.PointerToRawData);

    const auto index = static_cast<std::uint32_t>(Sections.size());
    // The header slot index equals the current section count, so it lands in the first spare entry
    // that Build left zeroed.
    const std::uint32_t h = SectionHeaderOffset(index);
    std::memcpy(Bytes.data() + h, s.Name.data(), std::min<std::size_t>(s.Name.size(), 8));
    Write32(h + 8, s.VirtualSize);
    Write32(h + 12, s.VirtualAddress);
    Write32(h + 16, s.SizeOfRawData);
    Write32(h + 20, s.PointerToRawData);
    Write32(h + 36, s.Characteristics);
    // Updates NumberOfSections, 2 bytes into the file header that follows the 4-byte signature.
    Write16(NtOffset + 6, static_cast<std::uint16_t>(index + 1));
    Sections.push_back(s);
    --SpareSectionEntries;
    return static_cast<int>(index);
}

PeImageBuilder::PeImageBuilder(PeFormat format)
    : format(format),
      sizeOfOptionalHeader(format == PeFormat::Pe32 ? kStandardOptionalHeader32 : kStandardOptionalHeader64) {}

PeImageBuilder& PeImageBuilder::SetEntryPoint(std::uint32_t rva) {
    entryPoint = rva;
    entrySection.reset();
    return *this;
}

PeImageBuilder& PeImageBuilder::SetEntryPointIn(std::uint32_t section, std::uint32_t offset) {
    entryPoint = offset;
    entrySection = section;
    return *this;
}

PeImageBuilder& PeImageBuilder::SetSectionAlignment(std::uint32_t alignment) {
    sectionAlignment = alignment;
    return *this;
}

PeImageBuilder& PeImageBuilder::SetFileAlignment(std::uint32_t alignment) {
    fileAlignment = alignment;
    return *this;
}

PeImageBuilder& PeImageBuilder::SetNtOffset(std::uint32_t offset) {
    // Keeps the NT headers at or after 0x40, so they never overlap the 64-byte DOS header whose
    // e_lfanew field at 0x3C Build writes.
    ntOffset = std::max<std::uint32_t>(offset, 0x40);
    return *this;
}

PeImageBuilder& PeImageBuilder::SetSizeOfOptionalHeader(std::uint16_t size) {
    const std::uint16_t standard = format == PeFormat::Pe32 ? kStandardOptionalHeader32 : kStandardOptionalHeader64;
    // The size may grow but never shrinks below the standard size, so all 16 data directories
    // always fit. Any extra bytes push the section table further back.
    sizeOfOptionalHeader = std::max(size, standard);
    return *this;
}

// These entries become zeroed section header slots that count toward SizeOfHeaders, and
// AppendSection fills them later.
PeImageBuilder& PeImageBuilder::SetSpareSectionEntries(std::uint32_t count) {
    spareSectionEntries = count;
    return *this;
}

// Returns the section's index, which AddExport and SetEntryPointIn take. Any placement field left
// empty is computed by Build.
std::uint32_t PeImageBuilder::AddSection(std::string name, std::uint32_t characteristics,
                                         std::vector<std::uint8_t> content, SectionPlacement placement) {
    sections.push_back({std::move(name), characteristics, std::move(content), placement});
    return static_cast<std::uint32_t>(sections.size() - 1);
}

// The offset is relative to the section, and Build turns it into an RVA once the section is
// placed.
void PeImageBuilder::AddExport(std::string name, std::uint32_t section, std::uint32_t offset) {
    exports.push_back({std::move(name), {}, section, offset});
}

void PeImageBuilder::AddExportAtRva(std::string name, std::uint32_t rva) {
    exports.push_back({std::move(name), {}, std::nullopt, rva});
}

// An empty name makes this an entry in the function array only, with no name or ordinal entry.
void PeImageBuilder::AddOrdinalOnlyExport(std::uint32_t section, std::uint32_t offset) {
    exports.push_back({{}, {}, section, offset});
}

// A forwarder has no section. Build points its function entry at the target text inside .edata.
void PeImageBuilder::AddForwarder(std::string name, std::string target) {
    exports.push_back({std::move(name), std::move(target), std::nullopt, 0});
}

void PeImageBuilder::SetExportLibraryName(std::string name) { exportLibraryName = std::move(name); }

// Returns the index that AddImport takes. Without a name list, OriginalFirstThunk is 0 and the
// thunks are written only into the slots.
std::uint32_t PeImageBuilder::AddImportLibrary(std::string name, bool withNameList) {
    libraries.push_back({std::move(name), withNameList});
    return static_cast<std::uint32_t>(libraries.size() - 1);
}

void PeImageBuilder::AddImport(std::uint32_t library, std::string function, std::uint16_t hint) {
    imports.push_back({library, std::move(function), hint, false});
}

void PeImageBuilder::AddImportByOrdinal(std::uint32_t library, std::uint16_t ordinal) {
    imports.push_back({library, {}, ordinal, true});
}

// Build is const, so it can be called again on the same builder and produce the same image.
BuiltImage PeImageBuilder::Build() const {
    BuiltImage image;
    image.Format = format;
    image.NtOffset = ntOffset;
    const bool pe32 = format == PeFormat::Pe32;
    const std::uint32_t thunkLength = pe32 ? 4 : 8;

    // Sizes of the generated tables, which do not depend on where they go.
    std::uint32_t namedCount = 0;
    for (const Export& e : exports) namedCount += e.name.empty() ? 0 : 1;
    // The export directory is 40 bytes, followed by the arrays. Example (MixedExports): 6 exports,
    // 5 of them named, put functions at 40, names at 64, ordinals at 84, and the strings at
    // AlignUp(94, 4) = 96.
    const std::uint32_t functionsAt = 40;
    const std::uint32_t namesAt = functionsAt + 4 * static_cast<std::uint32_t>(exports.size());
    const std::uint32_t ordinalsAt = namesAt + 4 * namedCount;
    const std::uint32_t exportStringsAt = static_cast<std::uint32_t>(AlignUp(ordinalsAt + 2 * namedCount, 4));
    // Counts the library name, every export name and every forwarder target, each with its
    // terminator.
    std::uint32_t exportLength = exportStringsAt + static_cast<std::uint32_t>(exportLibraryName.size()) + 1;
    for (const Export& e : exports) {
        if (!e.name.empty()) exportLength += static_cast<std::uint32_t>(e.name.size()) + 1;
        if (!e.forwarder.empty()) exportLength += static_cast<std::uint32_t>(e.forwarder.size()) + 1;
    }

    std::vector<std::uint32_t> importCounts(libraries.size(), 0);
    for (const Import& i : imports) ++importCounts.at(i.library);
    // There is one 20-byte descriptor per library, plus an all-zero descriptor that ends the list.
    const std::uint32_t descriptorsLength = 20 * static_cast<std::uint32_t>(libraries.size() + 1);
    std::uint32_t importLength = descriptorsLength;
    for (std::size_t l = 0; l < libraries.size(); ++l) {
        // Each library gets count + 1 thunks, the last being the null terminator, and twice that
        // when it has a separate name list. Example: PE32+ with two imports and a name list gives
        // 2 * 3 * 8 = 48 bytes.
        importLength += (libraries[l].withNameList ? 2 : 1) * (importCounts[l] + 1) * thunkLength;
    }
    const std::uint32_t hintNamesAt = importLength;
    for (const Import& i : imports) {
        // Each hint/name entry holds a 2-byte hint, the name and a zero, rounded up to an even
        // length.
        if (!i.byOrdinal) importLength += static_cast<std::uint32_t>(AlignUp(2 + i.name.size() + 1, 2));
    }
    for (const Library& l : libraries) importLength += static_cast<std::uint32_t>(l.name.size()) + 1;

    // Layout of all sections.
    struct Placed {
        std::string name;
        std::uint32_t characteristics;
        // The content is held by pointer because the .edata and .idata blobs are filled only after
        // layout. The header loop at the end then copies their final bytes.
        const std::vector<std::uint8_t>* content;
        SectionPlacement placement;
    };
    std::vector<Placed> all;
    for (const Section& s : sections) all.push_back({s.name, s.characteristics, &s.content, s.placement});
    // The blobs are sized before layout, because layout needs their lengths, and are filled once
    // their base RVA is known.
    std::vector<std::uint8_t> exportBlob(exports.empty() ? 0 : exportLength);
    std::vector<std::uint8_t> importBlob(libraries.empty() ? 0 : importLength);
    const std::size_t exportSection = all.size();
    // .edata and .idata come after all user sections, in that order, and only when there are
    // exports or libraries.
    if (!exports.empty()) all.push_back({".edata", kReadOnlyDataCharacteristics, &exportBlob, {}});
    const std::size_t importSection = all.size();
    if (!libraries.empty()) all.push_back({".idata", kDataCharacteristics, &importBlob, {}});

    // 24 is the 4-byte signature plus the 20-byte file header.
    image.SectionTableOffset = ntOffset + 24 + sizeOfOptionalHeader;
    image.SectionAlignment = sectionAlignment;
    image.FileAlignment = fileAlignment;
    image.SpareSectionEntries = spareSectionEntries;
    // Spare entries are included here, so they lie inside SizeOfHeaders and AppendSection can fill
    // them without moving any section.
    const std::uint64_t headersEnd = image.SectionTableOffset + 40ull * (all.size() + spareSectionEntries);
    const std::uint32_t sizeOfHeaders = static_cast<std::uint32_t>(AlignUp(headersEnd, fileAlignment));
    // The first section starts at the header size rounded up to SectionAlignment. Example: headers
    // of 0x400 with alignment 0x1000 give 0x1000.
    std::uint64_t nextVa = AlignUp(std::max<std::uint64_t>(sizeOfHeaders, 1), sectionAlignment);
    std::uint64_t nextRaw = sizeOfHeaders;
    for (const Placed& p : all) {
        BuiltSection s;
        s.Name = p.name;
        s.Characteristics = p.characteristics;
        const auto contentLength = static_cast<std::uint32_t>(p.content->size());
        // Fields set explicitly in the placement win, and the rest continue from the running
        // cursors.
        s.VirtualAddress = p.placement.VirtualAddress.value_or(static_cast<std::uint32_t>(nextVa));
        s.VirtualSize = p.placement.VirtualSize.value_or(contentLength);
        s.PointerToRawData =
            p.placement.PointerToRawData.value_or(static_cast<std::uint32_t>(AlignUp(nextRaw, fileAlignment)));
        s.SizeOfRawData =
            p.placement.SizeOfRawData.value_or(static_cast<std::uint32_t>(AlignUp(contentLength, fileAlignment)));
        // The cursor moves past every section, including explicitly placed ones, by at least one
        // byte, so a zero-size section still takes an aligned slot. The max keeps the cursor from
        // going back when an explicit address is lower.
        nextVa = std::max(nextVa, AlignUp(std::uint64_t{s.VirtualAddress} + std::max<std::uint32_t>(s.VirtualSize, 1),
                                          sectionAlignment));
        const std::uint64_t rawEnd = std::uint64_t{s.PointerToRawData} + s.SizeOfRawData;
        // Raw data with an explicit pointer, or ending beyond 64 MiB, does not move the raw
        // cursor, so later sections are still laid out within the written file.
        if (!p.placement.PointerToRawData && rawEnd <= kMaxWrittenFileLength) nextRaw = std::max(nextRaw, rawEnd);
        image.Sections.push_back(s);
    }

    // Resolves an export to its RVA: section-relative offsets are added to the section's VA, while
    // raw RVAs are used as given.
    auto targetRva = [&](const Export& e) {
        return e.section ? image.Sections.at(*e.section).VirtualAddress + e.offsetOrRva : e.offsetOrRva;
    };

    // The export table.
    if (!exports.empty()) {
        // The directory size covers the whole blob, so forwarder texts fall inside the directory
        // range, which is what marks them as forwarders.
        const std::uint32_t base = image.Sections[exportSection].VirtualAddress;
        image.ExportDirectoryRva = base;
        image.ExportDirectorySize = exportLength;
        image.ExportFunctionsRva = base + functionsAt;
        image.ExportNamesRva = base + namesAt;
        image.ExportNameOrdinalsRva = base + ordinalsAt;
        std::uint32_t text = exportStringsAt;
        // Directory fields are written at fixed offsets: 12 Name, 16 Base (1 here), 20
        // NumberOfFunctions, 24 NumberOfNames, and 28, 32, 36 for the three array RVAs.
        Put32(exportBlob, 12, base + text);  // Name
        PutText(exportBlob, text, exportLibraryName);
        text += static_cast<std::uint32_t>(exportLibraryName.size()) + 1;
        Put32(exportBlob, 16, 1);  // Base
        Put32(exportBlob, 20, static_cast<std::uint32_t>(exports.size()));
        Put32(exportBlob, 24, namedCount);
        Put32(exportBlob, 28, base + functionsAt);
        Put32(exportBlob, 32, base + namesAt);
        Put32(exportBlob, 36, base + ordinalsAt);
        std::uint32_t nameIndex = 0;
        // The first pass writes names in call order, not sorted, and each ordinal entry holds the
        // function's index f in the function array.
        for (std::uint32_t f = 0; f < exports.size(); ++f) {
            const Export& e = exports[f];
            BuiltExport built;
            built.Name = e.name;
            built.Forwarder = e.forwarder;
            built.FunctionIndex = f;
            if (!e.name.empty()) {
                built.NameIndex = nameIndex;
                built.NameRva = base + text;
                PutText(exportBlob, text, e.name);
                text += static_cast<std::uint32_t>(e.name.size()) + 1;
                Put32(exportBlob, namesAt + 4 * nameIndex, built.NameRva);
                Put16(exportBlob, ordinalsAt + 2 * nameIndex, static_cast<std::uint16_t>(f));
                ++nameIndex;
            }
            image.Exports.push_back(built);
        }
        // This pass runs after every name is written, so forwarder texts follow all names in the
        // string area.
        for (std::uint32_t f = 0; f < exports.size(); ++f) {
            const Export& e = exports[f];
            std::uint32_t rva = targetRva(e);
            if (!e.forwarder.empty()) {
                // The function entry of a forwarder points at its own target text inside .edata.
                rva = base + text;
                PutText(exportBlob, text, e.forwarder);
                text += static_cast<std::uint32_t>(e.forwarder.size()) + 1;
            }
            image.Exports[f].Rva = rva;
            Put32(exportBlob, functionsAt + 4 * f, rva);
        }
    }

    // The import table: descriptors, then per library its name list and its
    // slots, then the hint/name entries, then the library names.
    if (!libraries.empty()) {
        const std::uint32_t base = image.Sections[importSection].VirtualAddress;
        image.ImportDirectoryRva = base;
        image.ImportDirectorySize = descriptorsLength;
        // After the descriptors, each library gets its name list (if any) and then its slots.
        std::uint32_t at = descriptorsLength;
        std::vector<std::uint32_t> nameListAt(libraries.size()), slotsAt(libraries.size());
        for (std::size_t l = 0; l < libraries.size(); ++l) {
            const std::uint32_t arrayLength = (importCounts[l] + 1) * thunkLength;
            if (libraries[l].withNameList) {
                nameListAt[l] = at;
                at += arrayLength;
            }
            slotsAt[l] = at;
            at += arrayLength;
            // Without a name list, nameListAt aliases the slots, so the two writes per import
            // below land on the same bytes.
            if (!libraries[l].withNameList) nameListAt[l] = slotsAt[l];
        }
        std::uint32_t hintName = hintNamesAt;
        // The library names fill the end of the table, so they start at importLength minus their
        // total length.
        std::uint32_t libraryName = importLength;  // the library names close the table
        for (const Library& l : libraries) libraryName -= static_cast<std::uint32_t>(l.name.size()) + 1;

        for (std::size_t l = 0; l < libraries.size(); ++l) {
            BuiltImportLibrary built;
            built.Name = libraries[l].name;
            // The descriptor fields set are OriginalFirstThunk at 0, Name at 12 and FirstThunk at
            // 16. The rest stay zero.
            built.DescriptorRva = base + 20 * static_cast<std::uint32_t>(l);
            built.NameRva = base + libraryName;
            built.OriginalFirstThunk = libraries[l].withNameList ? base + nameListAt[l] : 0;
            built.FirstThunk = base + slotsAt[l];
            PutText(importBlob, libraryName, libraries[l].name);
            libraryName += static_cast<std::uint32_t>(libraries[l].name.size()) + 1;
            const std::uint32_t d = 20 * static_cast<std::uint32_t>(l);
            Put32(importBlob, d + 0, built.OriginalFirstThunk);
            Put32(importBlob, d + 12, built.NameRva);
            Put32(importBlob, d + 16, built.FirstThunk);
            image.Libraries.push_back(built);
        }
        std::vector<std::uint32_t> used(libraries.size(), 0);
        for (const Import& i : imports) {
            BuiltImport built;
            built.Library = i.library;
            built.Name = i.name;
            // Positions follow AddImport order within each library, which leaves the last thunk of
            // every array zero as its terminator.
            const std::uint32_t position = used[i.library]++;
            const std::uint32_t nameListEntry = nameListAt[i.library] + position * thunkLength;
            const std::uint32_t slot = slotsAt[i.library] + position * thunkLength;
            built.NameListEntryRva = base + nameListEntry;
            built.SlotRva = base + slot;
            std::uint64_t thunk;
            if (i.byOrdinal) {
                built.Ordinal = i.hintOrOrdinal;
                // Ordinal imports set the top bit of the thunk, bit 31 for PE32 and bit 63 for
                // PE32+.
                thunk = (pe32 ? 0x80000000ull : 0x8000000000000000ull) | i.hintOrOrdinal;
            } else {
                built.HintNameRva = base + hintName;
                Put16(importBlob, hintName, i.hintOrOrdinal);
                PutText(importBlob, hintName + 2, i.name);
                hintName += static_cast<std::uint32_t>(AlignUp(2 + i.name.size() + 1, 2));
                thunk = built.HintNameRva;
            }
            // On disk the slots hold the same thunks as the name list.
            for (std::uint32_t where : {nameListEntry, slot}) {
                if (pe32) {
                    Put32(importBlob, where, static_cast<std::uint32_t>(thunk));
                } else {
                    Put64(importBlob, where, thunk);
                }
            }
            image.Imports.push_back(built);
        }
    }

    // Headers.
    std::uint64_t fileLength = std::max<std::uint64_t>(sizeOfHeaders, headersEnd);
    std::uint64_t imageEnd = sizeOfHeaders;
    for (const BuiltSection& s : image.Sections) {
        const std::uint64_t rawEnd = std::uint64_t{s.PointerToRawData} + s.SizeOfRawData;
        // Raw data ending beyond 64 MiB is left out of the file length, so the headers may claim
        // data the file does not hold.
        if (rawEnd <= kMaxWrittenFileLength) fileLength = std::max(fileLength, rawEnd);
        imageEnd = std::max(imageEnd, std::uint64_t{s.VirtualAddress} + s.VirtualSize);
    }
    std::vector<std::uint8_t>& bytes = image.Bytes;
    // Everything not written below stays zero.
    bytes.assign(fileLength, 0);
    // Writes the DOS signature and, at 0x3C, the offset of the NT headers.
    Put16(bytes, 0, 0x5A4D);
    Put32(bytes, 0x3C, ntOffset);
    Put32(bytes, ntOffset, 0x00004550);  // "PE\0\0"
    const std::uint32_t fileHeader = ntOffset + 4;
    // Machine is i386 for PE32 and AMD64 for PE32+.
    Put16(bytes, fileHeader + 0, pe32 ? 0x014C : 0x8664);
    // NumberOfSections counts only the built sections. Spare entries are not counted until
    // AppendSection fills them.
    Put16(bytes, fileHeader + 2, static_cast<std::uint16_t>(all.size()));
    Put16(bytes, fileHeader + 16, sizeOfOptionalHeader);
    Put16(bytes, fileHeader + 18, pe32 ? 0x2102 : 0x2022);  // executable DLL, 32-bit machine / large addresses

    std::uint32_t sizeOfCode = 0, sizeOfData = 0, baseOfCode = 0, baseOfData = 0;
    for (const BuiltSection& s : image.Sections) {
        // Code sections add to SizeOfCode and other initialized-data sections add to
        // SizeOfInitializedData, and the first section of each kind sets its base.
        if (s.Characteristics & kScnCntCode) {
            if (sizeOfCode == 0) baseOfCode = s.VirtualAddress;
            sizeOfCode += s.SizeOfRawData;
        } else if (s.Characteristics & kScnCntInitializedData) {
            if (sizeOfData == 0) baseOfData = s.VirtualAddress;
            sizeOfData += s.SizeOfRawData;
        }
    }
    // An entry point given with a section is relative to it, and otherwise it is used as a raw
    // RVA.
    image.EntryPoint = entrySection ? image.Sections.at(*entrySection).VirtualAddress + entryPoint : entryPoint;

    const std::uint32_t o = image.OptionalHeaderOffset();
    // Magic is 0x10B for PE32 and 0x20B for PE32+, and it selects which optional header layout
    // follows.
    Put16(bytes, o + 0, pe32 ? 0x10B : 0x20B);
    bytes[o + 2] = 14;  // linker version
    Put32(bytes, o + 4, sizeOfCode);
    Put32(bytes, o + 8, sizeOfData);
    Put32(bytes, o + 16, image.EntryPoint);
    Put32(bytes, o + 20, baseOfCode);
    if (pe32) {
        Put32(bytes, o + 24, baseOfData);
        Put32(bytes, o + 28, 0x10000000);  // ImageBase
    } else {
        // The 8-byte ImageBase of PE32+ takes the place of PE32's BaseOfData, so PE32+ has no
        // BaseOfData.
        Put64(bytes, o + 24, 0x180000000ull);
    }
    Put32(bytes, o + 32, sectionAlignment);
    Put32(bytes, o + 36, fileAlignment);
    Put16(bytes, o + 40, 6);  // operating system version
    Put16(bytes, o + 48, 6);  // subsystem version
    // SizeOfImage is the highest virtual end, counting the headers, rounded up to
    // SectionAlignment.
    Put32(bytes, o + 56, static_cast<std::uint32_t>(AlignUp(imageEnd, sectionAlignment)));
    Put32(bytes, o + 60, sizeOfHeaders);
    Put16(bytes, o + 68, 3);  // console subsystem
    // These are the stack and heap reserve and commit sizes, 4 bytes each in PE32 and 8 in PE32+.
    const std::uint32_t sizes = o + 72;
    if (pe32) {
        Put32(bytes, sizes + 0, 0x100000);
        Put32(bytes, sizes + 4, 0x1000);
        Put32(bytes, sizes + 8, 0x100000);
        Put32(bytes, sizes + 12, 0x1000);
        // NumberOfRvaAndSizes is the last field before the data directories at 96 (PE32) or 112
        // (PE32+).
        Put32(bytes, o + 92, 16);  // NumberOfRvaAndSizes
    } else {
        Put64(bytes, sizes + 0, 0x100000);
        Put64(bytes, sizes + 8, 0x1000);
        Put64(bytes, sizes + 16, 0x100000);
        Put64(bytes, sizes + 24, 0x1000);
        Put32(bytes, o + 108, 16);
    }
    // Both directories stay zero when the image has no exports or no libraries.
    Put32(bytes, image.DataDirectoryOffset(0), image.ExportDirectoryRva);
    Put32(bytes, image.DataDirectoryOffset(0) + 4, image.ExportDirectorySize);
    Put32(bytes, image.DataDirectoryOffset(1), image.ImportDirectoryRva);
    Put32(bytes, image.DataDirectoryOffset(1) + 4, image.ImportDirectorySize);

    // Section headers are written only for the built sections, and spare entries remain zero.
    for (std::size_t i = 0; i < all.size(); ++i) {
        const BuiltSection& s = image.Sections[i];
        const std::uint32_t h = image.SectionHeaderOffset(static_cast<unsigned>(i));
        std::memcpy(bytes.data() + h, s.Name.data(), std::min<std::size_t>(s.Name.size(), 8));
        Put32(bytes, h + 8, s.VirtualSize);
        Put32(bytes, h + 12, s.VirtualAddress);
        Put32(bytes, h + 16, s.SizeOfRawData);
        Put32(bytes, h + 20, s.PointerToRawData);
        Put32(bytes, h + 36, s.Characteristics);
        const std::vector<std::uint8_t>& content = *all[i].content;
        // Copies at most SizeOfRawData bytes, and skips the copy when the raw data lies beyond the
        // written file, so such a section has a header but no bytes.
        const std::uint64_t count = std::min<std::uint64_t>(content.size(), s.SizeOfRawData);
        if (std::uint64_t{s.PointerToRawData} + count <= bytes.size()) {
            std::copy_n(content.begin(), count, bytes.begin() + s.PointerToRawData);
        }
    }
    return image;
}

// The length equals the source size with no spare capacity after it. For an empty source one byte
// is allocated, but the length stays 0.
ExactBytes::ExactBytes(const std::vector<std::uint8_t>& source)
    : bytes(new std::uint8_t[source.empty() ? 1 : source.size()]), length(source.size()) {
    std::copy(source.begin(), source.end(), bytes.get());
}

}  // namespace vexilor::test

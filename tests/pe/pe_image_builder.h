// Builds small PE32 and PE32+ file images for tests: headers, sections with
// chosen names, placement and characteristics, an export directory (named,
// ordinal-only and forwarded exports, anywhere in the image) and an import
// directory (by name and by ordinal, with or without a name list), and the
// entry point. The layout is computed by the builder itself and reported in
// BuiltImage, so tests know every RVA and file offset without asking the
// reader under test; tests corrupt an image by patching the reported places.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vexilor::test {

enum class PeFormat { Pe32, Pe32Plus };

// Section characteristics.
inline constexpr std::uint32_t kScnCntCode = 0x00000020;
inline constexpr std::uint32_t kScnCntInitializedData = 0x00000040;
inline constexpr std::uint32_t kScnMemExecute = 0x20000000;
inline constexpr std::uint32_t kScnMemRead = 0x40000000;
inline constexpr std::uint32_t kScnMemWrite = 0x80000000;
inline constexpr std::uint32_t kTextCharacteristics = kScnCntCode | kScnMemExecute | kScnMemRead;
inline constexpr std::uint32_t kDataCharacteristics = kScnCntInitializedData | kScnMemRead | kScnMemWrite;
inline constexpr std::uint32_t kReadOnlyDataCharacteristics = kScnCntInitializedData | kScnMemRead;

// Where a section goes; every field left empty is chosen by the builder
// (sections follow each other, aligned, in the order they were added). Raw
// data placed explicitly does not move the raw data placed automatically, so
// a section put at a far PointerToRawData ends the file.
struct SectionPlacement {
    std::optional<std::uint32_t> VirtualAddress;
    std::optional<std::uint32_t> VirtualSize;       // default: the content's length
    std::optional<std::uint32_t> PointerToRawData;
    std::optional<std::uint32_t> SizeOfRawData;     // default: the content's length, aligned up
};

struct BuiltSection {
    std::string Name;
    std::uint32_t VirtualAddress = 0;
    std::uint32_t VirtualSize = 0;
    std::uint32_t PointerToRawData = 0;
    std::uint32_t SizeOfRawData = 0;
    std::uint32_t Characteristics = 0;
};

struct BuiltExport {
    std::string Name;            // empty for an export by ordinal only
    std::string Forwarder;       // non-empty for a forwarder ("NTDLL.RtlAllocateHeap")
    std::uint32_t Rva = 0;       // the value in the function array
    std::uint32_t FunctionIndex = 0;
    std::uint32_t NameIndex = 0;  // position in the name table (named exports)
    std::uint32_t NameRva = 0;    // named exports
};

struct BuiltImportLibrary {
    std::string Name;
    std::uint32_t DescriptorRva = 0;
    std::uint32_t NameRva = 0;
    std::uint32_t OriginalFirstThunk = 0;  // 0 when built without a name list
    std::uint32_t FirstThunk = 0;
};

struct BuiltImport {
    std::uint32_t Library = 0;  // index into BuiltImage::Libraries
    std::string Name;           // empty for an import by ordinal
    std::uint16_t Ordinal = 0;
    std::uint32_t NameListEntryRva = 0;  // the thunk the name is taken from
    std::uint32_t SlotRva = 0;           // the import-address-table slot
    std::uint32_t HintNameRva = 0;       // imports by name
};

struct BuiltImage {
    std::vector<std::uint8_t> Bytes;
    PeFormat Format = PeFormat::Pe32Plus;
    std::uint32_t NtOffset = 0;
    std::uint32_t SectionTableOffset = 0;
    std::uint32_t EntryPoint = 0;
    std::uint32_t SectionAlignment = 0;
    std::uint32_t FileAlignment = 0;
    std::uint32_t SpareSectionEntries = 0;
    std::vector<BuiltSection> Sections;

    std::uint32_t ExportDirectoryRva = 0;  // 0 when the image has no exports
    std::uint32_t ExportDirectorySize = 0;
    std::uint32_t ExportFunctionsRva = 0;
    std::uint32_t ExportNamesRva = 0;
    std::uint32_t ExportNameOrdinalsRva = 0;
    std::vector<BuiltExport> Exports;  // in the order they were added

    std::uint32_t ImportDirectoryRva = 0;  // 0 when the image has no imports
    std::uint32_t ImportDirectorySize = 0;
    std::vector<BuiltImportLibrary> Libraries;
    std::vector<BuiltImport> Imports;  // in the order they were added

    std::uint32_t ThunkLength() const { return Format == PeFormat::Pe32 ? 4 : 8; }
    // File offsets of header fields, for patching.
    std::uint32_t OptionalHeaderOffset() const { return NtOffset + 24; }
    std::uint32_t DataDirectoryOffset(unsigned index) const;  // 0 export, 1 import
    std::uint32_t SectionHeaderOffset(unsigned index) const { return SectionTableOffset + 40 * index; }

    // The file offset of an RVA by the builder's own layout:
    // PointerToRawData + (rva - VirtualAddress) of the first section holding
    // it; 0 when no section holds it.
    std::uint32_t FileOffset(std::uint32_t rva) const;

    // Adds a section after the others, in virtual addresses and at the end
    // of the file, using one of the spare section-table entries the builder
    // leaves (PeImageBuilder::SetSpareSectionEntries). Its raw data is the
    // content padded to FileAlignment, so the content's last bytes are the
    // file's last bytes when its length is a multiple of FileAlignment.
    // Returns the section's index, or -1 when no spare entry is left.
    int AppendSection(std::string name, std::uint32_t characteristics, const std::vector<std::uint8_t>& content);

    void Write16(std::uint32_t offset, std::uint16_t value);
    void Write32(std::uint32_t offset, std::uint32_t value);
    void Write64(std::uint32_t offset, std::uint64_t value);
    std::uint32_t Read32(std::uint32_t offset) const;

    bool SaveTo(const std::string& path) const;
};

class PeImageBuilder {
public:
    explicit PeImageBuilder(PeFormat format);

    PeImageBuilder& SetEntryPoint(std::uint32_t rva);
    // The entry point as an offset into a section.
    PeImageBuilder& SetEntryPointIn(std::uint32_t section, std::uint32_t offset);
    PeImageBuilder& SetSectionAlignment(std::uint32_t alignment);
    PeImageBuilder& SetFileAlignment(std::uint32_t alignment);
    PeImageBuilder& SetNtOffset(std::uint32_t offset);  // e_lfanew, at least 0x40
    // At least the standard size (224 for PE32, 240 for PE32+); the extra
    // bytes are zeros between the optional header and the section table.
    PeImageBuilder& SetSizeOfOptionalHeader(std::uint16_t size);
    // Zeroed entries kept free after the section table (default 2).
    PeImageBuilder& SetSpareSectionEntries(std::uint32_t count);

    // Returns the section's index.
    std::uint32_t AddSection(std::string name, std::uint32_t characteristics, std::vector<std::uint8_t> content,
                             SectionPlacement placement = {});

    // Exports, numbered in the function array in the order added; named
    // ones go into the name table in the order added (not sorted).
    void AddExport(std::string name, std::uint32_t section, std::uint32_t offset);
    void AddExportAtRva(std::string name, std::uint32_t rva);
    void AddOrdinalOnlyExport(std::uint32_t section, std::uint32_t offset);
    void AddForwarder(std::string name, std::string target);
    void SetExportLibraryName(std::string name);

    // Returns the library's index.
    std::uint32_t AddImportLibrary(std::string name, bool withNameList = true);
    void AddImport(std::uint32_t library, std::string function, std::uint16_t hint = 0);
    void AddImportByOrdinal(std::uint32_t library, std::uint16_t ordinal);

    // The export and import tables go into sections of their own, ".edata"
    // and ".idata", after the added sections.
    BuiltImage Build() const;

private:
    struct Section {
        std::string name;
        std::uint32_t characteristics;
        std::vector<std::uint8_t> content;
        SectionPlacement placement;
    };
    struct Export {
        std::string name;
        std::string forwarder;
        std::optional<std::uint32_t> section;
        std::uint32_t offsetOrRva;
    };
    struct Library {
        std::string name;
        bool withNameList;
    };
    struct Import {
        std::uint32_t library;
        std::string name;
        std::uint16_t hintOrOrdinal;
        bool byOrdinal;
    };

    PeFormat format;
    std::uint32_t sectionAlignment = 0x1000;
    std::uint32_t fileAlignment = 0x200;
    std::uint32_t ntOffset = 0x80;
    std::uint16_t sizeOfOptionalHeader;
    std::uint32_t spareSectionEntries = 2;
    std::uint32_t entryPoint = 0;
    std::optional<std::uint32_t> entrySection;
    std::vector<Section> sections;
    std::vector<Export> exports;
    std::string exportLibraryName = "built.dll";
    std::vector<Library> libraries;
    std::vector<Import> imports;
};

// A heap copy of exactly the image's length, so that the sanitizers catch a
// read one byte past the end.
class ExactBytes {
public:
    explicit ExactBytes(const std::vector<std::uint8_t>& bytes);
    const std::uint8_t* Data() const { return bytes.get(); }
    std::size_t Length() const { return length; }

private:
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t length;
};

}  // namespace vexilor::test

/*
 * Collects the PE reader's export and import walks into record lists through two callbacks, each
 * of which checks every call against the callback contract with non-fatal expectations while it
 * records. Exports and Imports put the image and an empty list in a walk context, pass it as the
 * walk's context pointer, and return the list once the walk returns. ImportTexts flattens the
 * import records into "library!name" texts. The other functions make names and byte vectors for
 * tests that build or damage images; AppendTail adds a last section so chosen bytes sit exactly at
 * the file's end.
 */
#include "tests/pe/pe_walk_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace vexilor::test {
namespace {

// Context for CollectExport: the image every call must report, the records so far, and the index
// of the call that answers 0; the default -1 matches no index, so every call then answers 1.
struct ExportWalk {
    const PeImage* image;
    std::vector<ExportRecord> records;
    int stopAt;
};

// Every call is checked against the callback contract: the walked image,
// reserved 0, names and code inside the image.
int CollectExport(const PeImage& image, std::uint32_t reserved, void* context, const char* name,
                  const std::uint8_t* code, std::uint32_t rva) {
    auto* walk = static_cast<ExportWalk*>(context);
    EXPECT_EQ(&image, walk->image);
    EXPECT_EQ(reserved, 0u);
    const std::uint8_t* begin = image.Data();
    const std::uint8_t* end = begin + image.Length();
    const auto* text = reinterpret_cast<const std::uint8_t*>(name);
    // memchr over the bytes up to the image's end proves the name's terminator lies inside the
    // image before the record copies the name into a std::string.
    EXPECT_TRUE(text >= begin && text < end && std::memchr(text, 0, end - text)) << "name outside the image";
    if (code) {
        EXPECT_TRUE(code >= begin && code < end) << "code pointer outside the image";
    }
    walk->records.push_back({name, rva, code});
    // The index of the record just pushed: with stopAt 2, the first two calls answer 1 and the
    // third answers 0.
    return static_cast<int>(walk->records.size()) - 1 == walk->stopAt ? 0 : 1;
}

// Context for CollectImport; it has no stop index, since each call answers 0.
struct ImportWalk {
    const PeImage* image;
    std::vector<ImportRecord> records;
};

int CollectImport(const PeImage& image, std::uint32_t reserved, void* context, const char* library,
                  const char* functionName, std::uint16_t ordinal, const std::uint8_t* slot, std::uint32_t slotRva) {
    auto* walk = static_cast<ImportWalk*>(context);
    EXPECT_EQ(&image, walk->image);
    EXPECT_EQ(reserved, 0u);
    const std::uint8_t* begin = image.Data();
    const std::uint8_t* end = begin + image.Length();
    // A PE32 thunk is 4 bytes and a PE32+ thunk 8, so the check below requires the whole slot, not
    // just its first byte, to lie inside the image.
    const std::size_t thunkLength = image.GetNtHeaders()->IsPe32 ? 4 : 8;
    EXPECT_TRUE(slot >= begin && slot + thunkLength <= end) << "slot outside the image";
    // Library and function names get the same terminator check as export names; a null function
    // name, as for an import by ordinal, is skipped.
    for (const char* text : {library, functionName}) {
        if (!text) continue;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text);
        EXPECT_TRUE(bytes >= begin && bytes < end && std::memchr(bytes, 0, end - bytes)) << "text outside the image";
    }
    // A named import must come with ordinal 0; an ordinal import is recorded as "#" and the
    // decimal ordinal, so 0x73 gives "#115".
    if (functionName) {
        EXPECT_EQ(ordinal, 0);
    }
    walk->records.push_back(
        {library, functionName ? std::string(functionName) : Numbered("#", ordinal), slotRva, slot});
    return 0;  // ignored: the walk goes on
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const ExportRecord& r) {
    // std::dec at the end restores decimal output, so later writes to the same stream are not left
    // in hex.
    return out << r.name << "@0x" << std::hex << r.rva << (r.code ? "" : " (no code)") << std::dec;
}

std::ostream& operator<<(std::ostream& out, const ImportRecord& r) {
    return out << r.library << "!" << r.name << " slot 0x" << std::hex << r.slotRva << std::dec;
}

std::vector<ExportRecord> Exports(const PeImage& image, int stopAt) {
    ExportWalk walk{&image, {}, stopAt};
    image.WalkExports(CollectExport, &walk);
    return walk.records;
}

std::vector<ImportRecord> Imports(const PeImage& image) {
    ImportWalk walk{&image, {}};
    image.WalkImports(CollectImport, &walk);
    return walk.records;
}

std::vector<std::string> ImportTexts(const PeImage& image) {
    std::vector<std::string> texts;
    for (const ImportRecord& r : Imports(image)) texts.push_back(r.library + "!" + r.name);
    return texts;
}

// Written with append: GCC 12 warns falsely (-Wrestrict) about operator+ on
// a temporary string here.
std::string Numbered(const char* prefix, unsigned long number) {
    std::string text(prefix);
    text.append(std::to_string(number));
    return text;
}

std::vector<std::uint8_t> Filled(std::size_t length, std::uint8_t value) {
    return std::vector<std::uint8_t>(length, value);
}

std::vector<std::uint8_t> LittleEndian(std::uint64_t value, unsigned length) {
    std::vector<std::uint8_t> bytes;
    // Least significant byte first: value 0x1234 with length 4 gives 34 12 00 00.
    for (unsigned i = 0; i < length; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return bytes;
}

std::string FormatName(PeFormat format) { return format == PeFormat::Pe32 ? "Pe32" : "Pe32Plus"; }

std::uint32_t AppendTail(BuiltImage& image, const std::vector<std::uint8_t>& last) {
    // One FileAlignment of zeros with the given bytes copied to its end, so they are the last raw
    // bytes of the new section; last must be no longer than FileAlignment. With an alignment of
    // 0x200 and three bytes, the returned RVA is the section's VirtualAddress plus 0x1FD.
    std::vector<std::uint8_t> content(image.FileAlignment, 0);
    std::copy(last.begin(), last.end(), content.end() - static_cast<std::ptrdiff_t>(last.size()));
    const int index = image.AppendSection(".tail", kDataCharacteristics, content);
    EXPECT_GE(index, 0) << "no spare section entry";
    // Holds only if the new section's raw data was placed at the end of the file, which is what
    // makes the bytes end the file.
    EXPECT_EQ(image.Bytes.size(), image.Sections.back().PointerToRawData + content.size());
    return image.Sections.back().VirtualAddress + static_cast<std::uint32_t>(content.size() - last.size());
}

}  // namespace vexilor::test

/*
 * Compares PeImage's answers on arbitrary bytes with header fields that a small little-endian
 * reader takes from the bytes directly. CheckPeImage first decides validity, and a disagreement
 * there ends the check. Invalid images must answer every query with nothing. For valid ones it
 * checks the NT header place, the section table, section lookups and address translations at edge
 * values, and the export and import walks, which report through recording callbacks. Each failed
 * property adds one message to a single semicolon-separated text, which is empty when all hold.
 */
#include "fuzz/pe_image_checks.h"

#include <cstring>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "pe/pe_image.h"

namespace vexilor::fuzz {
namespace {

// The checks read header fields on their own, so that the reader is compared
// with the format, not with itself.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}

    // Assembles width bytes, least significant first: bytes 4D 5A at offsets 0 and 1 give 0x5A4D.
    // Testing offset > size first keeps size - offset from wrapping; with size 10, offset 8 and
    // width 4, 4 > 2 gives nullopt.
    std::optional<std::uint32_t> Read(std::uint64_t offset, unsigned width) const {
        if (offset > size || width > size - offset) return std::nullopt;
        std::uint32_t value = 0;
        for (unsigned i = width; i-- > 0;) value = (value << 8) | data[offset + i];
        return value;
    }
    // True when the count bytes from p lie inside the image; the upper-bound test before the
    // subtraction keeps the remaining length from going negative.
    bool Holds(const void* p, std::size_t count) const {
        const auto* bytes = static_cast<const std::uint8_t*>(p);
        return bytes >= data && bytes <= data + size && count <= static_cast<std::size_t>(data + size - bytes);
    }
    // Requires a NUL terminator before the image ends, so reading the text as a C string cannot
    // leave the bytes.
    bool HoldsText(const char* text) const {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text);
        return Holds(bytes, 1) && std::memchr(bytes, 0, static_cast<std::size_t>(data + size - bytes)) != nullptr;
    }

    const std::uint8_t* data;
    std::size_t size;
};

// Gathers failure messages; Add puts "; " before every message but the first and returns the
// stream for the caller to write into.
struct Failures {
    std::ostringstream text;
    bool any = false;
    std::ostringstream& Add() {
        if (any) text << "; ";
        any = true;
        return text;
    }
};

// The defaulted comparison compares pointers, so a repeated walk must hand out the same addresses,
// not merely equal texts.
struct ExportCall {
    const char* name;
    const std::uint8_t* code;
    std::uint32_t rva;
    bool operator==(const ExportCall&) const = default;
};

struct ImportCall {
    const char* library;
    const char* functionName;
    std::uint16_t ordinal;
    const std::uint8_t* slot;
    std::uint32_t slotRva;
    bool operator==(const ImportCall&) const = default;
};

// stopAtFirst turns the recorder's answer to 0, which the walk must obey at once.
struct ExportContext {
    const PeImage* image;
    std::vector<ExportCall> calls;
    bool badArguments = false;
    bool stopAtFirst = false;
};

// Notes a wrong image or a nonzero reserved value and records every call; it answers 1 so the walk
// goes on, or 0 when stopAtFirst is set.
int RecordExport(const PeImage& image, std::uint32_t reserved, void* context, const char* name,
                 const std::uint8_t* code, std::uint32_t rva) {
    auto* c = static_cast<ExportContext*>(context);
    if (&image != c->image || reserved != 0) c->badArguments = true;
    c->calls.push_back({name, code, rva});
    return c->stopAtFirst ? 0 : 1;
}

struct ImportContext {
    const PeImage* image;
    std::vector<ImportCall> calls;
    bool badArguments = false;
};

// Its answers alternate 1, 0, 1, ... as the list grows, so both answers occur whenever two or more
// imports are reported.
int RecordImport(const PeImage& image, std::uint32_t reserved, void* context, const char* library,
                 const char* functionName, std::uint16_t ordinal, const std::uint8_t* slot, std::uint32_t slotRva) {
    auto* c = static_cast<ImportContext*>(context);
    if (&image != c->image || reserved != 0) c->badArguments = true;
    c->calls.push_back({library, functionName, ordinal, slot, slotRva});
    return c->calls.size() % 2;  // ignored either way
}

// Holds the section-header fields found at entry offsets 8, 12, 16, 20 and 36.
struct Section {
    std::uint32_t virtualSize, virtualAddress, sizeOfRawData, pointerToRawData, characteristics;
};

// A half-open range whose end wraps at 32 bits: with VirtualAddress 0xFFFFF000 and VirtualSize
// 0x2000 the end becomes 0x1000, and no RVA is held.
bool HoldsRva(const Section& s, std::uint32_t rva) {
    return s.virtualAddress <= rva && rva < static_cast<std::uint32_t>(s.virtualAddress + s.virtualSize);
}
bool HoldsOffset(const Section& s, std::uint32_t offset) {
    return s.pointerToRawData <= offset && offset < static_cast<std::uint32_t>(s.pointerToRawData + s.sizeOfRawData);
}

// Without valid headers every query must come back empty or 0 at each probe, and neither walk may
// call its callback.
void CheckInvalid(const PeImage& image, Failures& f) {
    if (image.GetNtHeaders()) f.Add() << "invalid image has NT headers";
    if (image.GetSectionCount() != 0) f.Add() << "invalid image has sections";
    if (image.GetSection(0)) f.Add() << "invalid image gives section 0";
    if (image.GetEntryPointRva() != 0) f.Add() << "invalid image has an entry point";
    for (std::uint32_t probe : {0u, 0x1000u, 0x400u, 0xFFFFFFFFu}) {
        if (image.FindSectionByRva(probe) || image.RvaToFileOffset(probe) != 0) f.Add() << "invalid image maps an RVA";
        if (image.FindSectionByFileOffset(probe) || image.FileOffsetToRva(probe) != 0) {
            f.Add() << "invalid image maps a file offset";
        }
    }
    ExportContext exports{&image, {}};
    image.WalkExports(RecordExport, &exports);
    ImportContext imports{&image, {}};
    image.WalkImports(RecordImport, &imports);
    if (!exports.calls.empty() || !imports.calls.empty()) f.Add() << "invalid image reports exports or imports";
}

}  // namespace

std::string CheckPeImage(const std::uint8_t* data, std::size_t size) {
    const Bytes bytes(data, size);
    const PeImage image(data, size);
    Failures f;

    // Validity by the format: "MZ", a non-negative e_lfanew, a PE magic.
    std::optional<std::uint32_t> lfanew;
    std::optional<std::uint32_t> magic;
    // The DOS signature "MZ" reads as 0x5A4D; comparing an optional with a value is false when the
    // read failed.
    if (bytes.Read(0, 2) == 0x5A4Du) lfanew = bytes.Read(0x3C, 4);
    // A set top bit makes e_lfanew negative as a signed field; the magic follows the 4-byte
    // signature and the 20-byte file header.
    if (lfanew && (*lfanew & 0x80000000u) == 0) magic = bytes.Read(std::uint64_t{*lfanew} + 24, 2);
    const bool valid = magic && (*magic == kPe32Magic || *magic == kPe32PlusMagic);
    const std::optional<NtHeaders> headers = image.GetNtHeaders();
    // Every later check assumes that the reader and the format agree on validity, so a
    // disagreement is reported alone.
    if (headers.has_value() != valid) {
        f.Add() << "GetNtHeaders " << (headers ? "accepts" : "rejects") << " an image that is " << (valid ? "" : "in")
                << "valid";
        return f.text.str();
    }
    if (!valid) {
        CheckInvalid(image, f);
        return f.text.str();
    }
    const std::uint64_t nt = *lfanew;
    const bool pe32 = *magic == kPe32Magic;
    if (headers->Address != data + nt || headers->FileOffset != nt || headers->IsPe32 != pe32) {
        f.Add() << "GetNtHeaders gives the wrong place or format";
    }

    // The section table, as far as it lies in the image.
    const std::uint32_t declared = *bytes.Read(nt + 6, 2);
    const std::uint64_t table = nt + 24 + *bytes.Read(nt + 20, 2);
    std::vector<Section> sections;
    // Each entry is 40 bytes, and the loop stops at the first one whose last field
    // (Characteristics, at +36) is cut off: with 5 declared and 3 whole entries present, 3
    // sections are expected.
    for (std::uint32_t i = 0; i < declared; ++i) {
        const std::uint64_t entry = table + 40ull * i;
        if (!bytes.Read(entry + 36, 4)) break;
        sections.push_back({*bytes.Read(entry + 8, 4), *bytes.Read(entry + 12, 4), *bytes.Read(entry + 16, 4),
                            *bytes.Read(entry + 20, 4), *bytes.Read(entry + 36, 4)});
    }
    if (image.GetSectionCount() != sections.size()) f.Add() << "GetSectionCount " << image.GetSectionCount();
    if (image.GetSection(static_cast<std::uint32_t>(sections.size()))) f.Add() << "a section beyond the count";
    // At most 64 sections are compared one by one; each header must lie wholly inside the bytes.
    for (std::uint32_t i = 0; i < sections.size() && i < 64; ++i) {
        const std::optional<SectionHeader> s = image.GetSection(i);
        if (!s || s->Index != i || s->Address != data + table + 40ull * i || !bytes.Holds(s->Address, 40) ||
            s->VirtualSize != sections[i].virtualSize || s->VirtualAddress != sections[i].virtualAddress ||
            s->SizeOfRawData != sections[i].sizeOfRawData || s->PointerToRawData != sections[i].pointerToRawData ||
            s->Characteristics != sections[i].characteristics) {
            f.Add() << "GetSection(" << i << ") differs from the table";
        }
    }

    // Lookups and translations at the edges of the first sections and at
    // the places the headers name.
    const std::optional<std::uint32_t> fileAlignment = bytes.Read(nt + 60, 4);
    const std::optional<std::uint32_t> sectionAlignment = bytes.Read(nt + 56, 4);
    const std::optional<std::uint32_t> entry = bytes.Read(nt + 40, 4);
    if (image.GetEntryPointRva() != entry.value_or(0)) f.Add() << "GetEntryPointRva";
    // The data directories start 96 (PE32) or 112 (PE32+) bytes into the optional header, which
    // begins at nt + 24; export is entry 0 and import entry 1, 8 bytes later.
    const std::uint64_t exportEntry = nt + (pe32 ? 120 : 136);
    const std::uint64_t importEntry = nt + (pe32 ? 128 : 144);
    const std::optional<std::uint32_t> exportRva = bytes.Read(exportEntry, 4);
    const std::optional<std::uint32_t> exportSize = bytes.Read(exportEntry + 4, 4);
    // Sets drop duplicate probes. The edge values below are each section's start and end and the
    // value one before each, computed with 32-bit wrap.
    std::set<std::uint32_t> rvas = {0, 1, 0xFFFFFFFF, entry.value_or(0), exportRva.value_or(0),
                                    bytes.Read(importEntry, 4).value_or(0)};
    std::set<std::uint32_t> offsets = {0, 1, 0xFFFFFFFF, static_cast<std::uint32_t>(size),
                                       static_cast<std::uint32_t>(size - 1)};
    for (std::size_t i = 0; i < sections.size() && i < 16; ++i) {
        const Section& s = sections[i];
        for (std::uint32_t delta : {0u, 1u}) {
            rvas.insert(s.virtualAddress - delta);
            rvas.insert(s.virtualAddress + s.virtualSize - delta);
            offsets.insert(s.pointerToRawData - delta);
            offsets.insert(s.pointerToRawData + s.sizeOfRawData - delta);
        }
    }
    for (std::uint32_t rva : rvas) {
        const Section* expected = nullptr;
        std::uint32_t index = 0;
        // The expected section is the first one in table order that holds the value, and its index
        // must match what the lookup returns.
        for (; index < sections.size(); ++index) {
            if (HoldsRva(sections[index], rva)) {
                expected = &sections[index];
                break;
            }
        }
        const std::optional<SectionHeader> found = image.FindSectionByRva(rva);
        if (found.has_value() != (expected != nullptr) || (found && found->Index != index)) {
            f.Add() << "FindSectionByRva(0x" << std::hex << rva << ")";
        }
        std::uint32_t offset = 0;
        // Rounds the raw pointer down to the file alignment and adds the offset into the section:
        // pointer 0x410, alignment 0x200, VirtualAddress 0x1000 and RVA 0x1010 give 0x400 + 0x10 =
        // 0x410. Without a section or a readable alignment, 0 is expected.
        if (expected && fileAlignment) {
            offset = (expected->pointerToRawData & ~(*fileAlignment - 1)) + (rva - expected->virtualAddress);
        }
        if (image.RvaToFileOffset(rva) != offset) f.Add() << "RvaToFileOffset(0x" << std::hex << rva << ")";
    }
    for (std::uint32_t offset : offsets) {
        const Section* expected = nullptr;
        std::uint32_t index = 0;
        for (; index < sections.size(); ++index) {
            if (HoldsOffset(sections[index], offset)) {
                expected = &sections[index];
                break;
            }
        }
        const std::optional<SectionHeader> found = image.FindSectionByFileOffset(offset);
        if (found.has_value() != (expected != nullptr) || (found && found->Index != index)) {
            f.Add() << "FindSectionByFileOffset(0x" << std::hex << offset << ")";
        }
        std::uint32_t rva = 0;
        // Rounds VirtualAddress down to the section alignment and moves the offset by the raw
        // pointer: VirtualAddress 0x1000, alignment 0x1000, pointer 0x400 and offset 0x410 give
        // 0x1010.
        if (expected && sectionAlignment) {
            rva = (expected->virtualAddress & ~(*sectionAlignment - 1)) - expected->pointerToRawData + offset;
        }
        if (image.FileOffsetToRva(offset) != rva) f.Add() << "FileOffsetToRva(0x" << std::hex << offset << ")";
    }

    // The export walk: named texts and code inside the image, no forwarder,
    // at most 4096 calls, the same calls every time, and a callback that
    // answers 0 ends the walk at once.
    ExportContext exports{&image, {}};
    image.WalkExports(RecordExport, &exports);
    if (exports.badArguments) f.Add() << "export callback got the wrong image or reserved value";
    if (exports.calls.size() > kMaxExportNames) f.Add() << exports.calls.size() << " exports";
    for (const ExportCall& call : exports.calls) {
        // Each loop below stops at its first failure, so a broken walk adds one message rather
        // than one per call.
        if (!bytes.HoldsText(call.name)) {
            f.Add() << "export name outside the image";
            break;
        }
        // A code pointer, when given, must lie inside the bytes and equal data plus the translated
        // offset, and that offset cannot be 0.
        if (call.code && (!bytes.Holds(call.code, 1) || call.code != data + image.RvaToFileOffset(call.rva) ||
                          image.RvaToFileOffset(call.rva) == 0)) {
            f.Add() << "export code pointer for " << call.name;
            break;
        }
        // Without a code pointer, the RVA must translate to 0 or to an offset at or past the end
        // of the bytes.
        if (!call.code && image.RvaToFileOffset(call.rva) != 0 && image.RvaToFileOffset(call.rva) < size) {
            f.Add() << "export " << call.name << " without code pointer";
            break;
        }
        const std::uint32_t directory = exportRva.value_or(0);
        // An RVA that falls inside the export directory's own range is a forwarder, which the walk
        // must not report.
        if (directory <= call.rva && call.rva < static_cast<std::uint32_t>(directory + exportSize.value_or(0))) {
            f.Add() << "forwarder " << call.name << " reported";
            break;
        }
    }
    ExportContext again{&image, {}};
    image.WalkExports(RecordExport, &again);
    if (again.calls != exports.calls) f.Add() << "export walk not repeatable";
    ExportContext first{&image, {}};
    first.stopAtFirst = true;
    image.WalkExports(RecordExport, &first);
    // Stopping after the first call must leave exactly that call, or none when the full walk
    // reported none.
    if (first.calls.size() != (exports.calls.empty() ? 0u : 1u) ||
        (!first.calls.empty() && !(first.calls[0] == exports.calls[0]))) {
        f.Add() << "export walk goes on after the callback said stop";
    }

    // The import walk: texts and whole slots inside the image, a name or an
    // ordinal, the slot's RVA as FileOffsetToRva gives it, limits kept.
    ImportContext imports{&image, {}};
    image.WalkImports(RecordImport, &imports);
    if (imports.badArguments) f.Add() << "import callback got the wrong image or reserved value";
    const std::size_t thunkLength = pe32 ? 4 : 8;
    // When the NT headers of the given format are cut off, the walk must report no imports.
    if (!bytes.Holds(data + nt, pe32 ? kNtHeadersLength32 : kNtHeadersLength64) && !imports.calls.empty()) {
        f.Add() << "imports reported with cut NT headers";
    }
    // Libraries are counted by distinct name pointers, which is what the descriptor limit is
    // checked against.
    std::set<const char*> libraries;
    for (const ImportCall& call : imports.calls) {
        libraries.insert(call.library);
        if (!bytes.HoldsText(call.library) || (call.functionName && !bytes.HoldsText(call.functionName))) {
            f.Add() << "import text outside the image";
            break;
        }
        // The check lets a named import carry only ordinal 0; an import with no name may carry any
        // ordinal.
        if (call.functionName && call.ordinal != 0) {
            f.Add() << "import with both a name and an ordinal";
            break;
        }
        // The whole thunk, 4 or 8 bytes by format, must lie inside the bytes, not just its first
        // byte.
        if (!bytes.Holds(call.slot, thunkLength)) {
            f.Add() << "import slot outside the image";
            break;
        }
        if (call.slotRva != image.FileOffsetToRva(static_cast<std::uint32_t>(call.slot - data))) {
            f.Add() << "import slot RVA";
            break;
        }
    }
    if (libraries.size() > kMaxImportDescriptors) f.Add() << libraries.size() << " import libraries";
    if (imports.calls.size() > std::size_t{kMaxImportDescriptors} * kMaxImportThunks) {
        f.Add() << imports.calls.size() << " imports";
    }
    ImportContext importsAgain{&image, {}};
    image.WalkImports(RecordImport, &importsAgain);
    if (importsAgain.calls != imports.calls) f.Add() << "import walk not repeatable";

    // The walks are also called with a null callback and context; under the fuzzer, any crash on
    // this call is reported.
    image.WalkExports(nullptr, nullptr);
    image.WalkImports(nullptr, nullptr);
    return f.text.str();
}

}  // namespace vexilor::fuzz

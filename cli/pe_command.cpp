// pe sections: name<TAB>0xVirtualAddress<TAB>0xVirtualSize<TAB>0xPointerToRawData<TAB>0xSizeOfRawData<TAB>0xCharacteristics
// pe exports:  0xRVA<TAB>name, as the export walk reports them
// pe imports:  library<TAB>name or library<TAB>#ordinal (decimal), then <TAB>0xSLOT_RVA
// pe entry:    0xRVA
#include "cli/pe_command.h"

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/output_format.h"
#include "pe/pe_image.h"

namespace vexilor::cli {
namespace {

// Callback for WalkExports. context is the output stream RunPe passes in. Each export gives one
// "0xRVA<TAB>name" line, and the callback returns 1 for every entry.
int PrintExport(const PeImage&, std::uint32_t, void* context, const char* name, const std::uint8_t*,
                std::uint32_t rva) {
    *static_cast<std::ostream*>(context) << HexNumber(rva) << '\t' << name << '\n';
    return 1;
}

// Callback for WalkImports. A null functionName marks an import by ordinal. The uint16_t ordinal
// streams as a decimal number, so ordinal 5 prints "#5" where a name would go.
int PrintImport(const PeImage&, std::uint32_t, void* context, const char* library, const char* functionName,
                std::uint16_t ordinal, const std::uint8_t*, std::uint32_t slotRva) {
    std::ostream& out = *static_cast<std::ostream*>(context);
    out << library << '\t';
    if (functionName != nullptr) {
        out << functionName;
    } else {
        out << '#' << ordinal;
    }
    out << '\t' << HexNumber(slotRva) << '\n';
    return 1;
}

// Indices for which GetSection gives nothing are skipped without a line. A section name fills its
// array with no NUL when it uses every byte, so strnlen is bounded by the array's size.
void PrintSections(const PeImage& image, std::ostream& out) {
    const std::uint32_t count = image.GetSectionCount();
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto section = image.GetSection(i);
        if (!section) continue;
        out << std::string(section->Name, strnlen(section->Name, sizeof section->Name)) << '\t'
            << HexNumber(section->VirtualAddress) << '\t' << HexNumber(section->VirtualSize) << '\t'
            << HexNumber(section->PointerToRawData) << '\t' << HexNumber(section->SizeOfRawData) << '\t'
            << HexNumber(section->Characteristics) << '\n';
    }
}

}  // namespace

// The file is read and must have NT headers before anything is printed, so an unreadable or non-PE
// file ends with exit failure and no output. Any first argument other than sections, exports or
// imports prints the entry point RVA.
int RunPe(const CommandContext& context) {
    const std::string& what = context.command.positionals.at(0);
    const std::string& file = context.command.positionals.at(1);
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(file, bytes)) {
        PrintError(context.err, "pe: cannot read '" + file + "'");
        return kExitFailure;
    }
    const PeImage image(bytes.data(), bytes.size());
    if (!image.GetNtHeaders()) {
        PrintError(context.err, "pe: '" + file + "' is not a PE image");
        return kExitFailure;
    }
    if (what == "sections") {
        PrintSections(image, context.out);
    } else if (what == "exports") {
        image.WalkExports(PrintExport, &context.out);
    } else if (what == "imports") {
        image.WalkImports(PrintImport, &context.out);
    } else {
        context.out << HexNumber(image.GetEntryPointRva()) << '\n';
    }
    return kExitSuccess;
}

}  // namespace vexilor::cli

// Writes the PE fuzz target's built seed images into a folder: PE32 and
// PE32+ images with code and data sections, named, ordinal-only and
// forwarded exports, imports by name and by ordinal, with and without a
// name list. The real images of the seed corpus are Wine DLLs, checked in
// under fuzz/corpus/pe_image/.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/pe/pe_image_builder.h"

namespace {

using vexilor::test::BuiltImage;
using vexilor::test::PeFormat;
using vexilor::test::PeImageBuilder;

BuiltImage Mixed(PeFormat format) {
    PeImageBuilder b(format);
    const std::uint32_t text = b.AddSection(".text", vexilor::test::kTextCharacteristics,
                                            std::vector<std::uint8_t>(0x40, 0xCC));
    const std::uint32_t data = b.AddSection(".data", vexilor::test::kDataCharacteristics,
                                            std::vector<std::uint8_t>(0x20, 0));
    b.SetEntryPointIn(text, 0x10);
    b.AddExport("Start", text, 0);
    b.AddForwarder("Moved", "OTHER.Moved");
    b.AddOrdinalOnlyExport(text, 0x8);
    b.AddExport("Value", data, 0x4);
    b.AddExportAtRva("Nowhere", 0x00F00000);
    const std::uint32_t kernel = b.AddImportLibrary("KERNEL32.dll");
    b.AddImport(kernel, "Sleep", 3);
    b.AddImportByOrdinal(kernel, 7);
    const std::uint32_t bare = b.AddImportLibrary("bare.dll", false);
    b.AddImport(bare, "Bare");
    return b.Build();
}

BuiltImage Tight(PeFormat format) {
    // Small alignments keep the image short, so mutations reach every field.
    PeImageBuilder b(format);
    b.SetFileAlignment(0x10).SetSectionAlignment(0x10).SetNtOffset(0x40).SetSpareSectionEntries(0);
    const std::uint32_t text = b.AddSection(".t", vexilor::test::kTextCharacteristics, {0xC3, 0x90});
    b.SetEntryPointIn(text, 0);
    b.AddExport("f", text, 0);
    b.AddImport(b.AddImportLibrary("k.dll"), "g");
    return b.Build();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    unsigned written = 0;
    for (PeFormat format : {PeFormat::Pe32, PeFormat::Pe32Plus}) {
        const std::string bits = format == PeFormat::Pe32 ? "32" : "64";
        for (const auto& [name, image] : {std::pair{"mixed", Mixed(format)}, std::pair{"tight", Tight(format)}}) {
            if (!image.SaveTo(folder + "/built-" + name + bits + ".dll")) {
                std::fprintf(stderr, "cannot write into %s\n", folder.c_str());
                return 1;
            }
            ++written;
        }
    }
    std::printf("%u seeds\n", written);
    return 0;
}

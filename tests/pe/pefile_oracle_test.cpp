// pefile as an independent oracle for the PE reader's walks: every 64- and
// 32-bit DLL the Wine packages install, and a few built images, must give
// the same named, non-forwarded exports with the same RVAs (among the first
// 4096 names) and the same imports with the same slot RVAs. One pefile
// process dumps every file (tests/pe/pefile_dump.py); the comparison is here.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pe/pe_image.h"
#include "tests/pe/pe_image_builder.h"

namespace vexilor::test {
namespace {

// Both folders must exist; CountDlls counts the .dll files in each to know how many files the dump
// should list.
const char* const kWineDll64 = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows";
const char* const kWineDll32 = "/usr/lib/i386-linux-gnu/wine/i386-windows";

// Equality compares name and RVA, and FirstDifference compares position by position, so two lists
// agree only with the same entries in the same order.
struct Entry {
    std::string name;      // export name, or library!function / library!#ordinal
    std::uint32_t rva;     // export RVA or slot RVA
    bool operator==(const Entry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Entry& e) {
    return out << e.name << " @0x" << std::hex << e.rva << std::dec;
}

// Forwarders are only counted for the summary line; neither side puts them among the compared
// exports.
struct Dumped {
    std::string path;
    std::string error;  // pefile could not read the file
    std::vector<Entry> exports;
    std::vector<Entry> imports;
    unsigned forwarders = 0;
};

// Splits at every tab and keeps empty fields: "a\t\tb" gives "a", "", "b", and a line without a
// tab gives one field, so f[0] exists even for an empty line.
std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
        fields.push_back(line.substr(start, tab - start));
    }
    fields.push_back(line.substr(start));
    return fields;
}

// "F path" starts a file and every later line belongs to the last file: "X" an error text, "E" an
// export, "W" a forwarder, "I" an import, "N" ignored. A known tag with the wrong field count
// falls through to the unknown-line failure.
std::vector<Dumped> ReadDump(const std::string& path) {
    std::vector<Dumped> files;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        const std::vector<std::string> f = Split(line);
        if (f[0] == "F" && f.size() == 2) {
            files.push_back({f[1], {}, {}, {}, 0});
        } else if (files.empty()) {
            ADD_FAILURE() << "dump starts without a file: " << line;
            return files;
        } else if (f[0] == "X" && f.size() == 2) {
            files.back().error = f[1];
        } else if (f[0] == "E" && f.size() == 4) {
            // Only the first 4096 entries of the name table are walked.
            if (std::stoul(f[1], nullptr, 16) < kMaxExportNames) {
                // f[1] is the name-table index and f[2] the RVA, both in hex; f[3] is the export
                // name.
                files.back().exports.push_back({f[3], static_cast<std::uint32_t>(std::stoul(f[2], nullptr, 16))});
            }
        } else if (f[0] == "W" && f.size() == 3) {
            ++files.back().forwarders;
        } else if (f[0] == "I" && f.size() == 4) {
            // Fields are library, function and slot RVA in hex, joined as "library!function", the
            // form OnImport builds, so equal imports compare equal.
            files.back().imports.push_back(
                {f[1] + "!" + f[2], static_cast<std::uint32_t>(std::stoul(f[3], nullptr, 16))});
        } else if (f[0] != "N") {
            ADD_FAILURE() << "unknown dump line: " << line;
        }
    }
    return files;
}

// Answers 1 on each call, the value the records helper gives every call except its stopAt one.
int OnExport(const PeImage&, std::uint32_t, void* context, const char* name, const std::uint8_t*, std::uint32_t rva) {
    static_cast<std::vector<Entry>*>(context)->push_back({name, rva});
    return 1;
}

int OnImport(const PeImage&, std::uint32_t, void* context, const char* library, const char* functionName,
             std::uint16_t ordinal, const std::uint8_t*, std::uint32_t slotRva) {
    // An ordinal import becomes "#" and the decimal ordinal, as the records helper writes it:
    // 0x1234 gives "#4660".
    const std::string what = functionName ? std::string(functionName) : "#" + std::to_string(ordinal);
    static_cast<std::vector<Entry>*>(context)->push_back({std::string(library) + "!" + what, slotRva});
    return 1;
}

// Describes the first difference of two lists, or returns an empty text.
std::string FirstDifference(const std::vector<Entry>& ours, const std::vector<Entry>& theirs) {
    // Runs to the longer list's length, so when one list is a prefix of the other the first
    // missing entry is reported as "(none)".
    for (std::size_t i = 0; i < ours.size() || i < theirs.size(); ++i) {
        if (i < ours.size() && i < theirs.size() && ours[i] == theirs[i]) continue;
        std::ostringstream text;
        text << "entry " << i << ": ours ";
        if (i < ours.size()) text << ours[i]; else text << "(none)";
        text << ", pefile ";
        if (i < theirs.size()) text << theirs[i]; else text << "(none)";
        // Both sizes are appended so a count mismatch shows even when the first difference lies
        // deep in the lists.
        text << " (" << ours.size() << " vs " << theirs.size() << " entries)";
        return text.str();
    }
    return {};
}

std::size_t CountDlls(const char* folder) {
    std::size_t count = 0;
    // directory_iterator does not descend into subfolders, so only the folder's own .dll files are
    // counted.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".dll") ++count;
    }
    return count;
}

// Images whose tables the builder chose: a mixed one per format and one
// with more names than the walk reports.
void WriteBuiltImages(const std::string& folder) {
    // Two images per format in the temporary folder, four in all: the "+ 4" in the expected file
    // count.
    for (PeFormat format : {PeFormat::Pe32, PeFormat::Pe32Plus}) {
        const std::string bits = format == PeFormat::Pe32 ? "32" : "64";
        PeImageBuilder mixed(format);
        const std::uint32_t text =
            mixed.AddSection(".text", kTextCharacteristics, std::vector<std::uint8_t>(0x80, 0xCC));
        const std::uint32_t data = mixed.AddSection(".data", kDataCharacteristics, std::vector<std::uint8_t>(0x40, 0));
        mixed.AddExport("Start", text, 0x10);
        // A forwarder and an ordinal-only export lie between named exports, so both sides must
        // leave them out of the compared list while keeping the named ones in order.
        mixed.AddForwarder("Moved", "OTHER.Moved");
        mixed.AddOrdinalOnlyExport(text, 0x20);
        mixed.AddExport("Value", data, 0x8);
        mixed.AddExport("Last", text, 0x30);
        const std::uint32_t kernel = mixed.AddImportLibrary("KERNEL32.dll");
        mixed.AddImport(kernel, "Sleep", 5);
        mixed.AddImportByOrdinal(kernel, 9);
        const std::uint32_t bare = mixed.AddImportLibrary("bare.dll", false);
        mixed.AddImport(bare, "Bare");
        mixed.AddImportByOrdinal(bare, 0x1234);
        ASSERT_TRUE(mixed.Build().SaveTo(folder + "/built-mixed" + bits + ".dll"));

        PeImageBuilder many(format);
        const std::uint32_t code =
            many.AddSection(".text", kTextCharacteristics, std::vector<std::uint8_t>(0x1400, 0xC3));
        // 5000 names, more than the 4096 the walk reads; ReadDump drops pefile's entries from that
        // index on, so both lists should end at the same name.
        for (int i = 0; i < 5000; ++i) many.AddExport("Function" + std::to_string(i), code, i);
        ASSERT_TRUE(many.Build().SaveTo(folder + "/built-many" + bits + ".dll"));
    }
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    // Opened at the end so tellg gives the size; if the file cannot be opened the vector stays
    // empty and the failed stream fails the expectation below.
    std::vector<std::uint8_t> bytes(in ? static_cast<std::size_t>(in.tellg()) : 0);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(in) << path << ": cannot read it";
    return bytes;
}

TEST(PefileOracleTest, WineDllsAndBuiltImagesAgreeWithPefile) {
    ASSERT_TRUE(std::filesystem::is_directory(kWineDll64)) << kWineDll64 << ": install the wine64 package";
    ASSERT_TRUE(std::filesystem::is_directory(kWineDll32)) << kWineDll32 << ": install the wine32:i386 package";
    char folderTemplate[] = "/tmp/vexilor-pefile-XXXXXX";
    // mkdtemp replaces the trailing XXXXXX in place, so folderTemplate then holds the path of the
    // created folder.
    ASSERT_NE(mkdtemp(folderTemplate), nullptr);
    const std::string folder = folderTemplate;
    WriteBuiltImages(folder);
    const std::string dump = folder + "/dump.txt";
    // VEXILOR_SOURCE_DIR is a string literal joined with its neighbours at compile time; single
    // quotes keep each path one shell word. The arguments are the dump file, the two DLL folders
    // and the built-image folder.
    const std::string command = "/usr/bin/python3 '" VEXILOR_SOURCE_DIR "/tests/pe/pefile_dump.py' '" + dump + "' '" +
                                kWineDll64 + "' '" + kWineDll32 + "' '" + folder + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<Dumped> files = ReadDump(dump);
    // Only the dump is removed here; the built images are read again by ReadFile in the loop, so
    // the folder stays until the loop ends.
    std::filesystem::remove_all(folder + "/dump.txt");

    // Every .dll in both folders plus the four built images; a different count means the dump
    // skipped or added files.
    const std::size_t expectedFiles = CountDlls(kWineDll64) + CountDlls(kWineDll32) + 4;
    EXPECT_EQ(files.size(), expectedFiles);
    std::map<std::string, unsigned long> filesBy;
    unsigned long exportsAgreed = 0, importsAgreed = 0, exportsCompared = 0, importsCompared = 0, forwarders = 0;
    unsigned long filesAgreed = 0;
    unsigned shown = 0;
    for (const Dumped& d : files) {
        // rfind with position 0 matches only at the start, so this tests whether the path begins
        // with the folder.
        const std::string kind = d.path.rfind(kWineDll64, 0) == 0   ? "64-bit Wine"
                                 : d.path.rfind(kWineDll32, 0) == 0 ? "32-bit Wine"
                                                                    : "built";
        ++filesBy[kind];
        EXPECT_EQ(d.error, "") << d.path << ": pefile cannot read it";
        const std::vector<std::uint8_t> bytes = ReadFile(d.path);
        const PeImage image(bytes.data(), bytes.size());
        std::vector<Entry> exports, imports;
        image.WalkExports(OnExport, &exports);
        image.WalkImports(OnImport, &imports);

        const std::string exportDifference = FirstDifference(exports, d.exports);
        const std::string importDifference = FirstDifference(imports, d.imports);
        exportsCompared += d.exports.size();
        importsCompared += d.imports.size();
        forwarders += d.forwarders;
        // Agreement counts per file are all or nothing: one difference adds none of that file's
        // exports to the agreed total.
        if (exportDifference.empty()) exportsAgreed += d.exports.size();
        if (importDifference.empty()) importsAgreed += d.imports.size();
        if (exportDifference.empty() && importDifference.empty()) {
            ++filesAgreed;
        } else if (++shown <= 20) {
            ADD_FAILURE() << d.path << ":" << (exportDifference.empty() ? "" : " exports differ at " + exportDifference)
                          << (importDifference.empty() ? "" : " imports differ at " + importDifference);
        }
    }
    std::filesystem::remove_all(folder);
    std::cout << "pefile oracle: " << filesAgreed << " of " << files.size() << " files agree (";
    const char* separator = "";
    for (const auto& [kind, count] : filesBy) {
        std::cout << separator << count << " " << kind;
        separator = ", ";
    }
    std::cout << "), exports agreed " << exportsAgreed << " of " << exportsCompared << " (forwarders skipped by both "
              << forwarders << "), imports agreed " << importsAgreed << " of " << importsCompared << "\n";
    EXPECT_EQ(filesAgreed, files.size());
    // Besides full agreement, more than 10000 exports and imports must have been compared, so an
    // empty dump or nearly empty folders cannot pass.
    EXPECT_GT(exportsCompared, 10000u);
    EXPECT_GT(importsCompared, 10000u);
}

}  // namespace
}  // namespace vexilor::test

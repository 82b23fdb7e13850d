// Helpers shared by the PE reader's tests: both walks collected into
// records, with every callback checked against its contract on the way,
// and small helpers for building and damaging images.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "pe/pe_image.h"
#include "tests/pe/pe_image_builder.h"

namespace vexilor::test {

// An RVA that no built image maps.
inline constexpr std::uint32_t kUnmappedRva = 0x00F00000;

struct ExportRecord {
    std::string name;
    std::uint32_t rva = 0;
    const std::uint8_t* code = nullptr;
    bool operator==(const ExportRecord&) const = default;
};

struct ImportRecord {
    std::string library;
    std::string name;  // "#N" for an import by ordinal N
    std::uint32_t slotRva = 0;
    const std::uint8_t* slot = nullptr;
    bool operator==(const ImportRecord&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ExportRecord& r);
std::ostream& operator<<(std::ostream& out, const ImportRecord& r);

// The export walk's calls; the callback answers 0 on call number stopAt
// (counted from 0), and 1 otherwise.
std::vector<ExportRecord> Exports(const PeImage& image, int stopAt = -1);
std::vector<ImportRecord> Imports(const PeImage& image);
// The same as "library!name" texts.
std::vector<std::string> ImportTexts(const PeImage& image);

// A prefix and a decimal number ("#12").
std::string Numbered(const char* prefix, unsigned long number);
std::vector<std::uint8_t> Filled(std::size_t length, std::uint8_t value);
std::vector<std::uint8_t> LittleEndian(std::uint64_t value, unsigned length);
std::string FormatName(PeFormat format);  // for test names

// Appends a section whose raw data ends the file with the given bytes;
// returns the RVA of the first of them.
std::uint32_t AppendTail(BuiltImage& image, const std::vector<std::uint8_t>& last);

}  // namespace vexilor::test

// The settings file's format: an initialisation file of "[section]" lines
// and "key=value" lines, read and updated as text. Portable: the bytes come
// from and go to the caller, and the system's ANSI code page is reached
// through the converter the caller supplies.
//
// Encoding, as the system's own initialisation-file functions decide it: a
// file starting with FF FE is UTF-16 little-endian, FE FF UTF-16
// big-endian, EF BB BF UTF-8, anything else the ANSI code page. A file
// keeps its encoding and its mark when it is written back.
//
// Reading: section and key names match without regard to the case of ASCII
// letters and to blanks around them; the value is the text after the first
// equals sign without blanks around it, and one pair of matching quotes
// around the whole value is removed. The first matching key counts.
// Writing: an existing key's line is replaced (the key keeps its spelling);
// a missing key is added after the last line of its section; a missing
// section is added at the end. Every other line stays as it was. New lines
// end in CR LF.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vexilor {

enum class SettingsFileEncoding { kAnsi, kUtf8, kUtf16LittleEndian, kUtf16BigEndian };

// Conversions between the system's ANSI code page and UTF-16.
struct AnsiCodePage {
    std::function<std::u16string(std::string_view)> ToWide;
    std::function<std::string(std::u16string_view)> ToAnsi;
};

struct SettingsFileText {
    SettingsFileEncoding Encoding = SettingsFileEncoding::kAnsi;
    std::u16string Text;  // without the byte order mark
};

SettingsFileText DecodeSettingsFile(std::span<const std::uint8_t> bytes, const AnsiCodePage& ansi);
// The bytes of the file, with the encoding's byte order mark (none for ANSI).
std::vector<std::uint8_t> EncodeSettingsFile(const SettingsFileText& file, const AnsiCodePage& ansi);

std::optional<std::u16string> FindSettingValue(std::u16string_view text, std::u16string_view section,
                                               std::u16string_view key);
std::u16string SetSettingValue(std::u16string_view text, std::u16string_view section, std::u16string_view key,
                               std::u16string_view value);

}  // namespace vexilor

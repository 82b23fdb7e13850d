/*
 * Reads and edits INI-style settings text held as UTF-16. DecodeSettingsFile picks the encoding
 * from a byte-order mark (UTF-8, UTF-16 in either byte order, or ANSI through the supplied
 * converter when there is no mark) and records it, so EncodeSettingsFile writes the text back in
 * the same form. FindSettingValue and SetSettingValue split the text into lines and locate the key
 * by the same rules. Section and key names compare with blanks trimmed and ASCII letters folded,
 * and only lines containing = count as keys.
 */
#include "shell/model/settings_file.h"

#include <algorithm>

namespace vexilor {
namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Only spaces and tabs are trimmed.
std::u16string_view Trim(std::u16string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Only A to Z are folded, so non-ASCII letters must match exactly.
char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// For example, " Workspace" and "workspace\t" match, because the lengths are compared after
// trimming.
bool SameName(std::u16string_view a, std::u16string_view b) {
    a = Trim(a);
    b = Trim(b);
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
               return FoldAscii(x) == FoldAscii(y);
           });
}

// One line of the text: where it starts, its content, and where the next
// line starts (after its CR LF, LF or CR).
struct Line {
    size_t Start;
    std::u16string_view Content;
    size_t Next;
};

// Empty text gives no lines, and a final line break adds no empty line. "a\r\nb\nc" gives three
// lines, and the last has Next equal to Start plus its length. "\n\r" counts as two breaks.
std::vector<Line> SplitLines(std::u16string_view text) {
    std::vector<Line> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = start;
        while (end < text.size() && text[end] != u'\r' && text[end] != u'\n') ++end;
        size_t next = end;
        if (next < text.size() && text[next] == u'\r') ++next;
        if (next < text.size() && text[next] == u'\n') ++next;
        lines.push_back(Line{start, text.substr(start, end - start), next});
        start = next;
    }
    return lines;
}

// The section a line opens, if it is a section line.
std::optional<std::u16string_view> SectionName(std::u16string_view line) {
    // A line starting with [ opens a section even without a closing ]; the rest of the line is
    // then the name. Text after ] is ignored.
    line = Trim(line);
    if (line.empty() || line.front() != u'[') return std::nullopt;
    line.remove_prefix(1);
    const size_t close = line.find(u']');
    return Trim(close == std::u16string_view::npos ? line : line.substr(0, close));
}

// The key of a key line (all of it when there is no equals sign).
std::u16string_view KeyName(std::u16string_view line) {
    const size_t equals = line.find(u'=');
    return Trim(equals == std::u16string_view::npos ? line : line.substr(0, equals));
}

std::u16string_view RawKeyText(std::u16string_view line) {
    const size_t equals = line.find(u'=');
    return equals == std::u16string_view::npos ? line : line.substr(0, equals);
}

// Indexes of the key's line and of the last line that belongs to the first
// matching section, if any.
struct Location {
    std::optional<size_t> KeyLine;
    std::optional<size_t> SectionLastLine;
};

// The key comes from the first line with = in any section of that name, but SectionLastLine
// follows only the first such section: its header, then each non-blank line. In
// "[A]\r\nx=1\r\n\r\n[B]" it is 1, so a new key goes before the blank line. Lines before any
// header belong to no section.
Location Locate(const std::vector<Line>& lines, std::u16string_view section, std::u16string_view key) {
    Location location;
    bool inSection = false;
    bool firstSectionDone = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (const auto name = SectionName(lines[i].Content)) {
            if (inSection) firstSectionDone = true;
            inSection = SameName(*name, section);
            if (inSection && !firstSectionDone) location.SectionLastLine = i;
            continue;
        }
        if (!inSection) continue;
        if (!firstSectionDone && !Trim(lines[i].Content).empty()) location.SectionLastLine = i;
        if (!location.KeyLine && lines[i].Content.find(u'=') != std::u16string_view::npos &&
            SameName(KeyName(lines[i].Content), key)) {
            location.KeyLine = i;
        }
    }
    return location;
}

// Surrogate pairs are combined first. D83D DE00 gives 0x1F600, written as F0 9F 98 80, and U+00E9
// gives C3 A9.
void AppendUtf8(std::u16string_view text, std::vector<std::uint8_t>& out) {
    for (size_t i = 0; i < text.size(); ++i) {
        std::uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;  // a lone surrogate has no UTF-8 form
        }
        if (c < 0x80) {
            out.push_back(static_cast<std::uint8_t>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<std::uint8_t>(0xC0 | (c >> 6)));
            out.push_back(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<std::uint8_t>(0xE0 | (c >> 12)));
            out.push_back(static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<std::uint8_t>(0xF0 | (c >> 18)));
            out.push_back(static_cast<std::uint8_t>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
        }
    }
}

// A continuation byte or F8 to FF as lead gives -1. Sequences that are cut short, have a bad
// continuation byte, are overlong, exceed 0x10FFFF or encode a surrogate are rejected. Each
// rejection emits U+FFFD and resumes at the next byte, so C0 80 gives two replacements.
std::u16string DecodeUtf8(std::span<const std::uint8_t> bytes) {
    std::u16string text;
    size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t lead = bytes[i];
        const int extra = lead < 0x80            ? 0
                          : (lead & 0xE0) == 0xC0 ? 1
                          : (lead & 0xF0) == 0xE0 ? 2
                          : (lead & 0xF8) == 0xF0 ? 3
                                                  : -1;
        std::uint32_t c = extra == 0 ? lead : extra == 1 ? (lead & 0x1F) : extra == 2 ? (lead & 0x0F) : (lead & 0x07);
        bool valid = extra >= 0 && i + static_cast<size_t>(extra) < bytes.size();
        for (int k = 1; valid && k <= extra; ++k) {
            const std::uint8_t next = bytes[i + static_cast<size_t>(k)];
            if ((next & 0xC0) != 0x80) valid = false;
            c = (c << 6) | (next & 0x3F);
        }
        static constexpr std::uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        if (valid && extra >= 0 && (c < kMinimum[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) valid = false;
        if (!valid) {
            text.push_back(u'\uFFFD');  // one replacement per undecodable byte
            ++i;
            continue;
        }
        // Code points above U+FFFF become a surrogate pair again.
        if (c >= 0x10000) {
            text.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            text.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            text.push_back(static_cast<char16_t>(c));
        }
        i += static_cast<size_t>(extra) + 1;
    }
    return text;
}

}  // namespace

// bytes[0] is read only after startsWith has confirmed the mark is present. Without a mark the
// whole input is ANSI, so empty input decodes as ANSI with empty text, as does any input when
// ToWide is not set.
SettingsFileText DecodeSettingsFile(std::span<const std::uint8_t> bytes, const AnsiCodePage& ansi) {
    SettingsFileText file;
    auto startsWith = [&](std::initializer_list<std::uint8_t> mark) {
        return bytes.size() >= mark.size() && std::equal(mark.begin(), mark.end(), bytes.begin());
    };
    if (startsWith({0xEF, 0xBB, 0xBF})) {
        file.Encoding = SettingsFileEncoding::kUtf8;
        file.Text = DecodeUtf8(bytes.subspan(3));
    } else if (startsWith({0xFF, 0xFE}) || startsWith({0xFE, 0xFF})) {
        const bool little = bytes[0] == 0xFF;
        file.Encoding = little ? SettingsFileEncoding::kUtf16LittleEndian : SettingsFileEncoding::kUtf16BigEndian;
        // A last odd byte is no character.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            file.Text.push_back(little ? static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8))
                                       : static_cast<char16_t>((bytes[i] << 8) | bytes[i + 1]));
        }
    } else {
        file.Encoding = SettingsFileEncoding::kAnsi;
        if (!bytes.empty() && ansi.ToWide) {
            file.Text = ansi.ToWide(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        }
    }
    return file;
}

// UTF-16 code units are written back unchecked, so a UTF-16 file round-trips byte for byte, apart
// from a dropped trailing odd byte. A kUtf8 file always regains its mark, and kAnsi without ToAnsi
// gives no bytes.
std::vector<std::uint8_t> EncodeSettingsFile(const SettingsFileText& file, const AnsiCodePage& ansi) {
    std::vector<std::uint8_t> bytes;
    switch (file.Encoding) {
    case SettingsFileEncoding::kUtf16LittleEndian:
    case SettingsFileEncoding::kUtf16BigEndian: {
        const bool little = file.Encoding == SettingsFileEncoding::kUtf16LittleEndian;
        bytes.reserve(2 + file.Text.size() * 2);
        bytes.push_back(little ? 0xFF : 0xFE);
        bytes.push_back(little ? 0xFE : 0xFF);
        for (char16_t c : file.Text) {
            const auto low = static_cast<std::uint8_t>(c & 0xFF);
            const auto high = static_cast<std::uint8_t>(c >> 8);
            bytes.push_back(little ? low : high);
            bytes.push_back(little ? high : low);
        }
        break;
    }
    case SettingsFileEncoding::kUtf8:
        bytes = {0xEF, 0xBB, 0xBF};
        AppendUtf8(file.Text, bytes);
        break;
    case SettingsFileEncoding::kAnsi:
        if (ansi.ToAnsi) {
            const std::string text = ansi.ToAnsi(file.Text);
            bytes.assign(text.begin(), text.end());
        }
        break;
    }
    return bytes;
}

// Quotes are stripped only when the value has at least two characters and starts and ends with the
// same quote: "a b" in quotes gives a b, while "x' stays as it is. A key with nothing after =
// gives an empty string. The find cannot miss, because Locate only picks lines containing =.
std::optional<std::u16string> FindSettingValue(std::u16string_view text, std::u16string_view section,
                                               std::u16string_view key) {
    const std::vector<Line> lines = SplitLines(text);
    const Location location = Locate(lines, section, key);
    if (!location.KeyLine) return std::nullopt;
    std::u16string_view content = lines[*location.KeyLine].Content;
    std::u16string_view value = Trim(content.substr(content.find(u'=') + 1));
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return std::u16string(value);
}

// An existing key line becomes the trimmed key, =, and the value, losing its leading blanks and
// the spacing around =; the value is inserted unquoted. A missing key goes after the section's
// last non-blank line. With no section, empty text, section Workspace, key K and value 1 give
// "[Workspace]\r\nK=1\r\n". New lines always end in CR LF.
std::u16string SetSettingValue(std::u16string_view text, std::u16string_view section, std::u16string_view key,
                               std::u16string_view value) {
    const std::vector<Line> lines = SplitLines(text);
    const Location location = Locate(lines, section, key);
    std::u16string result;
    if (location.KeyLine) {
        const Line& line = lines[*location.KeyLine];
        result.append(text.substr(0, line.Start));
        result.append(Trim(RawKeyText(line.Content)));
        result.push_back(u'=');
        result.append(value);
        // The rest starts where the old content ends, so the old line break and every later line
        // are kept.
        result.append(text.substr(line.Start + line.Content.size()));
        return result;
    }
    std::u16string keyLine(Trim(key));
    keyLine.push_back(u'=');
    keyLine.append(value);
    keyLine.append(u"\r\n");
    if (location.SectionLastLine) {
        const Line& last = lines[*location.SectionLastLine];
        result.append(text.substr(0, last.Next));
        // The section's last line may be the file's last line, without a line end.
        if (last.Next == last.Start + last.Content.size()) result.append(u"\r\n");
        result.append(keyLine);
        result.append(text.substr(last.Next));
        return result;
    }
    result.assign(text);
    // A final line without a line end gets one, so the new header starts its own line.
    if (!result.empty() && result.back() != u'\n' && result.back() != u'\r') result.append(u"\r\n");
    result.append(u"[");
    result.append(Trim(section));
    result.append(u"]\r\n");
    result.append(keyLine);
    return result;
}

}  // namespace vexilor

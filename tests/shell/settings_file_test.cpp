// The settings file's format: encodings and their marks, reading a value,
// and updating the text so that everything else stays as it was.
#include "shell/model/settings_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vexilor {
namespace {

// A stand-in for the ANSI code page: Latin-1, '?' for what it cannot hold.
AnsiCodePage Latin1() {
    // Narrowing to wide maps each byte to the same code unit, so 0xE9 becomes U+00E9. The loop
    // reads unsigned char because a signed 0xE9 would become 0xFFE9. Wide to narrow keeps units
    // below 0x100 and turns U+20AC into '?'.
    return AnsiCodePage{[](std::string_view text) {
                            std::u16string wide;
                            for (unsigned char c : text) wide.push_back(c);
                            return wide;
                        },
                        [](std::u16string_view text) {
                            std::string narrow;
                            for (char16_t c : text) narrow.push_back(c < 0x100 ? static_cast<char>(c) : '?');
                            return narrow;
                        }};
}

// Takes ints so one list can mix character literals with byte values; the cast keeps the low eight
// bits.
std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> bytes;
    for (int v : values) bytes.push_back(static_cast<std::uint8_t>(v));
    return bytes;
}

// Builds the expected bytes: the FF FE mark, then the low byte and the high byte of each unit, so
// U+20AC becomes AC 20. A character outside the BMP arrives as two surrogate units and gives four
// bytes.
std::vector<std::uint8_t> Utf16LittleEndianWithMark(std::u16string_view text) {
    std::vector<std::uint8_t> bytes{0xFF, 0xFE};
    for (char16_t c : text) {
        bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return bytes;
}

struct DecodeCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    SettingsFileEncoding encoding;
    std::u16string text;
};

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, DetectsTheEncodingByItsMark) {
    const DecodeCase& c = GetParam();
    const SettingsFileText file = DecodeSettingsFile(c.bytes, Latin1());
    EXPECT_EQ(file.Encoding, c.encoding);
    EXPECT_EQ(file.Text, c.text);
}

// A trailing unpaired byte in UTF-16 is dropped ('b' after "a\0"). The four-byte UTF-8 sequence
// for U+1F600 decodes to a surrogate pair. In invalid UTF-8, 0xC3 before 'b' gives one U+FFFD and
// 'b' survives; the cut-off E2 82 at the end gives one replacement per byte, as does the overlong
// C0 AF. A lone 0xFF is no mark, so the file is ANSI and 0xFF reads as U+00FF.
INSTANTIATE_TEST_SUITE_P(
    Encodings, DecodeTest,
    ::testing::Values(
        DecodeCase{"utf16le", Bytes({0xFF, 0xFE, '[', 0, 'M', 0, ']', 0, 0xAC, 0x20}),
                   SettingsFileEncoding::kUtf16LittleEndian, u"[M]\u20AC"},
        DecodeCase{"utf16le_odd_last_byte", Bytes({0xFF, 0xFE, 'a', 0, 'b'}), SettingsFileEncoding::kUtf16LittleEndian,
                   u"a"},
        DecodeCase{"utf16le_mark_only", Bytes({0xFF, 0xFE}), SettingsFileEncoding::kUtf16LittleEndian, u""},
        DecodeCase{"utf16be", Bytes({0xFE, 0xFF, 0, 'a', 0x20, 0xAC}), SettingsFileEncoding::kUtf16BigEndian,
                   u"a\u20AC"},
        DecodeCase{"utf8", Bytes({0xEF, 0xBB, 0xBF, 'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80}),
                   SettingsFileEncoding::kUtf8, u"a\u00E9\u20AC\U0001F600"},
        DecodeCase{"utf8_invalid_bytes", Bytes({0xEF, 0xBB, 0xBF, 'a', 0xC3, 'b', 0xFF, 0xE2, 0x82}),
                   SettingsFileEncoding::kUtf8, u"a\uFFFDb\uFFFD\uFFFD\uFFFD"},
        DecodeCase{"utf8_overlong", Bytes({0xEF, 0xBB, 0xBF, 0xC0, 0xAF}), SettingsFileEncoding::kUtf8,
                   u"\uFFFD\uFFFD"},
        DecodeCase{"ansi", Bytes({'[', 'M', ']', 0xE9}), SettingsFileEncoding::kAnsi, u"[M]\u00E9"},
        DecodeCase{"ansi_empty_file", Bytes({}), SettingsFileEncoding::kAnsi, u""},
        // Only the complete mark counts.
        DecodeCase{"half_a_mark", Bytes({0xFF, 'a'}), SettingsFileEncoding::kAnsi, u"\u00FFa"}),
    [](const auto& info) { return std::string(info.param.name); });

// The round-trip text holds CR LF pairs, a Latin-1 letter, the euro sign and a character outside
// the BMP. ANSI is left out because Latin1 turns the euro sign and the emoji into '?'.
TEST(EncodeTest, EachEncodingWritesItsMarkAndReadsBack) {
    const std::u16string text = u"[Main]\r\nLastProcess=caf\u00E9 \u20AC \U0001F600.exe\r\n";
    for (SettingsFileEncoding encoding : {SettingsFileEncoding::kUtf16LittleEndian,
                                          SettingsFileEncoding::kUtf16BigEndian, SettingsFileEncoding::kUtf8}) {
        const std::vector<std::uint8_t> bytes = EncodeSettingsFile(SettingsFileText{encoding, text}, Latin1());
        const SettingsFileText back = DecodeSettingsFile(bytes, Latin1());
        EXPECT_EQ(back.Encoding, encoding) << static_cast<int>(encoding);
        EXPECT_EQ(back.Text, text) << static_cast<int>(encoding);
    }
    // Exact bytes: the mark, then two bytes per unit, with line ends written just as the text
    // holds them.
    EXPECT_EQ(EncodeSettingsFile(SettingsFileText{SettingsFileEncoding::kUtf16LittleEndian, u"a\r\n"}, Latin1()),
              Bytes({0xFF, 0xFE, 'a', 0, '\r', 0, '\n', 0}));
    EXPECT_EQ(EncodeSettingsFile(SettingsFileText{SettingsFileEncoding::kUtf8, u"\u00E9"}, Latin1()),
              Bytes({0xEF, 0xBB, 0xBF, 0xC3, 0xA9}));
}

// The euro sign becomes '?', and no mark bytes come before 'a'.
TEST(EncodeTest, AnsiHasNoMarkAndUsesTheCodePage) {
    EXPECT_EQ(EncodeSettingsFile(SettingsFileText{SettingsFileEncoding::kAnsi, u"a\u00E9\u20AC"}, Latin1()),
              Bytes({'a', 0xE9, '?'}));
}

struct FindCase {
    const char* name;
    std::u16string text;
    // No value means the key was not found in the section, which is distinct from an empty value.
    std::optional<std::u16string> value;
};

class FindTest : public ::testing::TestWithParam<FindCase> {};

// The cases below show that CR LF, LF and lone CR all end a line. Section and key names ignore
// case, and blanks are trimmed around names and the value but kept inside it ("a b.exe").
TEST_P(FindTest, ReadsLastProcessOfMain) {
    const FindCase& c = GetParam();
    EXPECT_EQ(FindSettingValue(c.text, u"Main", u"LastProcess"), c.value);
}

// Matching single or double quotes are stripped and their inside is kept verbatim, spaces
// included. An unmatched quote stays. The first '=' splits key from value, and the first matching
// key wins. Keys before any section or in another section are ignored. "[Main" without ']' still
// opens Main. A ';' line and a longer key name do not match.
INSTANTIATE_TEST_SUITE_P(
    Values, FindTest,
    ::testing::Values(
        FindCase{"plain", u"[Main]\r\nLastProcess=a.exe\r\n", u"a.exe"},
        FindCase{"no_final_line_end", u"[Main]\r\nLastProcess=a.exe", u"a.exe"},
        FindCase{"line_feeds_only", u"[Main]\nLastProcess=a.exe\n", u"a.exe"},
        FindCase{"carriage_returns_only", u"[Main]\rLastProcess=a.exe\r", u"a.exe"},
        FindCase{"names_ignore_case", u"[mAIN]\r\nlastprocess=a.exe\r\n", u"a.exe"},
        FindCase{"blanks_around_names_and_value", u"  [ Main ]  \r\n\t LastProcess \t=  a b.exe \t\r\n", u"a b.exe"},
        FindCase{"quotes_are_removed", u"[Main]\r\nLastProcess=\" a.exe \"\r\n", u" a.exe "},
        FindCase{"single_quotes_are_removed", u"[Main]\r\nLastProcess='a.exe'\r\n", u"a.exe"},
        FindCase{"unmatched_quote_stays", u"[Main]\r\nLastProcess=\"a.exe\r\n", u"\"a.exe"},
        FindCase{"equals_sign_in_value", u"[Main]\r\nLastProcess=a=b\r\n", u"a=b"},
        FindCase{"empty_value", u"[Main]\r\nLastProcess=\r\n", u""},
        FindCase{"first_key_counts", u"[Main]\r\nLastProcess=first\r\nLastProcess=second\r\n", u"first"},
        FindCase{"after_other_sections", u"[Other]\r\nLastProcess=no\r\n[Main]\r\nx=1\r\nLastProcess=yes\r\n", u"yes"},
        FindCase{"only_in_other_section", u"[Other]\r\nLastProcess=no\r\n", std::nullopt},
        FindCase{"before_any_section", u"LastProcess=no\r\n[Main]\r\n", std::nullopt},
        FindCase{"section_without_bracket", u"[Main\r\nLastProcess=a.exe\r\n", u"a.exe"},
        FindCase{"key_without_equals_sign", u"[Main]\r\nLastProcess\r\n", std::nullopt},
        FindCase{"comment_line", u"[Main]\r\n;LastProcess=no\r\n", std::nullopt},
        FindCase{"longer_key_name", u"[Main]\r\nLastProcessName=no\r\n", std::nullopt},
        FindCase{"empty_text", u"", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct SetCase {
    const char* name;
    std::u16string before;
    std::u16string after;
};

class SetTest : public ::testing::TestWithParam<SetCase> {};

// Beyond the exact text, each result must read back as x.exe, so every write can be found again.
TEST_P(SetTest, ChangesOnlyTheKeysLine) {
    const SetCase& c = GetParam();
    const std::u16string after = SetSettingValue(c.before, u"Main", u"LastProcess", u"x.exe");
    EXPECT_EQ(after, c.after);
    EXPECT_EQ(FindSettingValue(after, u"Main", u"LastProcess"), u"x.exe");
}

// An empty text gets a new section and key, ended by CR LF. A replaced line keeps the key's
// spelling but drops its blanks, and keeps the file's own line end, LF in keeps_line_feeds. A new
// key goes after the section's last non-blank line. A text without a final line end first gets CR
// LF. Only the first section named Main is changed.
INSTANTIATE_TEST_SUITE_P(
    Texts, SetTest,
    ::testing::Values(
        SetCase{"empty_text", u"", u"[Main]\r\nLastProcess=x.exe\r\n"},
        SetCase{"replaces_the_value", u"[Main]\r\nLastProcess=old.exe\r\n", u"[Main]\r\nLastProcess=x.exe\r\n"},
        SetCase{"keeps_the_keys_spelling", u"[main]\r\n  lastprocess = old\r\nz=1\r\n",
                u"[main]\r\nlastprocess=x.exe\r\nz=1\r\n"},
        SetCase{"replaces_only_the_first", u"[Main]\r\nLastProcess=a\r\nLastProcess=b\r\n",
                u"[Main]\r\nLastProcess=x.exe\r\nLastProcess=b\r\n"},
        SetCase{"keeps_line_feeds", u"[Main]\nLastProcess=old\nz=1\n", u"[Main]\nLastProcess=x.exe\nz=1\n"},
        SetCase{"adds_to_the_section", u"[Main]\r\nz=1\r\n", u"[Main]\r\nz=1\r\nLastProcess=x.exe\r\n"},
        SetCase{"adds_before_the_blank_lines", u"[Main]\r\nz=1\r\n\r\n[Next]\r\nc=3\r\n",
                u"[Main]\r\nz=1\r\nLastProcess=x.exe\r\n\r\n[Next]\r\nc=3\r\n"},
        SetCase{"section_at_the_end_without_line_end", u"[Other]\r\na=1\r\n[Main]",
                u"[Other]\r\na=1\r\n[Main]\r\nLastProcess=x.exe\r\n"},
        SetCase{"last_key_without_line_end", u"[Main]\r\nz=1", u"[Main]\r\nz=1\r\nLastProcess=x.exe\r\n"},
        SetCase{"adds_the_section_at_the_end", u"[Other]\r\na=1\r\n",
                u"[Other]\r\na=1\r\n[Main]\r\nLastProcess=x.exe\r\n"},
        SetCase{"other_file_without_line_end", u"; settings\r\n[Other]\r\na=1",
                u"; settings\r\n[Other]\r\na=1\r\n[Main]\r\nLastProcess=x.exe\r\n"},
        SetCase{"key_in_other_section_stays", u"[Other]\r\nLastProcess=o\r\n[Main]\r\n",
                u"[Other]\r\nLastProcess=o\r\n[Main]\r\nLastProcess=x.exe\r\n"},
        SetCase{"second_section_of_the_name_stays", u"[Main]\r\na=1\r\n[Other]\r\n[Main]\r\nb=2\r\n",
                u"[Main]\r\na=1\r\nLastProcess=x.exe\r\n[Other]\r\n[Main]\r\nb=2\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Searches again from one past each match, so overlapping matches count: "aaa" holds "aa" twice.
size_t CountOf(const std::u16string& text, std::u16string_view part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::u16string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Starting from empty text, each write, a repeated value included, must replace the key rather
// than add another line or section.
TEST(SetTest, RepeatedWritesKeepOneKey) {
    std::u16string text;
    for (const char16_t* name : {u"a.exe", u"a.exe", u"b.exe", u"a.exe"}) {
        text = SetSettingValue(text, u"Main", u"LastProcess", name);
        // The text is narrowed unit by unit only for the failure message; the values here are all
        // ASCII.
        EXPECT_EQ(CountOf(text, u"LastProcess="), 1u) << std::string(text.begin(), text.end());
        EXPECT_EQ(CountOf(text, u"[Main]"), 1u);
        EXPECT_EQ(FindSettingValue(text, u"Main", u"LastProcess"), name);
    }
}

// What the program writes to a new file, byte for byte: the mark the file
// was created with, then section and key in UTF-16 little-endian.
TEST(SettingsFileTest, NewFileHoldsMarkSectionAndKey) {
    // A just-created file holds only the mark, so decoding gives empty text marked UTF-16
    // little-endian. Encoding writes that mark back in front of the new section.
    const std::vector<std::uint8_t> created{0xFF, 0xFE};
    SettingsFileText file = DecodeSettingsFile(created, Latin1());
    file.Text = SetSettingValue(file.Text, u"Main", u"LastProcess", u"notepad.exe");
    EXPECT_EQ(EncodeSettingsFile(file, Latin1()), Utf16LittleEndianWithMark(u"[Main]\r\nLastProcess=notepad.exe\r\n"));
}

// A file that was read as ANSI is written back as ANSI. No mark is added and the existing line
// stays byte for byte, so the bytes can be compared as a narrow string.
TEST(SettingsFileTest, FileWithoutMarkGetsNone) {
    const std::vector<std::uint8_t> existing = Bytes({'[', 'O', ']', '\r', '\n'});
    SettingsFileText file = DecodeSettingsFile(existing, Latin1());
    file.Text = SetSettingValue(file.Text, u"Main", u"LastProcess", u"n.exe");
    const std::vector<std::uint8_t> bytes = EncodeSettingsFile(file, Latin1());
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text, "[O]\r\n[Main]\r\nLastProcess=n.exe\r\n");
}

}  // namespace
}  // namespace vexilor

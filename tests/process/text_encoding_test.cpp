// UTF-16 and UTF-8 conversions, with the encodings written out by hand
// (RFC 3629 examples and their UTF-16 forms).
#include <gtest/gtest.h>

#include "process/text_encoding.h"

namespace vexilor {
namespace {

struct Pair {
    std::u16string utf16;
    std::string utf8;
};

TEST(TextEncodingTest, ConvertsWellFormedTextBothWays) {
    const Pair cases[] = {
        {u"", ""},
        {u"kernel32.dll", "kernel32.dll"},
        {u"caf\u00e9", "caf\xC3\xA9"},
        {u"\u65e5\u672c\u8a9e", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
        {u"\u20ac", "\xE2\x82\xAC"},
        {u"\U00010348", "\xF0\x90\x8D\x88"},  // a surrogate pair
        {u"\u007f\u0080\u07ff\u0800\uffff", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
    };
    for (const Pair& c : cases) {
        EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8) << c.utf8;
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
    }
}

TEST(TextEncodingTest, UnpairedSurrogatesBecomeTheReplacementCharacter) {
    const Pair cases[] = {
        {std::u16string(1, char16_t(0xD800)), "\xEF\xBF\xBD"},
        {std::u16string{u'a', char16_t(0xDC00), u'b'}, "a\xEF\xBF\xBD" "b"},
        {std::u16string{char16_t(0xDC00), char16_t(0xD800)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Pair& c : cases) EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8);
}

TEST(TextEncodingTest, IllFormedUtf8BecomesTheReplacementCharacter) {
    const Pair cases[] = {
        {u"\ufffd", "\x80"},
        {u"a\ufffd", "a\xC3"},                 // cut short at the end
        {u"\ufffdb", "\xC3" "b"},              // cut short by an ASCII byte
        {u"\ufffd\ufffd", "\xC0\xAF"},         // C0 never starts a sequence
        {u"\ufffd", "\xE0\x80\xAF"},           // overlong
        {u"\ufffd", "\xED\xA0\x80"},           // a surrogate
        {u"\ufffd", "\xF4\x90\x80\x80"},       // beyond U+10FFFF
        {u"\ufffd\ufffd", "\xFF\xFE"},
    };
    for (const Pair& c : cases) EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << testing::PrintToString(c.utf8);
}

}  // namespace
}  // namespace vexilor

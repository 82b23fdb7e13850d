/*
 * Converts text between UTF-16 and UTF-8 by decoding each input sequence into one code point and
 * encoding it again with AppendUtf8 or AppendUtf16. Utf16ToUtf8 joins a high surrogate with a low
 * surrogate that directly follows it. Utf8ToUtf16 checks the lead byte's range, the continuation
 * bytes, overlong forms, surrogates and the U+10FFFF limit before it accepts a code point. Neither
 * function reports failure: each rejected sequence becomes one U+FFFD, and decoding goes on after
 * it.
 */
#include "process/text_encoding.h"

#include <cstdint>

namespace vexilor {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Writes c as 1 to 4 bytes, chosen by range. For example, U+20AC is below 0x10000 and becomes E2
// 82 AC: 0xE0|2, then 0x80|0x02, then 0x80|0x2C. Utf16ToUtf8 never passes a value above U+10FFFF.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// A code point from U+10000 up has 0x10000 subtracted and is split 10/10. For example, U+1F600
// leaves 0xF600, which gives 0xD800|0x3D = D83D and 0xDC00|0x200 = DE00.
void AppendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 | (c >> 10));
        out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
    }
}

bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    // One byte per input unit is only a lower bound: a pair of units becomes four bytes.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high surrogate is joined only with a low surrogate directly after it. D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = U+1F600, and i then skips the low half.
        if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            // A lone surrogate of either kind becomes U+FFFD, including a high surrogate in the
            // last unit.
            c = kReplacement;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(text[at]); };
        std::uint8_t lead = byte(i);
        std::size_t length = 0;
        char32_t c = 0;
        char32_t minimum = 0;
        // Leads 80..C1 and F5..FF keep length 0. Such a byte is rejected alone and replaced by one
        // U+FFFD.
        if (lead < 0x80) {
            length = 1, c = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, c = lead & 0x1F, minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, c = lead & 0x0F, minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, c = lead & 0x07, minimum = 0x10000;
        }
        // Take as many continuation bytes as are there; a sequence that is
        // cut short, overlong, a surrogate or beyond U+10FFFF is replaced as
        // far as it went.
        std::size_t taken = 1;
        bool valid = length != 0;
        while (valid && taken < length) {
            // A missing or non-continuation byte ends the sequence without being consumed, so
            // decoding restarts at it. For example, E2 82 41 gives U+FFFD and then 'A'.
            if (i + taken >= text.size() || (byte(i + taken) & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            c = (c << 6) | (byte(i + taken) & 0x3F);
            ++taken;
        }
        // Checked after assembly. E0 80 80 decodes to 0, below the minimum 0x800. ED A0 80 decodes
        // to the surrogate 0xD800. F4 90 80 80 decodes to 0x110000, which is too large.
        if (valid && (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) valid = false;
        AppendUtf16(out, valid ? c : kReplacement);
        // taken is at least 1, so the loop always advances.
        i += taken;
    }
    return out;
}

}  // namespace vexilor

// The text of a listing line: its tokens one after another, with the blanks
// the listing view leaves between them and mnemonics in lower case. The
// view lays out the same gaps in pixels (BlanksAfterToken); the command-line
// tool, the clipboard and the tests take the text from LineText.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "disassembler/asm_token.h"

namespace vexilor {

// Blanks after a token: four after the address column, one after a prefix,
// a mnemonic, a comma and a size keyword, none after any other token.
constexpr unsigned BlanksAfterToken(std::int32_t kind) {
    // Four bits a kind for kinds 0..7 (0, 4, 1, 1, 1, 0, 0, 1), none after the others.
    constexpr std::uint32_t kBlanks = 0x10011140;
    return static_cast<std::uint32_t>(kind) < 8 ? (kBlanks >> (4 * kind)) & 0xF : 0;
}
static_assert(BlanksAfterToken(kTokenAddressColumn) == 4 && BlanksAfterToken(kTokenPrefix) == 1 &&
                  BlanksAfterToken(kTokenMnemonic) == 1 && BlanksAfterToken(kTokenComma) == 1 &&
                  BlanksAfterToken(kTokenSizeKeyword) == 1 && BlanksAfterToken(kTokenRegister) == 0 &&
                  BlanksAfterToken(kTokenSegment) == 0 && BlanksAfterToken(kTokenComment) == 0,
              "the blanks of the listing by token kind");

// Whether the listing draws a token's text in lower case (mnemonics only).
constexpr bool DrawnInLowerCase(std::int32_t kind) { return kind == kTokenMnemonic; }

// Appends a token's text as it is drawn.
void AppendDrawnText(std::string& line, std::int32_t kind, std::string_view text);

// Writes a token's text as it is drawn to out (text.size() chars); returns
// the end.
inline char* WriteDrawnText(char* out, std::int32_t kind, std::string_view text) {
    CopyShortText(out, text.data(), text.size());
    if (DrawnInLowerCase(kind)) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
        }
    }
    return out + text.size();
}

enum class AddressColumn { kShown, kOmitted };

// Replaces line with the text of the tokens as the listing draws them. With
// kOmitted the address-column token is left out and the line starts with the
// token after it. No blank follows the last token. Works on any sequence of
// tokens with kind and text (AsmToken, the listing's drawn tokens). The
// length comes first, so the line is sized once and then written in place.
// Use LineText below, which picks the quickest way for the tokens.
template <typename Tokens>
void MeasuredLineText(const Tokens& tokens, std::string& line, AddressColumn column) {
    std::size_t length = 0;
    unsigned pending = 0;
    bool first = true;
    for (const auto& token : tokens) {
        if (column == AddressColumn::kOmitted && token.kind == kTokenAddressColumn) continue;
        length += (first ? 0 : pending) + token.text.size();
        pending = BlanksAfterToken(token.kind);
        first = false;
    }
    line.clear();
    line.resize(length);
    char* out = line.data();
    first = true;
    for (const auto& token : tokens) {
        if (column == AddressColumn::kOmitted && token.kind == kTokenAddressColumn) continue;
        if (!first) {
            if (pending == 1) {
                *out++ = ' ';
            } else if (pending == 4) {
                std::memcpy(out, "    ", 4);
                out += 4;
            }
        }
        out = WriteDrawnText(out, token.kind, token.text);
        pending = BlanksAfterToken(token.kind);
        first = false;
    }
}

template <typename Tokens>
void LineText(const Tokens& tokens, std::string& line, AddressColumn column = AddressColumn::kShown) {
    MeasuredLineText(tokens, line, column);
}

// The formatter's own tokens, once per listed line: written in one pass into
// a stack buffer, copying short texts 16 bytes at a time, then copied to line
// at once; a line too long for the buffer takes the measured way above.
void LineText(const AsmTokenList& tokens, std::string& line, AddressColumn column = AddressColumn::kShown);

template <typename Tokens>
std::string LineText(const Tokens& tokens, AddressColumn column = AddressColumn::kShown) {
    std::string line;
    LineText(tokens, line, column);
    return line;
}

}  // namespace vexilor

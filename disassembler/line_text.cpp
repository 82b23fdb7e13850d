#include "disassembler/line_text.h"

namespace vexilor {

namespace {

// Lower-cases the ASCII capitals among 8 chars at once; other bytes,
// including those with the top bit set, are left as they are.
std::uint64_t LowerCase8(std::uint64_t chars) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kTopBits = 0x8080808080808080u;
    const std::uint64_t low7 = chars & ~kTopBits;
    const std::uint64_t atLeastA = low7 + kOnes * (0x80 - 'A');
    const std::uint64_t aboveZ = low7 + kOnes * (0x80 - 'Z' - 1);
    const std::uint64_t capitals = atLeastA & ~aboveZ & ~chars & kTopBits;
    return chars | (capitals >> 2);  // 0x80 >> 2 is 0x20, the case bit
}

}  // namespace

void AppendDrawnText(std::string& line, std::int32_t kind, std::string_view text) {
    const std::size_t start = line.size();
    line.resize(start + text.size());
    WriteDrawnText(line.data() + start, kind, text);
}

// The column is a template argument so that the loop tests it only when
// the address column is left out.
template <AddressColumn column>
void LineTextOfTokens(const AsmTokenList& tokens, std::string& line) {
    constexpr std::size_t kShortText = 32;
    // A short token writes at most 4 + 32 bytes, so only a long text, which
    // checks the room itself, can overrun a line of at most 32 tokens.
    constexpr std::size_t kMostTokens = 32;
    char buffer[kMostTokens * (4 + kShortText) + 256];
    if (tokens.size() > kMostTokens) {
        MeasuredLineText(tokens, line, column);
        return;
    }
    char* out = buffer;
    unsigned pending = 0;  // blanks owed before the next token; none before the first
    for (const AsmToken& token : tokens) {
        if (column == AddressColumn::kOmitted && token.kind == kTokenAddressColumn) continue;
        const std::size_t size = token.text.size();
        std::memcpy(out, "    ", 4);
        out += pending;
        if (size <= kShortText) {
            // A short text lies in the token's inline buffer, which has more
            // than 32 initialised bytes; the chars past size are overwritten
            // by what follows or left beyond the end of the line.
            static_assert(AsmText::kInlineCapacity >= kShortText, "short texts are inline");
            if (DrawnInLowerCase(token.kind)) {
                std::uint64_t chars[4];
                std::memcpy(chars, token.text.InlineData(), sizeof chars);
                chars[0] = LowerCase8(chars[0]);
                chars[1] = LowerCase8(chars[1]);
                if (size > 16) {
                    chars[2] = LowerCase8(chars[2]);
                    chars[3] = LowerCase8(chars[3]);
                }
                std::memcpy(out, chars, sizeof chars);
            } else {
                std::memcpy(out, token.text.InlineData(), kShortText);
            }
        } else {
            if (static_cast<std::size_t>(buffer + sizeof buffer - out) < size + kShortText) {
                MeasuredLineText(tokens, line, column);
                return;
            }
            WriteDrawnText(out, token.kind, token.text);
        }
        out += size;
        pending = BlanksAfterToken(token.kind);
    }
    line.assign(buffer, static_cast<std::size_t>(out - buffer));
}

void LineText(const AsmTokenList& tokens, std::string& line, AddressColumn column) {
    if (column == AddressColumn::kOmitted) {
        LineTextOfTokens<AddressColumn::kOmitted>(tokens, line);
    } else {
        LineTextOfTokens<AddressColumn::kShown>(tokens, line);
    }
}

}  // namespace vexilor

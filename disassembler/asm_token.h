// One piece of a formatted disassembly line, and the list of them that the
// formatter fills. The listing colours a token by its style and follows it
// (double-click, hints) by its kind and value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace vexilor {

enum AsmTokenKind : std::int32_t {
    kTokenAddressColumn = 1,     // value: the line's address
    kTokenPrefix = 2,            // "lock", "repe", "repne"; value: the prefix byte
    kTokenMnemonic = 3,          // upper case; value: entryIndex ("???" and 0 on undecodable lines)
    kTokenComma = 4,             // value ','
    kTokenRegister = 5,          // value: RegisterId
    kTokenConstant = 6,          // "1" or "3"; value: the constant code
    kTokenSizeKeyword = 7,       // value: the memory-size code 2..5
    kTokenSegment = 8,           // "es:" .. "gs:"; value: the segment prefix byte
    kTokenBracket = 9,           // value '[' or ']'
    kTokenSymbol = 10,           // a name for exactly the address; value: the address
    kTokenSymbolWithOffset = 11, // a name plus an offset; value: the address
    kTokenNumber = 12,           // an address as a number; value: the address
    kTokenPlus = 13,             // value '+'
    kTokenStar = 14,             // value '*'
    kTokenBaseRegister = 15,     // value: RegisterId
    kTokenIndexRegister = 16,    // value: RegisterId
    kTokenScale = 17,            // value: the scale
    kTokenDisplacement = 18,     // value: the displacement's bits zero-extended from its width
    kTokenImmediate = 19,        // value: the immediate zero-extended
    kTokenFarSelector = 20,      // value: the selector
    kTokenColon = 21,            // value ':'
    kTokenFarOffset = 22,        // value: the offset
    kTokenComment = 23,          // never produced by the formatter; value 0
};

// The drawing style of each kind: the same number for kinds 1..3, one more
// than the kind from kind 4 on; style 4 is the "???" of an undecodable line.
enum AsmTokenStyle : std::int32_t {
    kStyleAddressColumn = 1,
    kStylePrefix = 2,
    kStyleMnemonic = 3,
    kStyleUndecodable = 4,
    kStyleComment = 24,
};

constexpr std::int32_t StyleOfKind(std::int32_t kind) { return kind <= kTokenMnemonic ? kind : kind + 1; }

static_assert(StyleOfKind(kTokenComma) == 5 && StyleOfKind(kTokenNumber) == 13 &&
                  StyleOfKind(kTokenComment) == kStyleComment,
              "styles follow the kinds from kind 4 on; the listing's colour table relies on it");

struct AsmToken {
    std::int32_t kind = 0;
    std::uint64_t value = 0;
    std::string text;
    std::int32_t style = 0;

    friend bool operator==(const AsmToken&, const AsmToken&) = default;
};

// Copies count chars from in to out (which do not overlap) touching no byte
// outside either range; token texts are short, so this avoids a library call
// per token.
inline void CopyShortText(char* out, const char* in, std::size_t count) {
    if (count >= 8) {
        for (; count > 8; count -= 8, in += 8, out += 8) std::memcpy(out, in, 8);
        std::memcpy(out + count - 8, in + count - 8, 8);  // the last 8, overlapping what went before
    } else if (count >= 4) {
        std::memcpy(out, in, 4);
        std::memcpy(out + count - 4, in + count - 4, 4);
    } else if (count > 0) {
        out[0] = in[0];
        out[count / 2] = in[count / 2];
        out[count - 1] = in[count - 1];
    }
}

// The tokens of one line. clear() keeps the slots with their text storage,
// so a list reused from line to line stops allocating once its slots have
// held texts as long as the new ones.
class AsmTokenList {
public:
    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    void clear() { count = 0; }

    AsmToken& operator[](std::size_t i) { return slots[i]; }
    const AsmToken& operator[](std::size_t i) const { return slots[i]; }
    AsmToken& back() { return slots[count - 1]; }
    const AsmToken& back() const { return slots[count - 1]; }
    AsmToken* begin() { return slots.data(); }
    AsmToken* end() { return slots.data() + count; }
    const AsmToken* begin() const { return slots.data(); }
    const AsmToken* end() const { return slots.data() + count; }

    // Appends a token; its text is copied into the reused slot.
    AsmToken& Append(std::int32_t kind, std::uint64_t value, std::string_view text, std::int32_t style) {
        AsmToken& token = AppendSlot();
        token.kind = kind;
        token.value = value;
        AssignText(token.text, text);
        token.style = style;
        return token;
    }
    AsmToken& Append(std::int32_t kind, std::uint64_t value, std::string_view text) {
        return Append(kind, value, text, StyleOfKind(kind));
    }
    void push_back(const AsmToken& token) {
        if (count == slotCount) {
            slots.push_back(token);  // safe even when token lies in slots
            ++slotCount;
            ++count;
        } else {
            slots[count++] = token;
        }
    }

    // The next slot, with whatever it held before; the caller sets every field.
    AsmToken& AppendSlot() {
        if (count == slotCount) AddSlot();
        return slots[count++];
    }

    // Replaces text with new text in place. A text no longer than the old one
    // is copied without the library's general assign; this runs for every
    // token of every line.
    static void AssignText(std::string& text, std::string_view newText) {
        const std::size_t length = newText.size();
        const bool disjoint = newText.data() + length <= text.data() || newText.data() >= text.data() + text.size();
        if (length <= text.size() && disjoint) {
            CopyShortText(text.data(), newText.data(), length);
            text.erase(length);
        } else {
            text.assign(newText.data(), length);
        }
    }

    // Makes room for tokenCount tokens without changing the list.
    void reserve(std::size_t tokenCount) {
        while (slotCount < tokenCount) AddSlot();
    }

private:
    // Enough for the address column, a 64-bit number and most symbol names.
    static constexpr std::size_t kSlotTextCapacity = 31;

    void AddSlot() {
        slots.emplace_back();
        slots.back().text.reserve(kSlotTextCapacity);
        ++slotCount;
    }

    std::vector<AsmToken> slots;  // slots[0..count) are the line's tokens
    std::size_t slotCount = 0;    // slots.size(), kept to spare a division per token
    std::size_t count = 0;
};

}  // namespace vexilor

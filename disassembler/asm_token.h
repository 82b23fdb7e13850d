// One piece of a formatted disassembly line, and the list of them that the
// formatter fills. The listing colours a token by its style and follows it
// (double-click, hints) by its kind and value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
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

// The text of a token. Every text the formatter generates fits the inline
// buffer, so filling a token copies a few bytes and never touches the heap;
// only a long symbol name from a resolver lives in the std::string beside it.
// The inline buffer is always NUL-terminated and initialised in full, so
// readers may copy a fixed 16 bytes of a short text at once.
class AsmText {
public:
    static constexpr std::size_t kInlineCapacity = 43;  // chars, besides the NUL

    AsmText() = default;
    AsmText(const char* text) { assign(std::string_view(text)); }
    AsmText(std::string_view text) { assign(text); }
    AsmText(const std::string& text) { assign(std::string_view(text)); }

    std::size_t size() const { return length; }
    bool empty() const { return length == 0; }
    const char* data() const { return length <= kInlineCapacity ? inlineText : longText.data(); }
    const char* c_str() const { return data(); }
    // The inline buffer, which holds the text when size() <= kInlineCapacity.
    const char* InlineData() const { return inlineText; }
    char operator[](std::size_t i) const { return data()[i]; }
    const char* begin() const { return data(); }
    const char* end() const { return data() + length; }
    operator std::string_view() const { return {data(), length}; }
    std::string str() const { return std::string(data(), length); }

    void assign(std::string_view text) {
        const std::size_t count = text.size();
        if (count <= kInlineCapacity) {
            // memmove: the text may be a piece of this one.
            std::memmove(inlineText, text.data(), count);
            SetInlineLength(count);
        } else {
            longText.assign(text.data(), count);
            length = static_cast<std::uint32_t>(count);
        }
    }
    AsmText& operator=(std::string_view text) {
        assign(text);
        return *this;
    }
    AsmText& operator=(const char* text) { return *this = std::string_view(text); }
    AsmText& operator=(const std::string& text) { return *this = std::string_view(text); }

    // Writing in place: up to kInlineCapacity chars go to InlineBuffer(),
    // then SetInlineLength says how many.
    char* InlineBuffer() { return inlineText; }
    void SetInlineLength(std::size_t count) {
        inlineText[count] = '\0';
        length = static_cast<std::uint32_t>(count);
    }
    // For an API that fills a std::string (a resolver): fill
    // ResolverStorage(), then call AdoptResolverStorage().
    std::string& ResolverStorage() { return longText; }
    void AdoptResolverStorage() {
        const std::size_t count = longText.size();
        if (count <= kInlineCapacity) {
            std::memcpy(inlineText, longText.data(), count);
            SetInlineLength(count);
        } else {
            length = static_cast<std::uint32_t>(count);
        }
    }

    friend bool operator==(const AsmText& a, const AsmText& b) { return std::string_view(a) == std::string_view(b); }
    friend bool operator==(const AsmText& a, std::string_view b) { return std::string_view(a) == b; }
    friend bool operator==(const AsmText& a, const std::string& b) { return std::string_view(a) == b; }
    friend bool operator==(const AsmText& a, const char* b) { return std::string_view(a) == b; }
    friend std::ostream& operator<<(std::ostream& out, const AsmText& text) { return out << std::string_view(text); }

private:
    std::uint32_t length = 0;
    char inlineText[kInlineCapacity + 1] = {};
    std::string longText;  // the text when longer than the inline buffer
};

struct AsmToken {
    std::int32_t kind = 0;
    std::uint64_t value = 0;
    AsmText text;
    std::int32_t style = 0;

    friend bool operator==(const AsmToken&, const AsmToken&) = default;
};

// The tokens of one line. clear() keeps the slots, so a list reused from
// line to line stops allocating once it has held as many tokens (and, for
// long resolver texts, texts as long) as the new line.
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
        if (count == slotCount && text.size() > AsmText::kInlineCapacity) {
            // Growing may move the slots, and the text may lie in one of them.
            const std::string copy(text);
            AddSlot();
            return Append(kind, value, copy, style);
        }
        AsmToken& token = AppendSlot();
        token.kind = kind;
        token.value = value;
        token.style = style;
        token.text.assign(text);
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

    // Makes room for tokenCount tokens without changing the list.
    void reserve(std::size_t tokenCount) {
        while (slotCount < tokenCount) AddSlot();
    }

    // For a writer that appends a bounded number of tokens: makes room for
    // `most` more and returns the first free slot. The writer fills slots
    // from there on (setting every field) and then calls EndAppend with the
    // slot after its last, which makes them part of the list. The pointer
    // stays valid until the list grows again.
    AsmToken* BeginAppend(std::size_t most) {
        if (slotCount - count < most) reserve(count + most);
        return slots.data() + count;
    }
    void EndAppend(const AsmToken* end) { count = static_cast<std::size_t>(end - slots.data()); }

private:
    // Rare once the list has warmed up; kept out of line so that AppendSlot
    // stays small enough to inline into the formatter.
#if defined(__GNUC__)
    [[gnu::noinline]]
#endif
    void AddSlot() {
        slots.emplace_back();
        ++slotCount;
    }

    std::vector<AsmToken> slots;  // slots[0..count) are the line's tokens
    std::size_t slotCount = 0;    // slots.size(), kept to spare a division per token
    std::size_t count = 0;
};

}  // namespace vexilor

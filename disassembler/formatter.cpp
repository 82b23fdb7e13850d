// The formatter half of CDisasm: a decoded record and its address become the
// tokens of one listing line. Texts are written straight into the inline
// buffers of the list's reused slots, so a line costs no allocation once the
// list has warmed up, and no text is measured or copied twice.
#include <bit>
#include <cstring>
#include <string_view>

#include "disassembler/disasm.h"
#include "disassembler/register_names.h"
#include "disassembler/sym_finder.h"

namespace vexilor {

namespace {

// "000102..ff": two digits per byte value, so numbers are written a byte at a time.
struct DigitPairs {
    char lower[512];
    char upper[512];
    constexpr DigitPairs() : lower(), upper() {
        constexpr char kLower[] = "0123456789abcdef";
        constexpr char kUpper[] = "0123456789ABCDEF";
        for (unsigned i = 0; i < 256; ++i) {
            lower[2 * i] = kLower[i >> 4];
            lower[2 * i + 1] = kLower[i & 15];
            upper[2 * i] = kUpper[i >> 4];
            upper[2 * i + 1] = kUpper[i & 15];
        }
    }
};
constexpr DigitPairs kDigitPairs;

// Writes the 8 digits of value, leading zeros included; returns the end.
char* WriteHex8(char* out, std::uint32_t value, const char* pairs) {
    std::memcpy(out, pairs + 2 * (value >> 24), 2);
    std::memcpy(out + 2, pairs + 2 * ((value >> 16) & 0xFF), 2);
    std::memcpy(out + 4, pairs + 2 * ((value >> 8) & 0xFF), 2);
    std::memcpy(out + 6, pairs + 2 * (value & 0xFF), 2);
    return out + 8;
}

// Writes "0" and the hex digits of value: 2 for a byte, 8 for 32 bits, 16
// for 64; then the suffix char (if any), and sets the text.
template <unsigned kDigits>
void SetZeroPrefixedHex(AsmText& target, std::uint64_t value, const char* pairs, char suffix) {
    char* out = target.InlineBuffer();
    *out++ = '0';
    if constexpr (kDigits == 2) {
        std::memcpy(out, pairs + 2 * (value & 0xFF), 2);
        out += 2;
    } else if constexpr (kDigits == 8) {
        out = WriteHex8(out, static_cast<std::uint32_t>(value), pairs);
    } else {
        static_assert(kDigits == 16);
        out = WriteHex8(out, static_cast<std::uint32_t>(value >> 32), pairs);
        out = WriteHex8(out, static_cast<std::uint32_t>(value), pairs);
    }
    *out++ = suffix;
    target.SetInlineLength(static_cast<std::size_t>(out - target.InlineBuffer()));
}

// Writes a generated text into a token's inline buffer; the longest is a
// sign, "0", 17 digits and "h", well within it.
class ShortText {
public:
    explicit ShortText(AsmText& target) : text(target), data(target.InlineBuffer()) {}
    ~ShortText() { text.SetInlineLength(length); }
    ShortText(const ShortText&) = delete;
    ShortText& operator=(const ShortText&) = delete;

    void Char(char c) { data[length++] = c; }
    // value in hex, at least minDigits digits (leading zeros), minDigits <= 20.
    void Hex(std::uint64_t value, unsigned minDigits, bool upperCase = false) {
        const unsigned significant = value ? (static_cast<unsigned>(std::bit_width(value)) + 3) / 4 : 1;
        const unsigned count = significant > minDigits ? significant : minDigits;
        const char* pairs = upperCase ? kDigitPairs.upper : kDigitPairs.lower;
        char* p = data + length + count;
        unsigned left = count;
        for (; left >= 2; left -= 2, value >>= 8) {
            p -= 2;
            std::memcpy(p, pairs + 2 * (value & 0xFF), 2);
        }
        if (left) *--p = pairs[2 * (value & 15) + 1];
        length += count;
    }
    void Decimal(unsigned value) {
        char reversed[10];
        unsigned count = 0;
        do {
            reversed[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (count) data[length++] = reversed[--count];
    }

private:
    AsmText& text;
    char* data;
    unsigned length = 0;
};
static_assert(AsmText::kInlineCapacity >= 20, "the longest generated text fits inline");

// A short fixed text, NUL-padded to 8 bytes so that it is copied in one move.
struct PaddedText {
    char text[8];
    unsigned length;
};

void SetPadded(AsmText& target, const PaddedText& padded) {
    std::memcpy(target.InlineBuffer(), padded.text, 8);
    target.SetInlineLength(padded.length);
}

// How an address that is not named is printed: the digits that a value
// above 255 gets (16- and 32-bit styles print the low 32 bits).
enum class NumberStyle { k16, k32, k64 };

constexpr std::uint64_t SignExtend(std::uint64_t bits, unsigned width) {
    const std::uint64_t sign = std::uint64_t{1} << (width - 1);
    bits &= (sign << 1) - 1;
    return (bits ^ sign) - sign;
}

const PaddedText* SegmentText(std::uint8_t prefix) {
    static constexpr PaddedText kTexts[] = {{"es:", 3}, {"cs:", 3}, {"ss:", 3}, {"ds:", 3}, {"fs:", 3}, {"gs:", 3}};
    switch (prefix) {
    case 0x26: return &kTexts[0];
    case 0x2E: return &kTexts[1];
    case 0x36: return &kTexts[2];
    case 0x3E: return &kTexts[3];
    case 0x64: return &kTexts[4];
    case 0x65: return &kTexts[5];
    default: return nullptr;
    }
}

// Memory-size codes 2..5 print a keyword; every other code prints none.
const PaddedText* SizeKeyword(unsigned memorySize) {
    static constexpr PaddedText kKeywords[] = {{"byte", 4}, {"word", 4}, {"dword", 5}, {"qword", 5}};
    return memorySize >= 2 && memorySize <= 5 ? &kKeywords[memorySize - 2] : nullptr;
}

constexpr PaddedText kLock = {"lock", 4}, kRepe = {"repe", 4}, kRepne = {"repne", 5};

// The register names padded to 16 bytes with their lengths, laid out at
// compile time, so that no token measures its text and each is copied in
// two moves. Index 0 and kRegisterCount + 1 hold "ERROR!".
struct RegisterTexts {
    struct Name {
        char text[16] = {};
        std::uint32_t length = 0;
    };
    Name names[kRegisterCount + 2] = {};
    constexpr RegisterTexts() {
        for (RegisterId id = 0; id < kRegisterCount + 2; ++id) {
            const char* name = id >= 1 && id <= kRegisterCount ? kRegisterNames[id - 1] : "ERROR!";
            std::uint32_t length = 0;
            for (; name[length] != '\0'; ++length) names[id].text[length] = name[length];
            names[id].length = length;
        }
    }
};
constexpr RegisterTexts kRegisterTexts;
static_assert([] {
    for (const RegisterTexts::Name& name : kRegisterTexts.names) {
        if (name.length >= sizeof name.text) return false;
    }
    return true;
}(), "every register name is padded");

void SetRegisterText(AsmText& target, RegisterId id) {
    const RegisterTexts::Name& name = kRegisterTexts.names[id <= kRegisterCount ? id : kRegisterCount + 1];
    std::memcpy(target.InlineBuffer(), name.text, sizeof name.text);
    target.SetInlineLength(name.length);
}

// The table's mnemonics padded to 16 bytes with their lengths, by entry, so
// that the usual mnemonic is copied in two moves.
struct MnemonicTexts {
    struct Name {
        const char* source;  // the table's pointer, to tell a record that carries another text
        char text[16];
        std::uint32_t length;  // 16 or more: not padded, copied the long way
    };
    Name names[kInstructionCount];
    MnemonicTexts() : names() {
        for (std::size_t i = 0; i < kInstructionCount; ++i) {
            const char* mnemonic = kInstructionTable[i].mnemonic;
            names[i].source = mnemonic;
            names[i].length = 16;
            if (mnemonic == nullptr) continue;
            const std::size_t length = std::strlen(mnemonic);
            if (length >= sizeof names[i].text) continue;
            std::memcpy(names[i].text, mnemonic, length);
            names[i].length = static_cast<std::uint32_t>(length);
        }
    }
};

void SetMnemonicText(AsmText& target, std::uint16_t entryIndex, const char* mnemonic) {
    static const MnemonicTexts texts;  // built on first use, whatever the order of start-up
    if (entryIndex < kInstructionCount) {
        const MnemonicTexts::Name& name = texts.names[entryIndex];
        if (name.source == mnemonic && name.length < sizeof name.text) {
            std::memcpy(target.InlineBuffer(), name.text, sizeof name.text);
            target.SetInlineLength(name.length);
            return;
        }
    }
    if (mnemonic == nullptr) {
        target.SetInlineLength(0);
    } else {
        target.assign(mnemonic);
    }
}

void SetAddressColumn(AsmToken& token, std::int32_t columnMode, std::uint64_t address) {
    token.kind = kTokenAddressColumn;
    token.value = address;
    token.style = kStyleAddressColumn;
    switch (columnMode) {
    case kMode16: {
        ShortText text(token.text);
        text.Hex(address & 0xFFFFFFFFu, 5, true);
        text.Char(':');
        break;
    }
    case kMode32: SetZeroPrefixedHex<8>(token.text, address, kDigitPairs.upper, ':'); break;
    default: SetZeroPrefixedHex<16>(token.text, address, kDigitPairs.upper, ':'); break;
    }
}

// The most tokens one line can have: the address column, two prefixes, the
// mnemonic, three commas and four operands of at most ten tokens each (size
// keyword, segment, brackets, base, plus, index, star, scale, displacement).
constexpr std::size_t kMostTokensPerLine = 4 + 3 + kMaxOperands * 10;

// Builds one line into the caller's list.
class LineWriter {
public:
    // Appends to list; the tokens become the list's when the writer ends.
    LineWriter(AsmTokenList& list, CSymFinder* resolver, std::uint64_t lineAddress, const DecodedInstruction& decoded)
        : tokens(list), next(list.BeginAppend(kMostTokensPerLine)), symbols(resolver), address(lineAddress),
          record(decoded) {}
    ~LineWriter() { tokens.EndAppend(next); }
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;

    AsmToken& NewToken(std::int32_t kind, std::uint64_t value, std::int32_t style) {
        AsmToken& token = *next++;
        token.kind = kind;
        token.value = value;
        token.style = style;
        return token;
    }
    AsmText& Text(std::int32_t kind, std::uint64_t value) { return NewToken(kind, value, StyleOfKind(kind)).text; }

    void AddressColumn(std::int32_t columnMode) { SetAddressColumn(*next++, columnMode, address); }
    void Prefix(std::uint8_t prefix, const PaddedText& text) { SetPadded(Text(kTokenPrefix, prefix), text); }
    void Mnemonic() { SetMnemonicText(Text(kTokenMnemonic, record.entryIndex), record.entryIndex, record.mnemonic); }

    // Brackets, signs and punctuation: one character, whose value is its code.
    void Punctuation(std::int32_t kind, char c) {
        AsmText& text = Text(kind, static_cast<unsigned char>(c));
        text.InlineBuffer()[0] = c;
        text.SetInlineLength(1);
    }

    void Constant(std::uint64_t code, char digit) {
        AsmText& text = Text(kTokenConstant, code);
        text.InlineBuffer()[0] = digit;
        text.SetInlineLength(1);
    }

    void Number(std::uint64_t value, NumberStyle style) {
        AsmToken& token = *next++;
        token.value = value;
        if (symbols) {
            // One flag serves both questions, as the resolver may leave it alone.
            bool hasOffset = false;
            std::string& name = token.text.ResolverStorage();
            name.clear();
            symbols->GetSymbolText(name, &hasOffset, 0, value);
            if (name.empty()) {
                symbols->GetSymbolText(name, &hasOffset, SYMF_NEAREST_EXPORT | SYMF_MODULE_OFFSET, value);
            }
            if (!name.empty()) {
                token.text.AdoptResolverStorage();
                token.kind = hasOffset ? kTokenSymbolWithOffset : kTokenSymbol;
                token.style = StyleOfKind(token.kind);
                return;
            }
        }
        token.kind = kTokenNumber;
        token.style = StyleOfKind(kTokenNumber);
        if (value <= 0xFF) {
            SetZeroPrefixedHex<2>(token.text, value, kDigitPairs.lower, 'h');
            return;
        }
        switch (style) {
        case NumberStyle::k16: {
            ShortText text(token.text);
            text.Hex(value & 0xFFFFFFFFu, 5);
            text.Char('h');
            break;
        }
        case NumberStyle::k32: SetZeroPrefixedHex<8>(token.text, value, kDigitPairs.lower, 'h'); break;
        case NumberStyle::k64: SetZeroPrefixedHex<16>(token.text, value, kDigitPairs.lower, 'h'); break;
        }
    }

    void Register(std::int32_t kind, RegisterId id) { SetRegisterText(Text(kind, id), id); }

    // The segment token, when the record has a segment prefix; false for a
    // prefix byte that is no segment.
    bool Segment() {
        if (record.segmentPrefix == 0) return true;
        const PaddedText* text = SegmentText(record.segmentPrefix);
        if (text == nullptr) return false;
        SetPadded(Text(kTokenSegment, record.segmentPrefix), *text);
        return true;
    }

    void SizeKeywordToken(unsigned memorySize) {
        if (const PaddedText* keyword = SizeKeyword(memorySize)) SetPadded(Text(kTokenSizeKeyword, memorySize), *keyword);
    }

    bool Operand(const DecodedOperand& operand) {
        switch (operand.operandClass) {
        case kOperandClassRegister:
            Register(kTokenRegister, operand.payload.registerId);
            return true;
        case kOperandClassConstant:
            if (operand.payload.constant == 1) {
                Constant(1, '1');
            } else if (operand.payload.constant == 2) {
                Constant(2, '3');
            } else {
                return false;
            }
            return true;
        case kOperandClassModRM: return ModRMOperand(operand);
        case kOperandClassImmediate: return Immediate(operand);
        case kOperandClassDirectAddress: return DirectAddress(operand);
        default: return false;
        }
    }

private:
    bool ModRMOperand(const DecodedOperand& operand) {
        const MemoryOperand& memory = operand.payload.memory;
        if (memory.form == kMemoryFormRegister) {
            Register(kTokenRegister, memory.value);
            return true;
        }
        if (memory.form > kMemoryFormBaseIndex) return false;
        if (memory.form == kMemoryFormBaseIndex && memory.value > kDisplacement32) return false;
        SizeKeywordToken(operand.memorySize);
        if (!Segment()) return false;
        Punctuation(kTokenBracket, '[');
        switch (memory.form) {
        case kMemoryFormDirect16:
            Number(memory.value & 0xFFFF, NumberStyle::k16);
            break;
        case kMemoryFormDirect32:
            // With 64-bit addressing the processor sign-extends the
            // displacement; the text shows its 32 bits either way.
            Number(record.addressSize == kAddressSize64 ? SignExtend(memory.value, 32) : memory.value,
                   NumberStyle::k32);
            break;
        case kMemoryFormRipRelative: {
            // 32-bit addressing (a 67 prefix) counts from EIP and wraps at 32 bits.
            const std::uint64_t target = address + SignExtend(memory.value, 32) + record.length;
            Number(record.addressSize == kAddressSize32 ? target & 0xFFFFFFFF : target, NumberStyle::k64);
            break;
        }
        default:
            BaseIndexDisplacement(memory);
            break;
        }
        Punctuation(kTokenBracket, ']');
        return true;
    }

    void BaseIndexDisplacement(const MemoryOperand& memory) {
        if (memory.base != 0) Register(kTokenBaseRegister, memory.base);
        if (memory.index != 0 && memory.scale != 0) {
            if (memory.base != 0) Punctuation(kTokenPlus, '+');
            Register(kTokenIndexRegister, memory.index);
            if (memory.scale != 1) {
                Punctuation(kTokenStar, '*');
                ShortText scale(Text(kTokenScale, memory.scale));
                scale.Decimal(memory.scale);
            }
        }
        unsigned width;
        switch (memory.value) {
        case kDisplacement8: width = 8; break;
        case kDisplacement16: width = 16; break;
        case kDisplacement32: width = 32; break;
        default: return;  // no displacement
        }
        const std::uint64_t bits = memory.displacement & ((std::uint64_t{1} << width) - 1);
        const std::int64_t signedValue = static_cast<std::int64_t>(SignExtend(bits, width));
        ShortText text(Text(kTokenDisplacement, bits));
        text.Char(signedValue < 0 ? '-' : '+');
        text.Char('0');
        text.Hex(signedValue < 0 ? 0 - static_cast<std::uint64_t>(signedValue) : bits, 1);
        text.Char('h');
    }

    bool Immediate(const DecodedOperand& operand) {
        const std::uint64_t bits = ImmediateBits(operand);
        switch (operand.sub) {
        case 1:
        case 2:
        case 3:
        case 4: {
            static constexpr std::uint64_t kMasks[] = {0xFF, 0xFFFF, 0xFFFFFFFF, ~std::uint64_t{0}};
            const std::uint64_t value = bits & kMasks[operand.sub - 1];
            ShortText text(Text(kTokenImmediate, value));
            text.Char('0');
            text.Hex(value, 1);
            text.Char('h');
            return true;
        }
        case 5:
        case 6:
        case 7: return RelativeTarget(operand.sub, bits);
        case 8:
        case 9: {
            // The offset (2 or 4 bytes) comes first, then the selector.
            const unsigned offsetBytes = operand.sub == 8 ? 2 : 4;
            const std::uint64_t offset = bits & (offsetBytes == 2 ? 0xFFFF : 0xFFFFFFFF);
            const std::uint64_t selector = (bits >> (8 * offsetBytes)) & 0xFFFF;
            ShortText(Text(kTokenFarSelector, selector)).Hex(selector, 1);
            Punctuation(kTokenColon, ':');
            ShortText(Text(kTokenFarOffset, offset)).Hex(offset, 1);
            return true;
        }
        default: return false;
        }
    }

    // rel8, rel16, rel32: the target is counted from the end of the
    // instruction and wraps like the instruction pointer: at 64 bits in
    // 64-bit code, at the operand size in 16- and 32-bit code (16 bits for
    // 16-bit code without 66 and 32-bit code with it, else 32 bits). 16-bit
    // code counts from IP, the low 16 bits of the address.
    bool RelativeTarget(unsigned kind, std::uint64_t bits) {
        const std::uint64_t displacement = SignExtend(bits, kind == 5 ? 8 : kind == 6 ? 16 : 32);
        const bool operandSizePrefix = record.operandSizePrefix != 0;
        switch (record.mode) {
        case kMode64:
            Number(address + record.length + displacement, NumberStyle::k64);
            return true;
        case kMode32:
            Number((address + record.length + displacement) & (operandSizePrefix ? 0xFFFF : 0xFFFFFFFF),
                   NumberStyle::k32);
            return true;
        case kMode16:
            Number(((address & 0xFFFF) + record.length + displacement) & (operandSizePrefix ? 0xFFFFFFFF : 0xFFFF),
                   NumberStyle::k16);
            return true;
        default: return false;
        }
    }

    bool DirectAddress(const DecodedOperand& operand) {
        const unsigned kind = operand.sub;
        if (kind > 9) return false;
        SizeKeywordToken(kind == 9 ? 5 : 2 + kind % 3);
        if (!Segment()) return false;
        Punctuation(kTokenBracket, '[');
        const std::uint64_t value = operand.payload.address;
        if (kind <= 2) {
            Number(value & 0xFFFF, NumberStyle::k16);
        } else if (kind <= 5) {
            Number(value & 0xFFFFFFFFu, NumberStyle::k32);
        } else {
            Number(value, NumberStyle::k64);
        }
        Punctuation(kTokenBracket, ']');
        return true;
    }

    AsmTokenList& tokens;
    AsmToken* next;  // the next free slot
    CSymFinder* symbols;
    std::uint64_t address;
    const DecodedInstruction& record;
};

}  // namespace

int CDisasm::FormatInstruction(AsmTokenList& tokens, std::uint64_t address, const DecodedInstruction& record) const {
    if (record.operandCount > kMaxOperands) return kFormatBadRecord;
    LineWriter writer(tokens, symbols, address, record);
    writer.AddressColumn(addressColumnMode);
    if ((record.flags & LockPrintable) && record.lockPrefix == 0xF0) writer.Prefix(0xF0, kLock);
    if ((record.flags & RepPrintable) && record.repeatPrefix != 0) {
        writer.Prefix(record.repeatPrefix, record.repeatPrefix == 0xF3 ? kRepe : kRepne);
    }
    writer.Mnemonic();
    for (unsigned i = 0; i < record.operandCount; ++i) {
        if (i > 0) writer.Punctuation(kTokenComma, ',');
        if (!writer.Operand(record.operands[i])) return kFormatBadOperand;
    }
    return 0;
}

void CDisasm::FormatUndecodable(AsmTokenList& tokens, std::uint64_t address) const {
    tokens.clear();
    SetAddressColumn(tokens.AppendSlot(), addressColumnMode, address);
    tokens.Append(kTokenMnemonic, 0, "???", kStyleUndecodable);
}

}  // namespace vexilor

// The formatter half of CDisasm: a decoded record and its address become the
// tokens of one listing line. Texts are built in small stack buffers and
// copied into the list's reused slots, so a line costs no allocation once the
// list has warmed up.
#include <bit>
#include <cstring>
#include <string_view>

#include "disassembler/disasm.h"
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

// Room for the longest generated text: a sign, "0", 17 digits and "h".
class ShortText {
public:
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
    std::string_view View() const { return {data, length}; }

private:
    char data[32];
    unsigned length = 0;
};

// How an address that is not named is printed: the digits that a value
// above 255 gets (16- and 32-bit styles print the low 32 bits).
enum class NumberStyle { k16, k32, k64 };

constexpr std::uint64_t SignExtend(std::uint64_t bits, unsigned width) {
    const std::uint64_t sign = std::uint64_t{1} << (width - 1);
    bits &= (sign << 1) - 1;
    return (bits ^ sign) - sign;
}

const char* SegmentText(std::uint8_t prefix) {
    switch (prefix) {
    case 0x26: return "es:";
    case 0x2E: return "cs:";
    case 0x36: return "ss:";
    case 0x3E: return "ds:";
    case 0x64: return "fs:";
    case 0x65: return "gs:";
    default: return nullptr;
    }
}

// Memory-size codes 2..5 print a keyword; every other code prints none.
const char* SizeKeyword(unsigned memorySize) {
    switch (memorySize) {
    case 2: return "byte";
    case 3: return "word";
    case 4: return "dword";
    case 5: return "qword";
    default: return nullptr;
    }
}

// The register names with their lengths, so that no token measures its text.
struct RegisterTexts {
    std::string_view names[kRegisterCount + 2];  // 0 and kRegisterCount + 1 are "ERROR!"
    RegisterTexts() {
        for (RegisterId id = 0; id < kRegisterCount + 2; ++id) names[id] = RegisterName(id);
    }
};
std::string_view RegisterText(RegisterId id) {
    static const RegisterTexts texts;  // built on first use, whatever the order of start-up
    return texts.names[id <= kRegisterCount ? id : kRegisterCount + 1];
}

// Builds one line into the caller's list.
class LineWriter {
public:
    LineWriter(AsmTokenList& list, CSymFinder* resolver, std::uint64_t lineAddress, const DecodedInstruction& decoded)
        : tokens(list), symbols(resolver), address(lineAddress), record(decoded) {}

    void Text(std::int32_t kind, std::uint64_t value, std::string_view text) { tokens.Append(kind, value, text); }

    // Brackets, signs and punctuation: one character, whose value is its code.
    void Punctuation(std::int32_t kind, char c) {
        AsmToken& token = tokens.AppendSlot();
        token.kind = kind;
        token.value = static_cast<unsigned char>(c);
        token.style = StyleOfKind(kind);
        if (token.text.empty()) {
            token.text.assign(1, c);
        } else {
            token.text[0] = c;
            token.text.erase(1);
        }
    }

    void Number(std::uint64_t value, NumberStyle style) {
        AsmToken& token = tokens.AppendSlot();
        token.value = value;
        if (symbols) {
            // One flag serves both questions, as the resolver may leave it alone.
            bool hasOffset = false;
            token.text.clear();
            symbols->GetSymbolText(token.text, &hasOffset, 0, value);
            if (token.text.empty()) {
                symbols->GetSymbolText(token.text, &hasOffset, SYMF_NEAREST_EXPORT | SYMF_MODULE_OFFSET, value);
            }
            if (!token.text.empty()) {
                token.kind = hasOffset ? kTokenSymbolWithOffset : kTokenSymbol;
                token.style = StyleOfKind(token.kind);
                return;
            }
        }
        ShortText text;
        if (value <= 0xFF) {
            text.Hex(value, 3);
        } else {
            switch (style) {
            case NumberStyle::k16: text.Hex(value & 0xFFFFFFFFu, 5); break;
            case NumberStyle::k32: text.Hex(value & 0xFFFFFFFFu, 9); break;
            case NumberStyle::k64: text.Hex(value, 17); break;
            }
        }
        text.Char('h');
        token.kind = kTokenNumber;
        token.style = StyleOfKind(kTokenNumber);
        AsmTokenList::AssignText(token.text, text.View());
    }

    void Register(std::int32_t kind, RegisterId id) { Text(kind, id, RegisterText(id)); }

    // The segment token, when the record has a segment prefix; false for a
    // prefix byte that is no segment.
    bool Segment() {
        if (record.segmentPrefix == 0) return true;
        const char* text = SegmentText(record.segmentPrefix);
        if (text == nullptr) return false;
        Text(kTokenSegment, record.segmentPrefix, text);
        return true;
    }

    void SizeKeywordToken(unsigned memorySize) {
        if (const char* keyword = SizeKeyword(memorySize)) Text(kTokenSizeKeyword, memorySize, keyword);
    }

    bool Operand(const DecodedOperand& operand) {
        switch (operand.operandClass) {
        case kOperandClassRegister:
            Register(kTokenRegister, operand.payload.registerId);
            return true;
        case kOperandClassConstant:
            if (operand.payload.constant == 1) {
                Text(kTokenConstant, 1, "1");
            } else if (operand.payload.constant == 2) {
                Text(kTokenConstant, 2, "3");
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
                ShortText scale;
                scale.Decimal(memory.scale);
                Text(kTokenScale, memory.scale, scale.View());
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
        ShortText text;
        text.Char(signedValue < 0 ? '-' : '+');
        text.Char('0');
        text.Hex(signedValue < 0 ? 0 - static_cast<std::uint64_t>(signedValue) : bits, 1);
        text.Char('h');
        Text(kTokenDisplacement, bits, text.View());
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
            ShortText text;
            text.Char('0');
            text.Hex(value, 1);
            text.Char('h');
            Text(kTokenImmediate, value, text.View());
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
            ShortText selectorText, offsetText;
            selectorText.Hex(selector, 1);
            offsetText.Hex(offset, 1);
            Text(kTokenFarSelector, selector, selectorText.View());
            Punctuation(kTokenColon, ':');
            Text(kTokenFarOffset, offset, offsetText.View());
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
    CSymFinder* symbols;
    std::uint64_t address;
    const DecodedInstruction& record;
};

void AppendAddressColumn(AsmTokenList& tokens, std::int32_t columnMode, std::uint64_t address) {
    ShortText text;
    switch (columnMode) {
    case kMode16: text.Hex(address & 0xFFFFFFFFu, 5, true); break;
    case kMode32: text.Hex(address & 0xFFFFFFFFu, 9, true); break;
    default: text.Hex(address, 17, true); break;
    }
    text.Char(':');
    tokens.Append(kTokenAddressColumn, address, text.View(), kStyleAddressColumn);
}

}  // namespace

int CDisasm::FormatInstruction(AsmTokenList& tokens, std::uint64_t address, const DecodedInstruction& record) const {
    if (record.operandCount > kMaxOperands) return kFormatBadRecord;
    AppendAddressColumn(tokens, addressColumnMode, address);
    if ((record.flags & LockPrintable) && record.lockPrefix == 0xF0) tokens.Append(kTokenPrefix, 0xF0, "lock");
    if ((record.flags & RepPrintable) && record.repeatPrefix != 0) {
        tokens.Append(kTokenPrefix, record.repeatPrefix, record.repeatPrefix == 0xF3 ? "repe" : "repne");
    }
    tokens.Append(kTokenMnemonic, record.entryIndex, record.mnemonic ? record.mnemonic : "");
    LineWriter writer(tokens, symbols, address, record);
    for (unsigned i = 0; i < record.operandCount; ++i) {
        if (i > 0) writer.Punctuation(kTokenComma, ',');
        if (!writer.Operand(record.operands[i])) return kFormatBadOperand;
    }
    return 0;
}

void CDisasm::FormatUndecodable(AsmTokenList& tokens, std::uint64_t address) const {
    tokens.clear();
    AppendAddressColumn(tokens, addressColumnMode, address);
    tokens.Append(kTokenMnemonic, 0, "???", kStyleUndecodable);
}

}  // namespace vexilor

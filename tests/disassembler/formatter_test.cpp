#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "disassembler/disasm.h"
#include "disassembler/line_text.h"
#include "disassembler/operand_decoder.h"
#include "disassembler/sym_finder.h"

namespace vexilor {
namespace {

using Bytes = std::vector<std::uint8_t>;

// This address lies above 32 bits, so any cut to 32 bits shows in the expected text.
constexpr std::uint64_t kAddress64 = 0x7FF6A0001000;
constexpr std::uint64_t kAddress32 = 0x401000;

// Answers from a map keyed by flags and address, and records every call.
class FakeSymFinder final : public CSymFinder {
public:
    // One scripted reply. setsHasOffset false shows whether the formatter reuses a flag left over
    // from an earlier question.
    struct Answer {
        std::string text;
        bool hasOffset = false;
        bool setsHasOffset = true;  // false: leaves *hasOffset as it was
    };
    // The defaulted == lets whole call lists be compared at once.
    struct Call {
        std::uint32_t flags;
        std::uint64_t address;
        bool operator==(const Call&) const = default;
    };

    // A later Add for the same flags and address replaces the earlier answer.
    void Add(std::uint32_t flags, std::uint64_t address, Answer answer) { answers[{flags, address}] = answer; }

    // Each question is logged before it is looked up, so unanswered ones still count. With no
    // answer the text is cleared and *hasOffset is left untouched.
    void GetSymbolText(std::string& text, bool* hasOffset, std::uint32_t flags, std::uint64_t address) override {
        calls.push_back({flags, address});
        // Sticky: it turns false at the first call that passes no hasOffset pointer and stays
        // false.
        hasOffsetGiven = hasOffsetGiven && hasOffset != nullptr;
        auto it = answers.find({flags, address});
        if (it == answers.end()) {
            text.clear();
            return;
        }
        text = it->second.text;
        if (hasOffset && it->second.setsHasOffset) *hasOffset = it->second.hasOffset;
    }
    // Any call fails the test, so the formatter is expected to ask only for narrow text.
    void GetSymbolTextW(std::u16string& text, bool*, std::uint32_t, std::uint64_t) override {
        ADD_FAILURE() << "the formatter asked for wide text";
        text.clear();
    }

    std::vector<Call> calls;
    bool hasOffsetGiven = true;

private:
    // A question with other flags or another address gets no answer.
    std::map<std::pair<std::uint32_t, std::uint64_t>, Answer> answers;
};

// Produces the decimal token kinds separated by spaces, for example "1 3 12" for a call line.
std::string Kinds(const AsmTokenList& tokens) {
    std::string text;
    for (const AsmToken& token : tokens) {
        if (!text.empty()) text += ' ';
        text += std::to_string(token.kind);
    }
    return text;
}

// Lowercase two-digit hex with a space after every byte; used only in failure messages.
std::string HexText(const Bytes& bytes) {
    std::ostringstream text;
    text << std::hex;
    for (std::uint8_t byte : bytes) text << (byte < 16 ? "0" : "") << unsigned(byte) << ' ';
    return text.str();
}

// Each engine is built once on first use. FormatInstruction is called on them through a const
// reference, so these engines never carry a resolver.
const CDisasm& Engine(int mode) {
    static const CDisasm engine16(kMode16);
    static const CDisasm engine32(kMode32);
    static const CDisasm engine64(kMode64);
    // Any mode other than kMode16 and kMode32 selects the 64-bit engine.
    return mode == kMode16 ? engine16 : mode == kMode32 ? engine32 : engine64;
}

// Reports a failure when decoding fails or leaves bytes unconsumed, so each case is exactly one
// instruction; the record is returned either way.
DecodedInstruction Decoded(int mode, const Bytes& bytes) {
    DecodedInstruction record{};
    // Every record here carries kDecodedInstructionSize in size before it is decoded or formatted.
    record.size = kDecodedInstructionSize;
    EXPECT_EQ(Engine(mode).Decode(bytes.data(), static_cast<std::uint32_t>(bytes.size()), record), kDecodeOk)
        << HexText(bytes);
    EXPECT_EQ(record.length, bytes.size()) << HexText(bytes);
    return record;
}

// Decodes and formats like the listing: an engine of the mode with the
// address column of the mode, optionally with a resolver.
struct Formatted {
    int result = 0;
    AsmTokenList tokens;
    std::string line;
};

// These engines are separate from Engine()'s const ones, because symbols is set on them per call.
Formatted Format(int mode, std::uint64_t address, const Bytes& bytes, CSymFinder* symbols = nullptr) {
    static CDisasm engine16(kMode16), engine32(kMode32), engine64(kMode64);
    CDisasm& engine = mode == kMode16 ? engine16 : mode == kMode32 ? engine32 : engine64;
    engine.symbols = symbols;
    Formatted formatted;
    DecodedInstruction record{};
    record.size = kDecodedInstructionSize;
    if (engine.Decode(bytes.data(), static_cast<std::uint32_t>(bytes.size()), record) == kDecodeOk) {
        formatted.result = engine.FormatInstruction(formatted.tokens, address, record);
    } else {
        engine.FormatUndecodable(formatted.tokens, address);
    }
    formatted.line = LineText(formatted.tokens);
    // Reset before returning, so a later call never reaches a FakeSymFinder that has gone out of
    // scope.
    engine.symbols = nullptr;
    return formatted;
}

// A record built by hand, for the paths that Decode never takes.
DecodedInstruction HandRecord(int mode, std::uint8_t length, std::vector<DecodedOperand> operands) {
    // Zero-initialised, then filled with just enough: mnemonic TEST (LineText prints it
    // lowercase), entry index 7 (the mnemonic token carries it as its value) and an address size
    // that matches the mode.
    DecodedInstruction record{};
    record.size = kDecodedInstructionSize;
    record.mode = mode;
    record.length = length;
    record.mnemonic = "TEST";
    record.entryIndex = 7;
    record.addressSize = mode == kMode16 ? kAddressSize16 : mode == kMode32 ? kAddressSize32 : kAddressSize64;
    // operandCount keeps the full list length even when operands past kMaxOperands are not copied.
    record.operandCount = static_cast<std::uint8_t>(operands.size());
    for (std::size_t i = 0; i < operands.size() && i < kMaxOperands; ++i) record.operands[i] = operands[i];
    return record;
}

// The 8 payload bytes are written least significant first; the kind decides how many of them the
// formatter reads.
DecodedOperand Immediate(std::uint16_t kind, std::uint64_t bits) {
    DecodedOperand operand{};
    operand.operandClass = kOperandClassImmediate;
    operand.sub = kind;
    for (unsigned i = 0; i < 8; ++i) operand.payload.bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    return operand;
}

// The kind picks the address width and the size keyword, as
// DirectAddressesTakeTheirWidthAndKeyword shows.
DecodedOperand DirectAddress(std::uint16_t kind, std::uint64_t address) {
    DecodedOperand operand{};
    operand.operandClass = kOperandClassDirectAddress;
    operand.sub = kind;
    operand.payload.address = address;
    return operand;
}

// memorySize is the size code: 2..5 print byte, word, dword and qword, and any other code prints
// no keyword.
DecodedOperand Memory(MemoryOperand memory, std::uint8_t memorySize = 0) {
    DecodedOperand operand{};
    operand.operandClass = kOperandClassModRM;
    operand.memorySize = memorySize;
    operand.payload.memory = memory;
    return operand;
}

DecodedOperand Register(RegisterId id) {
    DecodedOperand operand{};
    operand.operandClass = kOperandClassRegister;
    operand.payload.registerId = id;
    return operand;
}

// Formats a hand-made record; the line without the address column.
std::string FormatRecord(const DecodedInstruction& record, std::uint64_t address, int* result = nullptr,
                         CSymFinder* symbols = nullptr, AsmTokenList* out = nullptr) {
    // The formatter needs no instruction table.
    CDisasm engine(record.mode >= kMode16 && record.mode <= kMode64 ? record.mode : kMode64,
                   std::span<const InstructionEntry>());
    // A record mode outside kMode16..kMode64 still gets a 64-bit engine, while the record keeps
    // its own mode.
    engine.symbols = symbols;
    AsmTokenList tokens;
    const int code = engine.FormatInstruction(tokens, address, record);
    if (result) *result = code;
    if (out) *out = tokens;
    // With the column omitted, expected strings start at the prefix or the mnemonic.
    return LineText(tokens, AddressColumn::kOmitted);
}

// ---------------------------------------------------------------------------
// The lines of the listing for bytes that matter, as the listing draws them.

TEST(FormatterTest, ListingLinesOfTheEdgeCases) {
    // Each case goes through Decode and the mode's engine with the address column shown; kinds
    // lists every token's kind in order.
    struct Case {
        int mode;
        std::uint64_t address;
        Bytes bytes;
        const char* line;
        const char* kinds;  // every token's kind, or null
    };
    const std::vector<Case> cases = {
        {7, kAddress64, {0x48, 0x8B, 0x05, 0x10, 0, 0, 0}, "000007FF6A0001000:    mov rax, qword [000007ff6a0001017h]",
         "1 3 5 4 7 9 12 9"},
        {7, kAddress64, {0xE8, 0x00, 0x10, 0, 0}, "000007FF6A0001000:    call 000007ff6a0002005h", "1 3 12"},
        {7, kAddress64, {0xF0, 0x01, 0x08}, "000007FF6A0001000:    lock add dword [rax], ecx", "1 2 3 7 9 15 9 4 5"},
        {7, kAddress64, {0xF0, 0x90}, "000007FF6A0001000:    nop", "1 3"},
        {7, kAddress64, {0x66, 0x0F, 0x58, 0x44, 0x24, 0x10}, "000007FF6A0001000:    addpd xmm0, [rsp+010h]",
         "1 3 5 4 9 15 18 9"},
        {7, kAddress64, {0xF3, 0xA4}, "000007FF6A0001000:    repe movsb", "1 2 3"},
        {7, kAddress64, {0xF2, 0xF3, 0xA6}, "000007FF6A0001000:    repe cmpsb", "1 2 3"},
        {6, kAddress32, {0x8B, 0x84, 0x8B, 0x00, 0x01, 0, 0}, "000401000:    mov eax, dword [ebx+ecx*4+0100h]",
         "1 3 5 4 7 9 15 13 16 14 17 18 9"},
        {6, kAddress32, {0x64, 0xA1, 0x30, 0, 0, 0}, "000401000:    mov eax, dword fs:[030h]", "1 3 5 4 7 8 9 12 9"},
        {7, kAddress64, {0x8B, 0x45, 0xF8}, "000007FF6A0001000:    mov eax, dword [rbp-08h]", "1 3 5 4 7 9 15 18 9"},
        {7, kAddress64, {0x8B, 0x04, 0x8D, 0, 0, 0, 0}, "000007FF6A0001000:    mov eax, dword [rcx*4+00h]",
         "1 3 5 4 7 9 16 14 17 18 9"},
        {7, kAddress64, {0x0F, 0x1F, 0x44, 0x00, 0x00}, "000007FF6A0001000:    nop dword [rax+rax+00h]",
         "1 3 7 9 15 13 16 18 9"},
        {6, kAddress32, {0x9A, 0x78, 0x56, 0x34, 0x12, 0x34, 0x12}, "000401000:    call 1234:12345678", "1 3 20 21 22"},
        {7, kAddress64, {0xC8, 0x10, 0x00, 0x01}, "000007FF6A0001000:    enter 010h, 01h", "1 3 19 4 19"},
        {7, kAddress64, {0xCC}, "000007FF6A0001000:    int 3", "1 3 6"},
        {7, kAddress64, {0xD1, 0xE0}, "000007FF6A0001000:    sal eax, 1", "1 3 5 4 6"},
        {7, kAddress64, {0x83, 0xC4, 0xF8}, "000007FF6A0001000:    add esp, 0f8h", "1 3 5 4 19"},
        {7, kAddress64, {0x65, 0x48, 0x8B, 0x04, 0x25, 0x30, 0, 0, 0}, "000007FF6A0001000:    mov rax, qword gs:[030h]",
         "1 3 5 4 7 8 9 12 9"},
        {7, kAddress64, {0x48, 0xA1, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11},
         "000007FF6A0001000:    mov rax, qword [01122334455667788h]", "1 3 5 4 7 9 12 9"},
        {7, kAddress64, {0xDD, 0x45, 0x08}, "000007FF6A0001000:    fld [rbp+08h]", "1 3 9 15 18 9"},
        {7, kAddress64, {0xD8, 0xC1}, "000007FF6A0001000:    fadd st0, st1", "1 3 5 4 5"},
        {6, kAddress32, {0xEB, 0x10}, "000401000:    jmp 000401012h", "1 3 12"},
        {6, 0xFFFFFFF0, {0xE8, 0x00, 0x01, 0, 0}, "0FFFFFFF0:    call 0f5h", "1 3 12"},
        {7, kAddress64, {0xFE, 0xF8}, "000007FF6A0001000:    ???", "1 3"},
        {5, 0x1000, {0x90}, "01000:    nop", "1 3"},
        {5, 0x1000, {0x8B, 0x46, 0xFE}, "01000:    mov ax, word [bp-02h]", "1 3 5 4 7 9 15 18 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + ": " + HexText(c.bytes));
        const Formatted f = Format(c.mode, c.address, c.bytes);
        // Also 0 for the undecodable case, since Format does not set result on that path.
        EXPECT_EQ(f.result, 0);
        EXPECT_EQ(f.line, c.line);
        if (c.kinds) {
            EXPECT_EQ(Kinds(f.tokens), c.kinds);
        }
    }
}

TEST(FormatterTest, TokenValuesAndStylesOfALine) {
    // Tokens compare as {kind, value, text, style}. The comma and bracket values are their ASCII
    // codes 44, 91 and 93, the mnemonic value is the entry index, and the keyword value is size
    // code 4. The displacement keeps the raw byte F8 as its value while its text is the signed
    // -08h.
    const Formatted f = Format(7, kAddress64, {0x8B, 0x45, 0xF8});
    ASSERT_EQ(f.tokens.size(), 9u);
    const DecodedInstruction record = Decoded(7, {0x8B, 0x45, 0xF8});
    const std::vector<AsmToken> expected = {
        {kTokenAddressColumn, kAddress64, "000007FF6A0001000:", 1},
        {kTokenMnemonic, record.entryIndex, "MOV", 3},
        {kTokenRegister, kRegEax, "eax", 6},
        {kTokenComma, 44, ",", 5},
        {kTokenSizeKeyword, 4, "dword", 8},
        {kTokenBracket, 91, "[", 10},
        {kTokenBaseRegister, kRegRbp, "rbp", 16},
        {kTokenDisplacement, 0xF8, "-08h", 19},
        {kTokenBracket, 93, "]", 10},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(f.tokens[i], expected[i]) << "token " << i;
}

TEST(FormatterTest, PrefixSegmentScaleAndFarTokenValues) {
    const Formatted lock = Format(7, kAddress64, {0xF0, 0x01, 0x08});
    // Prefix tokens carry the prefix byte itself as their value.
    EXPECT_EQ(lock.tokens[1], (AsmToken{kTokenPrefix, 0xF0, "lock", 2}));
    const Formatted repne = Format(7, kAddress64, {0xF2, 0xA6});
    EXPECT_EQ(repne.line, "000007FF6A0001000:    repne cmpsb");
    EXPECT_EQ(repne.tokens[1], (AsmToken{kTokenPrefix, 0xF2, "repne", 2}));
    const Formatted repe = Format(7, kAddress64, {0xF3, 0xAB});
    EXPECT_EQ(repe.tokens[1], (AsmToken{kTokenPrefix, 0xF3, "repe", 2}));
    EXPECT_EQ(repe.line, "000007FF6A0001000:    repe stosd");

    const Formatted segment = Format(6, kAddress32, {0x64, 0xA1, 0x30, 0, 0, 0});
    // The segment token carries the override byte 64; the address 0x30 prints as a small number.
    EXPECT_EQ(segment.tokens[5], (AsmToken{kTokenSegment, 0x64, "fs:", 9}));
    EXPECT_EQ(segment.tokens[7], (AsmToken{kTokenNumber, 0x30, "030h", 13}));

    const Formatted sib = Format(6, kAddress32, {0x8B, 0x84, 0x8B, 0x00, 0x01, 0, 0});
    EXPECT_EQ(sib.tokens[7], (AsmToken{kTokenPlus, 43, "+", 14}));
    EXPECT_EQ(sib.tokens[8], (AsmToken{kTokenIndexRegister, kRegEcx, "ecx", 17}));
    EXPECT_EQ(sib.tokens[9], (AsmToken{kTokenStar, 42, "*", 15}));
    EXPECT_EQ(sib.tokens[10], (AsmToken{kTokenScale, 4, "4", 18}));
    // The displacement token holds the raw value 0x100 and a signed text.
    EXPECT_EQ(sib.tokens[11], (AsmToken{kTokenDisplacement, 0x100, "+0100h", 19}));

    const Formatted far = Format(6, kAddress32, {0x9A, 0x78, 0x56, 0x34, 0x12, 0x34, 0x12});
    // Selector and offset print as bare hex, with no h suffix and no leading zero.
    EXPECT_EQ(far.tokens[2], (AsmToken{kTokenFarSelector, 0x1234, "1234", 21}));
    EXPECT_EQ(far.tokens[3], (AsmToken{kTokenColon, 58, ":", 22}));
    EXPECT_EQ(far.tokens[4], (AsmToken{kTokenFarOffset, 0x12345678, "12345678", 23}));

    const Formatted constant = Format(7, kAddress64, {0xCC});
    // Constant code 2 prints 3 (int 3) and code 1 prints 1 (shift by one); codes 0 and 3 are
    // refused in the malformed-operands test.
    EXPECT_EQ(constant.tokens[2], (AsmToken{kTokenConstant, 2, "3", 7}));
    const Formatted one = Format(7, kAddress64, {0xD1, 0xE0});
    EXPECT_EQ(one.tokens[4], (AsmToken{kTokenConstant, 1, "1", 7}));
}

TEST(FormatterTest, LockAndRepeatShowOnlyWhereTheEntryAllowsThem) {
    // F0 on NOP and F3 on RET are decoded but not printable.
    EXPECT_EQ(Format(7, kAddress64, {0xF0, 0x90}).line, "000007FF6A0001000:    nop");
    EXPECT_EQ(Format(7, kAddress64, {0xF3, 0xC3}).line, "000007FF6A0001000:    ret");
    // The flags decide, not the instruction: a hand-made record with both.
    DecodedInstruction record = HandRecord(7, 2, {});
    record.lockPrefix = 0xF0;
    record.repeatPrefix = 0xF2;
    // Both prefix bytes are present but neither printable flag is set, so nothing is printed.
    EXPECT_EQ(FormatRecord(record, 0), "test");
    record.flags = LockPrintable | RepPrintable;
    EXPECT_EQ(FormatRecord(record, 0), "lock repne test");
    record.repeatPrefix = 0x55;  // anything but F3 reads "repne"
    EXPECT_EQ(FormatRecord(record, 0), "lock repne test");
    record.lockPrefix = 0x3E;  // only F0 is a lock
    record.repeatPrefix = 0xF3;
    EXPECT_EQ(FormatRecord(record, 0), "repe test");
}

TEST(FormatterTest, RegisterZeroAndUnknownRegistersPrintError) {
    // The reg field of F8 is 7, which names no segment register; its token gets id 0 and the text
    // ERROR!, and the result is still 0.
    const Formatted f = Format(6, kAddress32, {0x8E, 0xF8});
    EXPECT_EQ(f.result, 0);
    EXPECT_EQ(f.line, "000401000:    mov ERROR!, ax");
    EXPECT_EQ(f.tokens[2], (AsmToken{kTokenRegister, 0, "ERROR!", 6}));
    int result = -1;
    // An id of 163 prints ERROR! as well, without making the formatter return an error.
    EXPECT_EQ(FormatRecord(HandRecord(7, 1, {Register(163), Register(kRegisterCount)}), 0, &result), "test ERROR!, gs");
    EXPECT_EQ(result, 0);
}

// ---------------------------------------------------------------------------
// Resolver: exact names, names with offsets, and the order of the questions.

TEST(FormatterTest, ResolverNamesTargetsAndIsAskedWithFlagsZeroThenThree) {
    // The target is the line address plus the 7-byte instruction plus the disp32 0x10.
    constexpr std::uint64_t kNtdllLine = 0x7FFA12341000;
    constexpr std::uint64_t kNtdllTarget = kNtdllLine + 7 + 0x10;
    {
        FakeSymFinder symbols;
        // Only the flags-3 question is answered, so the formatter asks twice; hasOffset true makes
        // the token a symbol with offset.
        symbols.Add(3, kNtdllTarget, {"ntdll.dll+01017h", true});
        const Formatted f = Format(7, kNtdllLine, {0x48, 0x8B, 0x05, 0x10, 0, 0, 0}, &symbols);
        EXPECT_EQ(f.line, "000007FFA12341000:    mov rax, qword [ntdll.dll+01017h]");
        EXPECT_EQ(f.tokens[6], (AsmToken{kTokenSymbolWithOffset, kNtdllTarget, "ntdll.dll+01017h", 12}));
        EXPECT_EQ(symbols.calls,
                  (std::vector<FakeSymFinder::Call>{{0, kNtdllTarget}, {SYMF_NEAREST_EXPORT | SYMF_MODULE_OFFSET, kNtdllTarget}}));
        // Every call passed a hasOffset pointer.
        EXPECT_TRUE(symbols.hasOffsetGiven);
    }
    {
        FakeSymFinder symbols;
        // An answer at flags 0 without an offset means one question and a plain symbol token.
        symbols.Add(0, 0x7FF6A0002005, {"kernel32.dll!Sleep", false});
        const Formatted f = Format(7, kAddress64, {0xE8, 0x00, 0x10, 0, 0}, &symbols);
        EXPECT_EQ(f.line, "000007FF6A0001000:    call kernel32.dll!Sleep");
        EXPECT_EQ(f.tokens[2], (AsmToken{kTokenSymbol, 0x7FF6A0002005, "kernel32.dll!Sleep", 11}));
        EXPECT_EQ(symbols.calls, (std::vector<FakeSymFinder::Call>{{0, 0x7FF6A0002005}}));
    }
    {
        // Nothing known: both questions, then the number.
        FakeSymFinder symbols;
        // jmp rel8 reaches 0x401000 + 2 + 0x10 = 0x401012, and both questions are about that
        // address.
        const Formatted f = Format(6, kAddress32, {0xEB, 0x10}, &symbols);
        EXPECT_EQ(f.line, "000401000:    jmp 000401012h");
        EXPECT_EQ(f.tokens[2].kind, kTokenNumber);
        EXPECT_EQ(symbols.calls, (std::vector<FakeSymFinder::Call>{{0, 0x401012}, {3, 0x401012}}));
    }
}

TEST(FormatterTest, NumberRule) {
    struct Case {
        const char* name;
        std::uint16_t directKind;  // picks the style: 0..2 16-bit, 3..5 32-bit, 6..9 64-bit
        std::uint64_t value;
        std::vector<std::pair<std::uint32_t, FakeSymFinder::Answer>> answers;  // by flags
        bool withResolver;
        std::int32_t kind;
        const char* text;
        std::size_t calls;
    };
    // Values up to 0xFF are zero-padded to three digits in every style. Larger ones are
    // zero-padded to 5, 9 or 17 digits for the 16-, 32- and 64-bit styles, so 0xFFFF gives 0ffffh.
    const std::vector<Case> cases = {
        {"small values have three digits, any style", 0, 0x30, {}, false, kTokenNumber, "030h", 0},
        {"zero", 3, 0, {}, false, kTokenNumber, "000h", 0},
        {"255 is still small", 9, 0xFF, {}, false, kTokenNumber, "0ffh", 0},
        {"16-bit style: five digits", 1, 0x100, {}, false, kTokenNumber, "00100h", 0},
        {"16-bit style, largest", 2, 0xFFFF, {}, false, kTokenNumber, "0ffffh", 0},
        {"32-bit style: nine digits", 4, 0x100, {}, false, kTokenNumber, "000000100h", 0},
        {"32-bit style", 5, 0x401012, {}, false, kTokenNumber, "000401012h", 0},
        {"32-bit style, largest", 3, 0xFFFFFFFF, {}, false, kTokenNumber, "0ffffffffh", 0},
        {"64-bit style: seventeen digits", 6, 0x100, {}, false, kTokenNumber, "00000000000000100h", 0},
        {"64-bit style", 9, 0x7FF6A0002005, {}, false, kTokenNumber, "000007ff6a0002005h", 0},
        {"64-bit style, largest", 7, ~std::uint64_t{0}, {}, false, kTokenNumber, "0ffffffffffffffffh", 0},
        {"exact name at the first question", 9, 0x5000, {{0, {"mod!Exact", false}}}, true, kTokenSymbol, "mod!Exact", 1},
        {"name with offset at the first question", 9, 0x5000, {{0, {"mod!F+010h", true}}}, true,
         kTokenSymbolWithOffset, "mod!F+010h", 1},
        {"the second question", 9, 0x5000, {{3, {"mod+05000h", true}}}, true, kTokenSymbolWithOffset, "mod+05000h", 2},
        {"the second answer without offset", 9, 0x5000, {{3, {"mod!G", false}}}, true, kTokenSymbol, "mod!G", 2},
        {"one hasOffset for both questions", 9, 0x5000,
         {{0, {"", true}}, {3, {"mod!H", false, /*setsHasOffset=*/false}}}, true, kTokenSymbolWithOffset, "mod!H", 2},
        {"no name at all", 9, 0x5000, {}, true, kTokenNumber, "00000000000005000h", 2},
        {"small values are offered too", 0, 0x10, {{0, {"tiny", false}}}, true, kTokenSymbol, "tiny", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSymFinder symbols;
        // Every answer is keyed at the case's value, so only the flags differ. In "one hasOffset
        // for both questions" the flags-0 reply has empty text and sets hasOffset true, so the
        // formatter asks again. The flags-3 reply leaves the flag alone, so the true from the
        // first question makes mod!H a symbol with offset.
        for (const auto& [flags, answer] : c.answers) symbols.Add(flags, c.value, answer);
        AsmTokenList tokens;
        int result = -1;
        FormatRecord(HandRecord(7, 9, {DirectAddress(c.directKind, c.value)}), 0, &result,
                     c.withResolver ? &symbols : nullptr, &tokens);
        EXPECT_EQ(result, 0);
        ASSERT_EQ(tokens.size(), 6u);  // address, mnemonic, keyword, [, number, ]
        EXPECT_EQ(tokens[4].kind, c.kind);
        // Number, symbol and symbol-with-offset tokens each take style kind + 1.
        EXPECT_EQ(tokens[4].style, c.kind + 1);
        EXPECT_EQ(tokens[4].text, c.text);
        EXPECT_EQ(tokens[4].value, c.value);
        EXPECT_EQ(symbols.calls.size(), c.calls);
        if (c.calls >= 1) {
            EXPECT_EQ(symbols.calls[0], (FakeSymFinder::Call{0, c.value}));
        }
        if (c.calls == 2) {
            EXPECT_EQ(symbols.calls[1], (FakeSymFinder::Call{3, c.value}));
        }
    }
}

TEST(FormatterTest, DirectAddressesTakeTheirWidthAndKeyword) {
    // Kinds 0..2 use 16 bits of the address, 3..5 32 bits, 6..9 all 64.
    const std::vector<std::pair<std::uint16_t, const char*>> cases = {
        {0, "test byte [0def0h]"},          {1, "test word [0def0h]"},          {2, "test dword [0def0h]"},
        {3, "test byte [09abcdef0h]"},      {4, "test word [09abcdef0h]"},      {5, "test dword [09abcdef0h]"},
        {6, "test byte [0123456789abcdef0h]"},  {7, "test word [0123456789abcdef0h]"},
        {8, "test dword [0123456789abcdef0h]"}, {9, "test qword [0123456789abcdef0h]"},
    };
    // 0x123456789ABCDEF0 is cut to 0xDEF0 for kinds 0..2 and to 0x9ABCDEF0 for 3..5. Among kinds
    // 6..9, only 9 prints qword.
    for (const auto& [kind, line] : cases) {
        int result = -1;
        EXPECT_EQ(FormatRecord(HandRecord(7, 9, {DirectAddress(kind, 0x123456789ABCDEF0)}), 0, &result), line)
            << "kind " << kind;
        EXPECT_EQ(result, 0);
    }
    DecodedInstruction segmented = HandRecord(6, 6, {DirectAddress(5, 0x30)});
    // Override byte 2E puts cs: in front of the bracket.
    segmented.segmentPrefix = 0x2E;
    EXPECT_EQ(FormatRecord(segmented, 0), "test dword cs:[030h]");
}

TEST(FormatterTest, SizeKeywordsOnlyForCodesTwoToFive) {
    // A bare [rax]; only the size code changes across the loop.
    const MemoryOperand rax{kMemoryFormBaseIndex, kDisplacementNone, 0, kRegRax, 0, 0};
    // Codes 0..29 cover values on both sides of the 2..5 range.
    for (unsigned code = 0; code < 30; ++code) {
        const char* keyword = code == 2 ? "byte " : code == 3 ? "word " : code == 4 ? "dword " : code == 5 ? "qword " : "";
        AsmTokenList tokens;
        EXPECT_EQ(FormatRecord(HandRecord(7, 3, {Memory(rax, static_cast<std::uint8_t>(code))}), 0, nullptr, nullptr, &tokens),
                  std::string("test ") + keyword + "[rax]")
            << "size code " << code;
        if (*keyword) {
            // The keyword token's value is the size code itself.
            EXPECT_EQ(tokens[2].value, code);
        }
    }
}

TEST(FormatterTest, DisplacementTexts) {
    struct Case {
        int mode;
        Bytes bytes;
        const char* line;
        std::uint64_t value;  // the displacement token's value
    };
    // A displacement is signed at its own width and written as 0 plus minimal hex digits. An 8-bit
    // 0x80 gives -080h and 0x7F gives +07fh; a 32-bit 0xFFFFFF00 gives -0100h; a 16-bit 0x8000
    // gives -08000h. The token value stays the raw unsigned field.
    const std::vector<Case> cases = {
        {7, {0x8B, 0x45, 0x08}, "mov eax, dword [rbp+08h]", 0x08},
        {7, {0x8B, 0x45, 0xF8}, "mov eax, dword [rbp-08h]", 0xF8},
        {7, {0x8B, 0x45, 0x80}, "mov eax, dword [rbp-080h]", 0x80},
        {7, {0x8B, 0x45, 0x7F}, "mov eax, dword [rbp+07fh]", 0x7F},
        {7, {0x8B, 0x85, 0x00, 0x01, 0, 0}, "mov eax, dword [rbp+0100h]", 0x100},
        {7, {0x8B, 0x85, 0x00, 0xFF, 0xFF, 0xFF}, "mov eax, dword [rbp-0100h]", 0xFFFFFF00},
        {7, {0x8B, 0x85, 0x00, 0x00, 0x00, 0x80}, "mov eax, dword [rbp-080000000h]", 0x80000000},
        {7, {0x8B, 0x85, 0xFF, 0xFF, 0xFF, 0x7F}, "mov eax, dword [rbp+07fffffffh]", 0x7FFFFFFF},
        {5, {0x8B, 0x46, 0xFE}, "mov ax, word [bp-02h]", 0xFE},
        {5, {0x8B, 0x86, 0x00, 0x80}, "mov ax, word [bp-08000h]", 0x8000},
        {5, {0x8B, 0x40, 0x10}, "mov ax, word [bx+si+010h]", 0x10},
        {6, {0x8B, 0x44, 0x24, 0xF8}, "mov eax, dword [esp-08h]", 0xF8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(HexText(c.bytes));
        const Formatted f = Format(c.mode, 0, c.bytes);
        EXPECT_EQ(LineText(f.tokens, AddressColumn::kOmitted), c.line);
        const AsmToken* displacement = nullptr;
        // The last displacement token in the line is the one checked.
        for (const AsmToken& token : f.tokens) {
            if (token.kind == kTokenDisplacement) displacement = &token;
        }
        ASSERT_NE(displacement, nullptr);
        EXPECT_EQ(displacement->value, c.value);
    }
}

TEST(FormatterTest, BaseIndexPartsOfHandMadeOperands) {
    struct Case {
        MemoryOperand memory;
        const char* line;
    };
    // kDisplacement8 reads only the low byte of 0x1FF (0xFF, so -1), and kDisplacement16 reads the
    // low 16 bits of 0xFFFF8000. An index with scale 0 is dropped. With neither base nor index,
    // the displacement keeps its plus sign.
    const std::vector<Case> cases = {
        {{kMemoryFormBaseIndex, kDisplacementNone, 0, kRegRax, 0, 0}, "test [rax]"},
        {{kMemoryFormBaseIndex, kDisplacement8, 0x1FF, kRegRax, 0, 0}, "test [rax-01h]"},  // only the low byte counts
        {{kMemoryFormBaseIndex, kDisplacement16, 0xFFFF8000, kRegRax, 0, 0}, "test [rax-08000h]"},
        {{kMemoryFormBaseIndex, kDisplacementNone, 0, kRegRax, 8, kRegRcx}, "test [rax+rcx*8]"},
        {{kMemoryFormBaseIndex, kDisplacementNone, 0, kRegRax, 0, kRegRcx}, "test [rax]"},  // scale 0: no index
        {{kMemoryFormBaseIndex, kDisplacement32, 0x10, 0, 2, kRegRcx}, "test [rcx*2+010h]"},
        {{kMemoryFormBaseIndex, kDisplacement32, 0x10, 0, 0, 0}, "test [+010h]"},
        {{kMemoryFormDirect16, 0x1234, 0, 0, 0, 0}, "test [01234h]"},
        {{kMemoryFormDirect32, 0xFFFFFFF0, 0, 0, 0, 0}, "test [0fffffff0h]"},
        {{kMemoryFormRegister, kRegXmm0, 0, 0, 0, 0}, "test xmm0"},
    };
    for (const Case& c : cases) {
        int result = -1;
        EXPECT_EQ(FormatRecord(HandRecord(7, 3, {Memory(c.memory)}), 0, &result), c.line);
        EXPECT_EQ(result, 0);
    }
}

TEST(FormatterTest, RipRelativeTargetIsCountedFromTheNextInstruction) {
    // The target is the address plus the length plus the signed displacement: 0x7FF6A0001000 + 6 -
    // 16 = 0x7FF6A0000FF6.
    const MemoryOperand back{kMemoryFormRipRelative, 0xFFFFFFF0, 0, 0, 0, 0};  // -16
    EXPECT_EQ(FormatRecord(HandRecord(7, 6, {Memory(back, 5)}), kAddress64), "test qword [000007ff6a0000ff6h]");
    // 0xFFFFFFFFFFFFFFF0 + 6 + 0x7FFFFFFF comes out as 0x7FFFFFF5 after the wrap.
    const MemoryOperand forward{kMemoryFormRipRelative, 0x7FFFFFFF, 0, 0, 0, 0};
    EXPECT_EQ(FormatRecord(HandRecord(7, 6, {Memory(forward, 5)}), 0xFFFFFFFFFFFFFFF0),
              "test qword [0000000007ffffff5h]");  // 64-bit arithmetic wraps at 2^64
}

TEST(FormatterTest, AddressesFollowTheAddressSize) {
    struct Case {
        int mode;
        std::uint64_t address;
        Bytes bytes;
        const char* line;
        std::uint64_t value;  // the address token's value
    };
    // The address token keeps the widened value while its text shows nine digits of the low 32
    // bits. RIP-relative with 67 takes the low 32 bits of the address: 0xA0001000 + 8 + 0x10 =
    // 0xA0001018.
    const std::vector<Case> cases = {
        // 64-bit addressing sign-extends an absolute 32-bit displacement;
        // the text shows its 32 bits.
        {7, 0, {0x8B, 0x04, 0x25, 0xEC, 0xFF, 0xFF, 0xFF}, "mov eax, dword [0ffffffech]", 0xFFFFFFFFFFFFFFEC},
        {7, 0, {0x8B, 0x04, 0x25, 0x00, 0x10, 0x40, 0x00}, "mov eax, dword [000401000h]", 0x401000},
        // 32-bit addressing zero-extends it.
        {7, 0, {0x67, 0x8B, 0x04, 0x25, 0xEC, 0xFF, 0xFF, 0xFF}, "mov eax, dword [0ffffffech]", 0xFFFFFFEC},
        {6, 0, {0x8B, 0x05, 0xEC, 0xFF, 0xFF, 0xFF}, "mov eax, dword [0ffffffech]", 0xFFFFFFEC},
        // RIP-relative with 32-bit addressing counts from EIP.
        {7, kAddress64, {0x67, 0x48, 0x8B, 0x05, 0x10, 0, 0, 0}, "mov rax, qword [000000000a0001018h]", 0xA0001018},
        {7, kAddress64, {0x48, 0x8B, 0x05, 0x10, 0, 0, 0}, "mov rax, qword [000007ff6a0001017h]", 0x7FF6A0001017},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(HexText(c.bytes));
        const Formatted f = Format(c.mode, c.address, c.bytes);
        EXPECT_EQ(LineText(f.tokens, AddressColumn::kOmitted), c.line);
        ASSERT_GE(f.tokens.size(), 2u);
        // The address number is the token just before the closing bracket.
        EXPECT_EQ(f.tokens[f.tokens.size() - 2].kind, kTokenNumber);
        EXPECT_EQ(f.tokens[f.tokens.size() - 2].value, c.value);
    }
}

TEST(FormatterTest, Immediates) {
    struct Case {
        int mode;
        Bytes bytes;
        const char* line;
        std::uint64_t value;  // the last immediate token's value
    };
    // An immediate prints 0 plus its minimal hex digits at its own width. The sign-extended imm8
    // FF in 48 83 C0 FF stays 0ffh, and a zero imm8 prints 00h.
    const std::vector<Case> cases = {
        {7, {0xB0, 0x05}, "mov al, 05h", 0x05},
        {7, {0x83, 0xC4, 0xF8}, "add esp, 0f8h", 0xF8},
        {7, {0x48, 0x83, 0xC0, 0xFF}, "add rax, 0ffh", 0xFF},
        {7, {0x6A, 0x00}, "push 00h", 0x00},
        {6, {0xB8, 0x78, 0x56, 0x34, 0x12}, "mov eax, 012345678h", 0x12345678},
        {5, {0xB8, 0x00, 0x80}, "mov ax, 08000h", 0x8000},
        {7, {0x48, 0xB8, 0xF0, 0xDE, 0xBC, 0x9A, 0x78, 0x56, 0x34, 0x12}, "mov rax, 0123456789abcdef0h",
         0x123456789ABCDEF0},
        {7, {0x48, 0xB8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "mov rax, 0ffffffffffffffffh",
         ~std::uint64_t{0}},
        {7, {0xC8, 0x10, 0x00, 0x01}, "enter 010h, 01h", 0x01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(HexText(c.bytes));
        const Formatted f = Format(c.mode, 0, c.bytes);
        EXPECT_EQ(LineText(f.tokens, AddressColumn::kOmitted), c.line);
        EXPECT_EQ(f.tokens.back().kind, kTokenImmediate);
        EXPECT_EQ(f.tokens.back().value, c.value);
    }
    // Only the immediate's own bytes count, whatever else the payload holds.
    EXPECT_EQ(FormatRecord(HandRecord(7, 3, {Immediate(1, 0xABCD), Immediate(2, 0x12345678), Immediate(3, 0x1122334455)}), 0),
              "test 0cdh, 05678h, 022334455h");
}

TEST(FormatterTest, RelativeTargetsInEachMode) {
    struct Case {
        const char* name;
        int mode;
        std::uint64_t address;
        std::uint8_t length;
        std::uint16_t kind;  // 5 rel8, 6 rel16, 7 rel32
        std::uint64_t bits;
        bool operandSizePrefix;
        const char* target;
    };
    // Printed in the number style of the mode, whatever width the target
    // wraps at: five digits of the low 32 bits in 16-bit code, nine in
    // 32-bit code.
    const std::vector<Case> cases = {
        {"64-bit forward", 7, kAddress64, 5, 7, 0x1000, false, "000007ff6a0002005h"},
        {"64-bit rel8 backward", 7, kAddress64, 2, 5, 0xF0, false, "000007ff6a0000ff2h"},
        {"64-bit rel16", 7, kAddress64, 4, 6, 0x8000, false, "000007ff69fff9004h"},
        {"64-bit wraps at 2^64", 7, 0x10, 5, 7, 0xFFFFFFE0, false, "0fffffffffffffff5h"},
        {"64-bit wraps past the top", 7, 0xFFFFFFFFFFFFFFF0, 5, 7, 0x100, false, "0f5h"},
        {"32-bit forward", 6, kAddress32, 2, 5, 0x10, false, "000401012h"},
        {"32-bit wraps past the top", 6, 0xFFFFFFF0, 5, 7, 0x100, false, "0f5h"},
        {"32-bit wraps below zero", 6, 0x10, 2, 5, 0xE0, false, "0fffffff2h"},
        {"32-bit rel16 is sign-extended", 6, kAddress32, 4, 6, 0x8000, false, "0003f9004h"},
        {"32-bit engine keeps only 32 bits of the address", 6, 0x100401000, 2, 5, 0x10, false, "000401012h"},
        {"32-bit code with 16-bit operand size wraps at 16 bits", 6, kAddress32, 4, 6, 0x2211, true, "000003215h"},
        {"the same for rel8", 6, kAddress32, 3, 5, 0x10, true, "000001013h"},
        {"16-bit forward", 5, 0x1000, 2, 5, 0x10, false, "01012h"},
        {"16-bit counts from the low 16 bits of the address", 5, 0x12345, 2, 5, 0x10, false, "02357h"},
        {"16-bit rel16 backward", 5, 0x1000, 3, 6, 0xFF00, false, "00f03h"},
        {"16-bit past the end of the segment wraps", 5, 0xFFF0, 3, 6, 0x0020, false, "013h"},
        {"16-bit below the segment wraps", 5, 0x0002, 2, 5, 0xF0, false, "0fff4h"},
        {"16-bit code with 32-bit operand size, rel32", 5, 0x1000, 6, 7, 0x44332211, true, "44333217h"},
        {"16-bit code with 32-bit operand size, rel8 past 64 KiB", 5, 0xFFF0, 3, 5, 0x11, true, "10004h"},
        {"16-bit code with 32-bit operand size wraps at 32 bits", 5, 0x0002, 6, 7, 0xFFFFFFF0, true, "fffffff8h"},
    };
    // The displacement sits in an immediate of kind 5, 6 or 7, is signed at that width and added
    // to address + length. Example: 16-bit rel16 backward gives 0x1000 + 3 - 0x100 = 0x0F03.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedInstruction record = HandRecord(c.mode, c.length, {Immediate(c.kind, c.bits)});
        // 66 flips the target width: 16-bit code then wraps at 32 bits and 32-bit code at 16 bits,
        // as in 0x401000 + 4 + 0x2211 = 0x403215, cut to 0x3215.
        record.operandSizePrefix = c.operandSizePrefix ? 0x66 : 0;
        int result = -1;
        EXPECT_EQ(FormatRecord(record, c.address, &result), std::string("test ") + c.target);
        EXPECT_EQ(result, 0);
    }
    // Decoded branches, the same arithmetic.
    EXPECT_EQ(LineText(Format(5, 0xFFF0, {0xE9, 0x20, 0x00}).tokens), "0FFF0:    jmp 013h");
    EXPECT_EQ(LineText(Format(5, 0x0002, {0xEB, 0xF0}).tokens), "00002:    jmp 0fff4h");
    EXPECT_EQ(LineText(Format(5, 0x1000, {0x66, 0xE8, 0x11, 0x22, 0x33, 0x44}).tokens), "01000:    call 44333217h");
    EXPECT_EQ(LineText(Format(6, kAddress32, {0x66, 0xE8, 0x11, 0x22}).tokens), "000401000:    call 000003215h");
}

TEST(FormatterTest, FarPointers) {
    int result = -1;
    // Kind 8 splits 32 bits into a 16-bit selector and a 16-bit offset. Kind 9 takes a 16-bit
    // selector from above a 32-bit offset: 0x000812345678 gives 8:12345678.
    EXPECT_EQ(FormatRecord(HandRecord(5, 5, {Immediate(8, 0x12345678)}), 0, &result), "test 1234:5678");
    EXPECT_EQ(FormatRecord(HandRecord(6, 7, {Immediate(9, 0x000812345678)}), 0, &result), "test 8:12345678");
    EXPECT_EQ(FormatRecord(HandRecord(6, 7, {Immediate(9, 0xFFFF00000000)}), 0, &result), "test ffff:0");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(LineText(Format(5, 0, {0x9A, 0x78, 0x56, 0x34, 0x12}).tokens, AddressColumn::kOmitted), "call 1234:5678");
    // EA carries offset 0x00401000 first and then selector 0x001B.
    EXPECT_EQ(LineText(Format(6, 0, {0xEA, 0x00, 0x10, 0x40, 0x00, 0x1B, 0x00}).tokens, AddressColumn::kOmitted),
              "jmp 1b:401000");
}

TEST(FormatterTest, AddressColumnFollowsAddressColumnMode) {
    struct Case {
        std::int32_t columnMode;
        std::uint64_t address;
        const char* text;
    };
    // Mode 5 prints at least five uppercase digits of the low 32 bits, mode 6 nine digits of the
    // low 32 bits, and mode 7 and every other value seventeen digits. In each case the token value
    // is the full address.
    const std::vector<Case> cases = {
        {5, 0x1000, "01000:"},
        {5, 0x0, "00000:"},
        {5, 0x123456789, "23456789:"},  // low 32 bits, at least five digits
        {6, 0x401000, "000401000:"},
        {6, 0x7FF6A0001000, "0A0001000:"},
        {6, 0xFFFFFFFF, "0FFFFFFFF:"},
        {7, 0x7FF6A0001000, "000007FF6A0001000:"},
        {7, ~std::uint64_t{0}, "0FFFFFFFFFFFFFFFF:"},
        {0, 0x401000, "00000000000401000:"},  // any other value: 64-bit
        {64, 0x401000, "00000000000401000:"},
    };
    DecodedInstruction record = Decoded(7, {0x90});
    for (const Case& c : cases) {
        // A fresh engine per case, so addressColumnMode never carries over between cases.
        CDisasm engine(kMode64, std::span<const InstructionEntry>());
        engine.addressColumnMode = c.columnMode;
        AsmTokenList tokens;
        ASSERT_EQ(engine.FormatInstruction(tokens, c.address, record), 0);
        EXPECT_EQ(tokens[0], (AsmToken{kTokenAddressColumn, c.address, c.text, 1})) << c.columnMode;
        // The same list is reused; the undecodable line is checked to show the same column text.
        engine.FormatUndecodable(tokens, c.address);
        EXPECT_EQ(tokens[0].text, c.text);
    }
}

TEST(FormatterTest, UndecodableLineReplacesTheList) {
    CDisasm engine(kMode32, std::span<const InstructionEntry>());
    AsmTokenList tokens;
    tokens.Append(kTokenComment, 0, "left over", kStyleComment);
    tokens.Append(kTokenComment, 0, "left over", kStyleComment);
    tokens.Append(kTokenComment, 0, "left over", kStyleComment);
    engine.FormatUndecodable(tokens, 0x401000);
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[0], (AsmToken{kTokenAddressColumn, 0x401000, "000401000:", 1}));
    EXPECT_EQ(tokens[1], (AsmToken{kTokenMnemonic, 0, "???", 4}));
}

TEST(FormatterTest, TokensAreAppendedToTheList) {
    AsmTokenList tokens;
    tokens.Append(kTokenComment, 0, "before", kStyleComment);
    // int 3 adds three tokens after the one already in the list.
    ASSERT_EQ(Engine(7).FormatInstruction(tokens, kAddress64, Decoded(7, {0xCC})), 0);
    ASSERT_EQ(tokens.size(), 4u);
    EXPECT_EQ(tokens[0].text, "before");
    EXPECT_EQ(tokens[1].kind, kTokenAddressColumn);
}

TEST(FormatterTest, ReusedListGivesTheSameTokensAsAFreshOne) {
    // Lines of different lengths, formatted one after the other into one list.
    const std::vector<std::pair<int, Bytes>> lines = {
        {6, {0x8B, 0x84, 0x8B, 0x00, 0x01, 0, 0}}, {7, {0x90}}, {7, {0x48, 0x8B, 0x05, 0x10, 0, 0, 0}},
        {7, {0xCC}}, {6, {0x64, 0xA1, 0x30, 0, 0, 0}},
    };
    AsmTokenList reused;
    for (const auto& [mode, bytes] : lines) {
        // Cleared before each line; the reused list then has to match a fresh list token by token.
        reused.clear();
        // kAddress32 is used in every mode, since only the sameness of the two lists is checked.
        ASSERT_EQ(Engine(mode).FormatInstruction(reused, kAddress32, Decoded(mode, bytes)), 0);
        AsmTokenList fresh;
        ASSERT_EQ(Engine(mode).FormatInstruction(fresh, kAddress32, Decoded(mode, bytes)), 0);
        ASSERT_EQ(reused.size(), fresh.size());
        for (std::size_t i = 0; i < fresh.size(); ++i) EXPECT_EQ(reused[i], fresh[i]) << HexText(bytes) << " token " << i;
    }
}

// ---------------------------------------------------------------------------
// Records that Decode never produces.

TEST(FormatterTest, MoreThanFourOperandsIsRefusedWithNothingAppended) {
    // Counts above four are refused with kFormatBadRecord, and the list keeps exactly the token it
    // already held.
    for (std::uint8_t count : {5, 6, 255}) {
        DecodedInstruction record = HandRecord(7, 1, {});
        record.operandCount = count;
        AsmTokenList tokens;
        tokens.Append(kTokenComment, 0, "kept", kStyleComment);
        EXPECT_EQ(Engine(7).FormatInstruction(tokens, 0, record), kFormatBadRecord) << unsigned(count);
        ASSERT_EQ(tokens.size(), 1u);
        EXPECT_EQ(tokens[0].text, "kept");
    }
    // Exactly four operands still format.
    DecodedInstruction four = HandRecord(7, 1, {Register(kRegRax), Register(kRegRcx), Register(kRegRdx), Register(kRegRbx)});
    EXPECT_EQ(FormatRecord(four, 0), "test rax, rcx, rdx, rbx");
}

TEST(FormatterTest, MalformedOperandsGiveMinusThreeAndKeepTheTokensSoFar) {
    auto withClass = [](std::uint32_t operandClass) {
        DecodedOperand operand{};
        operand.operandClass = operandClass;
        return operand;
    };
    auto constant = [](std::uint8_t code) {
        DecodedOperand operand{};
        operand.operandClass = kOperandClassConstant;
        operand.payload.constant = code;
        return operand;
    };
    struct Case {
        const char* name;
        int mode;
        DecodedOperand operand;
        std::uint8_t segmentPrefix = 0;
    };
    // Each case hides one bad value in the middle operand: an unknown operand class, constant code
    // 0 or 3, an unknown memory form or displacement kind, immediate kind 0 or 10, a relative kind
    // in record mode 4 or 8, direct-address kind 10, or a segment byte that names no segment.
    const std::vector<Case> cases = {
        {"class 0", 7, withClass(0)},
        {"class 6", 7, withClass(6)},
        {"class far above", 7, withClass(0xFFFFFFFF)},
        {"constant code 0", 7, constant(0)},
        {"constant code 3", 7, constant(3)},
        {"memory form 5", 7, Memory({5, 0, 0, kRegRax, 0, 0}, 4)},
        {"displacement kind 4", 7, Memory({kMemoryFormBaseIndex, 4, 0, kRegRax, 0, 0}, 4)},
        {"immediate kind 0", 7, Immediate(0, 1)},
        {"immediate kind 10", 7, Immediate(10, 1)},
        {"relative target in mode 4", 4, Immediate(5, 1)},
        {"relative target in mode 8", 8, Immediate(7, 1)},
        {"direct-address kind 10", 7, DirectAddress(10, 0x1000)},
        {"segment prefix byte that names no segment", 7, DirectAddress(5, 0x1000), 0x2F},
        {"segment prefix byte on a memory operand", 7, Memory({kMemoryFormDirect32, 0x30, 0, 0, 0, 0}, 4), 0x90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bad operand sits between two good ones, so both checks work: what stayed, and that
        // the third operand was never appended.
        DecodedInstruction record = HandRecord(c.mode, 4, {Register(kRegEax), c.operand, Register(kRegEcx)});
        record.segmentPrefix = c.segmentPrefix;
        // The engine is always 64-bit; the relative-target cases fail through the record's own
        // mode.
        CDisasm engine(kMode64, std::span<const InstructionEntry>());
        AsmTokenList tokens;
        EXPECT_EQ(engine.FormatInstruction(tokens, 0, record), kFormatBadOperand);
        // Address column, mnemonic, the first operand and its comma stay.
        ASSERT_GE(tokens.size(), 4u);
        EXPECT_EQ(tokens[0].kind, kTokenAddressColumn);
        EXPECT_EQ(tokens[1].text, "TEST");
        EXPECT_EQ(tokens[2].text, "eax");
        EXPECT_EQ(tokens[3].kind, kTokenComma);
        for (const AsmToken& token : tokens) EXPECT_NE(token.text, "ecx");
    }
}

TEST(FormatterTest, RecordWithoutMnemonicTextPrintsAnEmptyMnemonic) {
    DecodedInstruction record = HandRecord(7, 1, {Register(kRegEax)});
    // A null mnemonic prints as empty text, and the token still carries entry index 7 and style 3.
    record.mnemonic = nullptr;
    AsmTokenList tokens;
    EXPECT_EQ(Engine(7).FormatInstruction(tokens, 0, record), 0);
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(tokens[1], (AsmToken{kTokenMnemonic, 7, "", 3}));
}

TEST(FormatterTest, DecodedRecordsAreNeverRefused) {
    // A sample of every operand class, in all three modes.
    const std::vector<std::pair<int, Bytes>> samples = {
        {5, {0x8B, 0x1E, 0x34, 0x12}}, {5, {0xA1, 0x34, 0x12}}, {5, {0xE8, 0x00, 0x10}}, {5, {0x9A, 1, 2, 3, 4}},
        {6, {0x8B, 0x05, 0x30, 0, 0, 0}}, {6, {0xA1, 0x30, 0, 0, 0}}, {6, {0xE8, 0, 0, 0, 0}}, {6, {0xD1, 0xE0}},
        {7, {0x8B, 0x05, 0x30, 0, 0, 0}}, {7, {0x8B, 0x04, 0x25, 0x30, 0, 0, 0}}, {7, {0xCC}}, {7, {0xC8, 1, 0, 2}},
    };
    // Each sample has to decode fully and then format with result 0 in its own mode's engine.
    for (const auto& [mode, bytes] : samples) {
        AsmTokenList tokens;
        EXPECT_EQ(Engine(mode).FormatInstruction(tokens, 0, Decoded(mode, bytes)), 0) << HexText(bytes);
    }
}

}  // namespace
}  // namespace vexilor

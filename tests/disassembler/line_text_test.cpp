/*
 * Checks how a list of disassembly tokens becomes one text line. Each token kind decides how many
 * blanks follow it, and only mnemonics are lowercased. The address column can be dropped with
 * AddressColumn::kOmitted. An overload writes into a caller's string. Any sequence whose elements
 * carry a kind and a text can be rendered. The tests build their token lists through Tokens and
 * then compare the whole rendered string, so each gap, its absence after the last token, and each
 * casing rule must hold exactly.
 */
#include "disassembler/line_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexilor {
namespace {

// Appends every pair with value 0, so the rendered text in these tests depends only on kinds and
// texts.
AsmTokenList Tokens(const std::vector<std::pair<std::int32_t, const char*>>& kindsAndTexts) {
    AsmTokenList tokens;
    for (const auto& [kind, text] : kindsAndTexts) tokens.Append(kind, 0, text);
    return tokens;
}

TEST(LineTextTest, BlanksAfterEachKind) {
    for (std::int32_t kind = 1; kind <= 23; ++kind) {
        // Kind 1 (the address column below) is followed by four blanks, kinds 2, 3, 4 and 7 by
        // one, and every other kind by none. For example, kind 3 gives "x eax" and kind 5 gives
        // "xeax".
        const unsigned expected = kind == 1 ? 4 : (kind == 2 || kind == 3 || kind == 4 || kind == 7) ? 1 : 0;
        EXPECT_EQ(BlanksAfterToken(kind), expected) << "kind " << kind;
        // The same gap in a line: the kind's token followed by a register.
        const std::string line = LineText(Tokens({{kind, "x"}, {kTokenRegister, "eax"}}));
        std::string expectedLine = "x";
        // For kind 1 this builds "x    eax". The register is the last token, so nothing is
        // appended after it.
        expectedLine.append(expected, ' ');
        expectedLine += "eax";
        EXPECT_EQ(line, expectedLine) << "kind " << kind;
    }
}

// Each case is rendered twice. The default keeps the kind-1 address and its four blanks. kOmitted
// drops both, so the omitted text is the shown text without its leading column.
TEST(LineTextTest, WholeLines) {
    struct Case {
        std::vector<std::pair<std::int32_t, const char*>> tokens;
        // Segment tokens such as "fs:" (kind 8) and brackets (kind 9) take no blank after them,
        // which is why "dword fs:[030h]" has no gaps inside.
        const char* shown;
        // The last two cases pin the edges: an empty list gives "", and an address-only line keeps
        // no trailing blanks when shown and is empty when omitted.
        const char* omitted;
    };
    const std::vector<Case> cases = {
        {{{1, "000401000:"}, {3, "MOV"}, {5, "eax"}, {4, ","}, {7, "dword"}, {8, "fs:"}, {9, "["}, {12, "030h"}, {9, "]"}},
         "000401000:    mov eax, dword fs:[030h]", "mov eax, dword fs:[030h]"},
        {{{1, "000007FF6A0001000:"}, {2, "lock"}, {3, "ADD"}, {7, "dword"}, {9, "["}, {15, "rax"}, {9, "]"}, {4, ","}, {5, "ecx"}},
         "000007FF6A0001000:    lock add dword [rax], ecx", "lock add dword [rax], ecx"},
        {{{1, "000401000:"}, {3, "MOV"}, {5, "eax"}, {4, ","}, {7, "dword"}, {9, "["}, {15, "ebx"}, {13, "+"}, {16, "ecx"},
          {14, "*"}, {17, "4"}, {18, "+0100h"}, {9, "]"}},
         "000401000:    mov eax, dword [ebx+ecx*4+0100h]", "mov eax, dword [ebx+ecx*4+0100h]"},
        {{{1, "000401000:"}, {3, "CALL"}, {20, "1234"}, {21, ":"}, {22, "12345678"}}, "000401000:    call 1234:12345678",
         "call 1234:12345678"},
        // No blank after the last token, even after a mnemonic.
        {{{1, "01000:"}, {3, "NOP"}}, "01000:    nop", "nop"},
        {{{1, "000007FF6A0001000:"}, {3, "???"}, {23, "; db 0feh"}}, "000007FF6A0001000:    ??? ; db 0feh", "??? ; db 0feh"},
        {{{1, "000401000:"}, {3, "CALL"}, {10, "Kernel32.dll!Sleep"}}, "000401000:    call Kernel32.dll!Sleep",
         "call Kernel32.dll!Sleep"},
        {{{1, "000401000:"}, {3, "MOV"}, {5, "ERROR!"}, {4, ","}, {5, "ax"}}, "000401000:    mov ERROR!, ax",
         "mov ERROR!, ax"},
        {{}, "", ""},
        {{{1, "000401000:"}}, "000401000:", ""},
    };
    for (const Case& c : cases) {
        const AsmTokenList tokens = Tokens(c.tokens);
        EXPECT_EQ(LineText(tokens), c.shown);
        EXPECT_EQ(LineText(tokens, AddressColumn::kOmitted), c.omitted);
    }
}

// Kind 3 text is lowercased, while register, separator and symbol texts such as "ERROR!" and
// "NTDLL.DLL+01017h" keep their case.
TEST(LineTextTest, OnlyMnemonicsAreLowerCased) {
    const AsmTokenList tokens = Tokens({{3, "CVTTSD2SI"}, {5, "ERROR!"}, {4, ","}, {11, "NTDLL.DLL+01017h"}});
    EXPECT_EQ(LineText(tokens), "cvttsd2si ERROR!, NTDLL.DLL+01017h");
    // AppendDrawnText adds to what the string already holds rather than replacing it, so "kept:"
    // must survive both calls.
    std::string line = "kept:";
    AppendDrawnText(line, kTokenMnemonic, "MOVSD");
    AppendDrawnText(line, kTokenSymbol, "MOVSD");
    EXPECT_EQ(line, "kept:movsdMOVSD");
}

// The overload taking a target string replaces all of its contents, so no tail of the longer
// previous text may remain.
TEST(LineTextTest, ReplacesTheTargetText) {
    std::string line = "previous line that is longer";
    LineText(Tokens({{1, "01000:"}, {3, "INT"}, {6, "3"}}), line);
    EXPECT_EQ(line, "01000:    int 3");
}

// The rendered line shows only the kind and text members; box, value and style members do not
// appear in it.
TEST(LineTextTest, WorksOnOtherTokenSequences) {
    // The listing keeps its drawn tokens with their boxes in a vector.
    struct DrawnToken {
        int x, y, width, height;
        std::int32_t kind;
        std::uint64_t value;
        std::string text;
        std::int32_t style;
    };
    const std::vector<DrawnToken> drawn = {
        {0, 0, 0, 0, 1, 0x401000, "000401000:", 1},
        {0, 0, 0, 0, 3, 1, "JMP", 3},
        {0, 0, 0, 0, 12, 0x401012, "000401012h", 13},
    };
    EXPECT_EQ(LineText(drawn), "000401000:    jmp 000401012h");
    EXPECT_EQ(LineText(drawn, AddressColumn::kOmitted), "jmp 000401012h");
}

// After clear the list reports empty, and begin equals end. A later Append must store exactly the
// new token, with nothing left from the longer symbol text once held in that slot.
TEST(AsmTokenListTest, ClearKeepsSlotsAndAppendOverwritesThem) {
    AsmTokenList tokens;
    tokens.Append(kTokenSymbol, 5, "a rather long symbol name that is not short");
    tokens.Append(kTokenNumber, 6, "0123h");
    tokens.clear();
    EXPECT_TRUE(tokens.empty());
    EXPECT_EQ(tokens.begin(), tokens.end());
    tokens.Append(kTokenRegister, 1, "al");
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0], (AsmToken{kTokenRegister, 1, "al", 6}));
    // Pushing a reference to the list's own element must still yield a correct copy, even if
    // adding the element grows the storage that the reference points into.
    tokens.push_back(tokens[0]);  // a copy of its own element
    tokens.push_back(tokens[0]);
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(tokens.back(), (AsmToken{kTokenRegister, 1, "al", 6}));
}

}  // namespace
}  // namespace vexilor

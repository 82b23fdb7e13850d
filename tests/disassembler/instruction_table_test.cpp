// Structure tests of the instruction table: counts and variant groups, the
// rows, the mnemonic order, known rows checked column by column, the
// registration of every mode simulated trie by trie, and the small lookups.
#include "disassembler/instruction_table.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace vexilor {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The mode index runs 0, 1, 2 for 16-, 32- and 64-bit, and kModeFlags, kModeNames, RowOf and
// RowTable all rely on this one order, so a reordering here must be made in all of them.
constexpr unsigned kModes = 3;  // 16-, 32- and 64-bit mode, in that order
constexpr std::uint16_t kModeFlags[kModes] = {Mode16Entry, Mode32Entry, Mode64Entry};
constexpr const char* kModeNames[kModes] = {"16-bit", "32-bit", "64-bit"};

// Picks the entry's row column for the mode: 0 gives row16, 1 gives row32, and every other value,
// including 2, falls through to row64.
unsigned RowOf(const InstructionEntry& e, unsigned mode) {
    return mode == 0 ? e.row16 : mode == 1 ? e.row32 : e.row64;
}

// Maps a mode and a row number to the shared per-mode row table, so entries of the same group with
// equal row numbers get the same offsets; the row number is not range-checked here.
const VariantRow& RowTable(unsigned mode, unsigned row) {
    return mode == 0 ? kRows16[row] : mode == 1 ? kRows32[row] : kRows64[row];
}

// A row whose eight offsets are all kNoForm means the group has no form at all in that mode, as
// rows16 row 4 and rows64 row 0 below; one real offset is enough to make the row present.
bool RowIsAbsent(const VariantRow& row) {
    for (std::uint8_t offset : row.offsets) {
        if (offset != kNoForm) return false;
    }
    return true;
}

// Copies only the bytes counted by OpcodeByteCount, so the zero padding of the five-byte array
// never takes part in comparisons or keys.
Bytes OpcodeOf(const InstructionEntry& e) {
    return Bytes(e.opcode, e.opcode + e.OpcodeByteCount());
}

// Prints two uppercase hex digits per byte, separated by single spaces, so {0x0F, 0xAE} becomes
// "0F AE"; the leading zero is added by hand because no field width is set on the stream.
std::string Hex(const Bytes& bytes) {
    std::ostringstream out;
    out << std::hex << std::uppercase;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) out << ' ';
        out << (bytes[i] < 16 ? "0" : "") << unsigned(bytes[i]);
    }
    return out.str();
}

// Builds the label used in every failure message: index, opcode bytes, "/digit" for digit forms,
// then the mnemonic, as in "entry N 0F AE /5 LFENCE".
std::string Describe(unsigned index) {
    const InstructionEntry& e = kInstructionTable[index];
    std::ostringstream out;
    out << "entry " << index << " " << Hex(OpcodeOf(e));
    if (e.HasDigit()) out << " /" << e.Digit();
    out << " " << e.mnemonic;
    return out.str();
}

// Counts the base plus the entries right after it whose groupBase names it, and stops at the first
// non-member or at the table end; this is correct only because members are contiguous, which
// GroupsAreContiguousFromTheirBase checks.
unsigned GroupSize(unsigned base) {
    unsigned size = 1;
    while (base + size < kInstructionCount && kInstructionTable[base + size].groupBase == base) ++size;
    return size;
}

// Operands are packed from slot 0, so the first kOperandNone ends the list; the count never
// exceeds the four slots.
unsigned OperandCount(const InstructionEntry& e) {
    unsigned count = 0;
    while (count < 4 && e.operands[count].kind != kOperandNone) ++count;
    return count;
}

// Only the used slots are searched, so a kind left in a slot after the first empty one is not seen
// here; OperandDescriptorsUseValidCodes requires such slots to be all zero.
bool HasOperandKind(const InstructionEntry& e, unsigned kind) {
    for (unsigned i = 0; i < OperandCount(e); ++i) {
        if (e.operands[i].kind == kind) return true;
    }
    return false;
}

// The group bases of the table, in order.
std::vector<unsigned> GroupBases() {
    std::vector<unsigned> bases;
    for (unsigned i = 0; i < kInstructionCount; ++i) {
        if (kInstructionTable[i].groupBase == i) bases.push_back(i);
    }
    return bases;
}

// Each entry's base must lie at or before it, no more than two entries back, must point to itself,
// and every entry from the base up to this one must share that base, so each group is one
// contiguous run of one to three entries.
TEST(InstructionTable, GroupsAreContiguousFromTheirBase) {
    for (unsigned i = 0; i < kInstructionCount; ++i) {
        const unsigned base = kInstructionTable[i].groupBase;
        ASSERT_LE(base, i) << Describe(i);
        ASSERT_LE(i - base, 2u) << Describe(i);
        EXPECT_EQ(kInstructionTable[base].groupBase, base) << Describe(i);
        for (unsigned j = base; j <= i; ++j) EXPECT_EQ(kInstructionTable[j].groupBase, base) << Describe(i);
    }
}

// With 992 single, 126 double and 176 triple groups, the sizes add to 992 + 252 + 528 = 1772, the
// full table.
TEST(InstructionTable, HasTheExpectedGroupCounts) {
    std::map<unsigned, unsigned> groupsBySize;
    unsigned entries = 0;
    for (unsigned base : GroupBases()) {
        ++groupsBySize[GroupSize(base)];
        entries += GroupSize(base);
    }
    // The sum over bases equals the table size only if every entry lies in the run of some base,
    // so no entry is left outside a group.
    EXPECT_EQ(entries, 1772u);
    EXPECT_EQ(kInstructionCount, 1772u);
    EXPECT_EQ(groupsBySize, (std::map<unsigned, unsigned>{{1, 992}, {2, 126}, {3, 176}}));
}

// Each variant row holds eight offsets, one per selector s from 0 to 7, and each offset is a
// member offset within the group or kNoForm; the 16- and 32-bit tables have five rows and the
// 64-bit table has ten.
TEST(InstructionTable, VariantRowsHoldTheDocumentedOffsets) {
    // Short alias so that the absent offsets stand out in the literal rows.
    constexpr std::uint8_t N = kNoForm;
    // Rows 1 and 2 here are the mirror of rows 1 and 2 of the 32-bit table: where 16-bit mode
    // selects member 1, 32-bit mode selects member 0, and the reverse.
    const std::vector<std::array<std::uint8_t, 8>> rows16 = {
        {0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 0, 1, 0, 1, 0, 1}, {0, 0, 1, 1, 0, 0, 1, 1},
        {1, 1, 1, 1, 1, 1, 1, 1}, {N, N, N, N, N, N, N, N}};
    const std::vector<std::array<std::uint8_t, 8>> rows32 = {
        {0, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 1, 0, 1, 0, 1, 0}, {1, 1, 0, 0, 1, 1, 0, 0},
        {1, 1, 1, 1, 1, 1, 1, 1}, {N, N, N, N, N, N, N, N}};
    const std::vector<std::array<std::uint8_t, 8>> rows64 = {
        {N, N, N, N, N, N, N, N}, {0, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 1, 0, 2, 2, 2, 2},
        {0, 0, 0, 0, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1}, {2, 2, 2, 2, 2, 2, 2, 2},
        {1, 0, 1, 0, 1, 0, 1, 0}, {2, 2, 1, 1, 2, 2, 1, 1}, {2, 0, 2, 0, 2, 0, 2, 0},
        {N, N, N, N, 0, 0, 0, 0}};
    // Indexed by mode so that one loop checks all three tables against their literals.
    const std::vector<std::array<std::uint8_t, 8>>* expected[kModes] = {&rows16, &rows32, &rows64};
    const unsigned counts[kModes] = {kRow16Count, kRow32Count, kRow64Count};
    for (unsigned mode = 0; mode < kModes; ++mode) {
        // The count is asserted first, so the row loop never indexes past the end of the expected
        // vector.
        ASSERT_EQ(counts[mode], expected[mode]->size()) << kModeNames[mode];
        for (unsigned row = 0; row < counts[mode]; ++row) {
            for (unsigned s = 0; s < 8; ++s) {
                EXPECT_EQ(RowTable(mode, row).offsets[s], (*expected[mode])[row][s])
                    << kModeNames[mode] << " row " << row << " s=" << s;
            }
        }
    }
}

// Lists every allowed (row16, row32, row64) triple; for example {4, 4, 9} is absent in 16- and
// 32-bit mode and present in 64-bit mode only for s 4 to 7, the MOVSXD case below.
TEST(InstructionTable, UsesOnlyTheListedRowCombinations) {
    const std::set<std::tuple<unsigned, unsigned, unsigned>> allowed = {
        {0, 0, 0}, {0, 0, 1}, {0, 0, 3}, {0, 0, 4}, {1, 1, 0}, {1, 1, 2}, {1, 1, 4}, {1, 1, 5},
        {1, 1, 6}, {1, 1, 8}, {2, 2, 7}, {3, 3, 1}, {4, 4, 1}, {4, 4, 3}, {4, 4, 9}};
    // Only the first member is checked against the list; the loop below then requires every other
    // member to copy its three rows exactly.
    for (unsigned base : GroupBases()) {
        const InstructionEntry& first = kInstructionTable[base];
        EXPECT_TRUE(allowed.count({first.row16, first.row32, first.row64}))
            << Describe(base) << " rows " << unsigned(first.row16) << "/" << unsigned(first.row32) << "/"
            << unsigned(first.row64);
        const unsigned size = GroupSize(base);
        for (unsigned member = 1; member < size; ++member) {
            const InstructionEntry& e = kInstructionTable[base + member];
            EXPECT_EQ(std::make_tuple(e.row16, e.row32, e.row64),
                      std::make_tuple(first.row16, first.row32, first.row64))
                << Describe(base + member);
        }
        // Every offset a row can select names a member of the group.
        for (unsigned mode = 0; mode < kModes; ++mode) {
            // Every real offset the group's row can select must be smaller than the group size, so
            // for example a single-entry group cannot use 64-bit row 2, which selects member 2.
            for (std::uint8_t offset : RowTable(mode, RowOf(first, mode)).offsets) {
                if (offset != kNoForm) {
                    EXPECT_LT(offset, size) << Describe(base) << " " << kModeNames[mode];
                }
            }
        }
    }
}

// Group members may differ only in a leading 0x48 of a multi-byte opcode, so the REX.W member {48
// 15} of ADC gets the same key as {15}.
TEST(InstructionTable, MembersOfAGroupShareOpcodeAndDigit) {
    for (unsigned base : GroupBases()) {
        const unsigned size = GroupSize(base);
        auto key = [](const InstructionEntry& e) {
            Bytes opcode = OpcodeOf(e);
            if (opcode.size() > 1 && opcode[0] == 0x48) opcode.erase(opcode.begin());  // REX.W marker
            // The digit is taken as the raw high nibble of shape, the layout EntryBuilder writes
            // (digit << 4 | byte count), so two no-digit forms compare equal through kNoDigit.
            return std::make_pair(opcode, e.shape >> 4);
        };
        for (unsigned member = 1; member < size; ++member) {
            EXPECT_EQ(key(kInstructionTable[base + member]), key(kInstructionTable[base])) << Describe(base + member);
        }
    }
}

// Every mnemonic, each once, in the order of its first appearance.
const char* const kFirstAppearances[] = {
    "AAA", "AAD", "AAM", "AAS", "ADC", "ADD", "ADDPD", "ADDPS", "ADDSD", "ADDSS", "ADDSUBPD",
    "ADDSUBPS", "AESDEC", "AESDECLAST", "AESENC", "AESENCLAST", "AESIMC", "AESKEYGENASSIST",
    "ANDNPD", "ANDNPS", "ANDPD", "ANDPS", "AND", "ARPL", "BLENDPD", "BLENDPS", "BLENDVPD",
    "BLENDVPS", "BOUND", "BSF", "BSR", "BSWAP", "BTC", "BTR", "BTS", "BT", "CALL", "CBW", "CWDE",
    "CDQE", "CLC", "CLD", "CLFLUSH", "CLI", "CLTS", "CMC", "CMOVA", "CMOVAE", "CMOVB", "CMOVBE",
    "CMOVE", "CMOVG", "CMOVGE", "CMOVL", "CMOVLE", "CMOVNE", "CMOVNO", "CMOVNP", "CMOVNS", "CMOVO",
    "CMOVP", "CMOVS", "CMP", "CMPPD", "CMPPS", "CMPSD", "CMPSS", "CMPSB", "CMPSW", "CMPSQ",
    "CMPXCHG8B", "CMPXCHG16B", "CMPXCHG", "COMISD", "COMISS", "CPUID", "CRC32", "CVTDQ2PD",
    "CVTDQ2PS", "CVTPD2DQ", "CVTPD2PI", "CVTPD2PS", "CVTPI2PD", "CVTPI2PS", "CVTPS2DQ", "CVTPS2PD",
    "CVTPS2PI", "CVTSD2SI", "CVTSD2SS", "CVTSI2SD", "CVTSI2SS", "CVTSS2SD", "CVTSS2SI", "CVTTPD2DQ",
    "CVTTPD2PI", "CVTTPS2DQ", "CVTTPS2PI", "CVTTSD2SI", "CVTTSS2SI", "CWD", "CDQ", "CQO", "DAA",
    "DAS", "DEC", "DIV", "DIVPD", "DIVPS", "DIVSD", "DIVSS", "DPPD", "DPPS", "EMMS", "ENTER",
    "EXTRACTPS", "F2XM1", "FABS", "FADD", "FIADD", "FADDP", "FBLD", "FBSTP", "FCHS", "FNCLEX",
    "FCMOVB", "FCMOVE", "FCMOVBE", "FCMOVU", "FCMOVNB", "FCMOVNE", "FCMOVNBE", "FCMOVNU", "FCOMI",
    "FCOMIP", "FUCOMI", "FUCOMIP", "FCOM", "FCOMP", "FCOMPP", "FCOS", "FDECSTP", "FDIVR", "FIDIVR",
    "FDIVRP", "FDIV", "FIDIV", "FDIVP", "FFREE", "FICOM", "FICOMP", "FILD", "FINCSTP", "FNINIT",
    "FIST", "FISTP", "FISTTP", "FLD", "FLD1", "FLDL2T", "FLDL2E", "FLDPI", "FLDLG2", "FLDLN2",
    "FLDZ", "FLDCW", "FLDENV", "FMUL", "FIMUL", "FMULP", "FNOP", "FPATAN", "FPREM", "FPREM1",
    "FPTAN", "FRNDINT", "FRSTOR", "FNSAVE", "FSCALE", "FSIN", "FSINCOS", "FSQRT", "FST", "FSTP",
    "FNSTCW", "FNSTENV", "FNSTSW", "FSUBR", "FISUBR", "FSUBRP", "FSUB", "FISUB", "FSUBP", "FTST",
    "FUCOMPP", "FUCOM", "FUCOMP", "FXAM", "FXCH", "FXRSTOR", "FXRSTOR64", "FXSAVE", "FXSAVE64",
    "FXTRACT", "FYL2X", "FYL2XP1", "HADDPD", "HADDPS", "HLT", "HSUBPD", "HSUBPS", "IDIV", "IMUL",
    "IN", "INC", "INSERTPS", "INSB", "INSW", "INSD", "INT", "INTO", "INVD", "INVLPG", "INVPCID",
    "IRET", "IRETD", "IRETQ", "JA", "JAE", "JB", "JBE", "JCXZ", "JECXZ", "JRCXZ", "JE", "JG", "JGE",
    "JL", "JLE", "JNE", "JNO", "JNP", "JNS", "JO", "JP", "JPE", "JS", "JMP", "LAHF", "LAR", "LDDQU",
    "LDMXCSR", "LDS", "LSS", "LES", "LFS", "LGS", "LEA", "LEAVE", "LFENCE", "LGDT", "LIDT", "LLDT",
    "LMSW", "LOCK", "LODSB", "LODSW", "LODSD", "LODSQ", "LOOP", "LOOPE", "LOOPNE", "LSL", "LTR",
    "MASKMOVDQU", "MASKMOVQ", "MAXPD", "MAXPS", "MAXSD", "MAXSS", "MFENCE", "MINPD", "MINPS",
    "MINSD", "MINSS", "MONITOR", "MOV", "MOVAPD", "MOVAPS", "MOVBE", "MOVDDUP", "MOVDQ2Q", "MOVDQA",
    "MOVDQU", "MOVD", "MOVQ", "MOVHPD", "MOVHPS", "MOVLPD", "MOVLPS", "MOVMSKPD", "MOVMSKPS",
    "MOVNTDQ", "MOVNTDQA", "MOVNTI", "MOVNTPD", "MOVNTPS", "MOVNTQ", "MOVQ2DQ", "MOVSD", "MOVSHDUP",
    "MOVSLDUP", "MOVSS", "MOVSX", "MOVSXD", "MOVSB", "MOVSW", "MOVSQ", "MOVUPD", "MOVUPS", "MOVZX",
    "MPSADBW", "MUL", "MULPD", "MULPS", "MULSD", "MULSS", "MWAIT", "NEG", "OR", "SBB", "SUB", "XOR",
    "FFREEP", "FNENI", "FNDISI", "FNSETPM", "ICEBP", "NOP", "PREFETCH", "PREFETCHW", "SALC", "NOT",
    "ORPD", "ORPS", "OUT", "OUTSB", "OUTSW", "OUTSD", "PABSB", "PABSW", "PABSD", "PACKSSWB",
    "PACKSSDW", "PACKUSDW", "PACKUSWB", "PADDB", "PADDW", "PADDD", "PADDQ", "PADDSB", "PADDSW",
    "PADDUSB", "PADDUSW", "PALIGNR", "PAND", "PANDN", "PAUSE", "PAVGB", "PAVGW", "PBLENDVB",
    "PBLENDW", "PCLMULQDQ", "PCMPEQB", "PCMPEQW", "PCMPEQD", "PCMPEQQ", "PCMPESTRI", "PCMPESTRM",
    "PCMPGTB", "PCMPGTW", "PCMPGTD", "PCMPGTQ", "PCMPISTRI", "PCMPISTRM", "PEXTRB", "PEXTRD",
    "PEXTRQ", "PEXTRW", "PHADDSW", "PHADDW", "PHADDD", "PHMINPOSUW", "PHSUBSW", "PHSUBW", "PHSUBD",
    "PINSRB", "PINSRD", "PINSRQ", "PINSRW", "PMADDUBSW", "PMADDWD", "PMAXSB", "PMAXSD", "PMAXSW",
    "PMAXUB", "PMAXUD", "PMAXUW", "PMINSB", "PMINSD", "PMINSW", "PMINUB", "PMINUD", "PMINUW",
    "PMOVMSKB", "PMOVSXBW", "PMOVSXBD", "PMOVSXBQ", "PMOVSXWD", "PMOVSXWQ", "PMOVSXDQ", "PMOVZXBW",
    "PMOVZXBD", "PMOVZXBQ", "PMOVZXWD", "PMOVZXWQ", "PMOVZXDQ", "PMULDQ", "PMULHRSW", "PMULHUW",
    "PMULHW", "PMULLD", "PMULLW", "PMULUDQ", "POP", "POPA", "POPAD", "POPCNT", "POPF", "POPFD",
    "POPFQ", "POR", "PREFETCHT0", "PREFETCHT1", "PREFETCHT2", "PREFETCHNTA", "PSADBW", "PSHUFB",
    "PSHUFD", "PSHUFHW", "PSHUFLW", "PSHUFW", "PSIGNB", "PSIGNW", "PSIGND", "PSLLDQ", "PSLLW",
    "PSLLD", "PSLLQ", "PSRAW", "PSRAD", "PSRLDQ", "PSRLW", "PSRLD", "PSRLQ", "PSUBB", "PSUBW",
    "PSUBD", "PSUBQ", "PSUBSB", "PSUBSW", "PSUBUSB", "PSUBUSW", "PTEST", "PUNPCKHBW", "PUNPCKHWD",
    "PUNPCKHDQ", "PUNPCKHQDQ", "PUNPCKLBW", "PUNPCKLWD", "PUNPCKLDQ", "PUNPCKLQDQ", "PUSH", "PUSHA",
    "PUSHAD", "PUSHF", "PUSHFD", "PUSHFQ", "PXOR", "RCL", "RCR", "ROL", "ROR", "RCPPS", "RCPSS",
    "RDFSBASE", "RDGSBASE", "RDMSR", "RDPMC", "RDTSC", "RDTSCP", "RET", "ROUNDPD", "ROUNDPS",
    "ROUNDSD", "ROUNDSS", "RSM", "RSQRTPS", "RSQRTSS", "SAHF", "SAL", "SAR", "SHR", "SCASB",
    "SCASW", "SCASD", "SCASQ", "SETA", "SETAE", "SETB", "SETBE", "SETE", "SETG", "SETGE", "SETL",
    "SETLE", "SETNE", "SETNO", "SETNP", "SETNS", "SETO", "SETPE", "SETS", "SFENCE", "SGDT", "SHLD",
    "SHRD", "SHUFPD", "SHUFPS", "SIDT", "SLDT", "SMSW", "SQRTPD", "SQRTPS", "SQRTSD", "SQRTSS",
    "STC", "STD", "STI", "STMXCSR", "STOSB", "STOSW", "STOSD", "STOSQ", "STR", "SUBPD", "SUBPS",
    "SUBSD", "SUBSS", "SWAPGS", "SYSCALL", "SYSENTER", "SYSEXIT", "SYSRET", "TEST", "UCOMISD",
    "UCOMISS", "UD2", "UNPCKHPD", "UNPCKHPS", "UNPCKLPD", "UNPCKLPS", "VERR", "VERW", "VMRUN",
    "VMMCALL", "VMLOAD", "VMSAVE", "STGI", "CLGI", "VMCALL", "VMLAUNCH", "VMFUNC", "VMCLEAR",
    "VMPTRLD", "VMPTRST", "VMREAD", "VMWRITE", "VMXOFF", "VMXON", "INVEPT", "INVVPID", "FWAIT",
    "WBINVD", "WRFSBASE", "WRGSBASE", "WRMSR", "XADD", "XCHG", "XGETBV", "XLATB", "XORPD", "XORPS",
    "XRSTOR", "XRSTOR64", "XSAVE", "XSAVE64", "XSAVEOPT", "XSAVEOPT64", "XSETBV",
};

// The distinct mnemonics, collected in table order, must equal kFirstAppearances exactly, so
// adding, renaming or moving an entry that brings a new mnemonic means editing that list too.
TEST(InstructionTable, MnemonicsFirstAppearInTheExpectedOrder) {
    const std::vector<std::string> expected(std::begin(kFirstAppearances), std::end(kFirstAppearances));
    // Guards the literal list itself before any comparison: 609 distinct names.
    ASSERT_EQ(expected.size(), 609u);
    std::vector<std::string> actual;
    std::set<std::string> seen;
    for (unsigned i = 0; i < kInstructionCount; ++i) {
        // A null mnemonic is stopped here, before it is converted to a string on the next line.
        ASSERT_NE(kInstructionTable[i].mnemonic, nullptr) << i;
        // insert(...).second is true only for the first occurrence, which is what keeps the
        // first-appearance order.
        if (seen.insert(kInstructionTable[i].mnemonic).second) actual.push_back(kInstructionTable[i].mnemonic);
    }
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(actual[i], expected[i]) << "first appearance number " << i;
    }
}

// The expected kind, code and size of one OperandSpec, as raw numbers.
struct ExpectedOperand {
    unsigned kind, code, size;
};

// One expected table entry: opcode, digit, mnemonic, operands and position form the key that finds
// it, and the remaining fields are compared once it is found.
struct TellingRow {
    Bytes opcode;
    int digit;  // -1: none
    const char* mnemonic;
    std::vector<ExpectedOperand> operands;
    unsigned immediate1, immediate2;
    std::uint16_t flags;  // without the three low bits
    unsigned position;    // member of its group, from 0
    unsigned groupSize;
    // The group's row numbers, which every member shares.
    unsigned row16, row32, row64;
};

// Known rows of the table, with every column.
const std::vector<TellingRow> kTellingRows = {
    {{0x14}, -1, "ADC", {{1, 1, 0}, {4, 1, 0}}, 1, 0, 0x038, 0, 1, 0, 0, 1},
    {{0x15}, -1, "ADC", {{1, 2, 0}, {4, 2, 0}}, 2, 0, 0x008, 0, 3, 1, 1, 2},
    {{0x15}, -1, "ADC", {{1, 3, 0}, {4, 3, 0}}, 4, 0, 0x030, 1, 3, 1, 1, 2},
    {{0x48, 0x15}, -1, "ADC", {{1, 4, 0}, {4, 3, 0}}, 4, 0, 0x000, 2, 3, 1, 1, 2},
    {{0x83}, 2, "ADC", {{6, 11, 3}, {4, 1, 0}}, 1, 0, 0x4C8, 0, 3, 1, 1, 2},
    {{0x01}, -1, "ADD", {{6, 12, 4}, {8, 12, 0}}, 0, 0, 0x470, 1, 3, 1, 1, 2},
    {{0x66, 0x0F, 0x58}, -1, "ADDPD", {{8, 5, 0}, {6, 5, 6}}, 0, 0, 0x078, 0, 1, 0, 0, 1},
    {{0xF2, 0x0F, 0x58}, -1, "ADDSD", {{8, 5, 0}, {6, 5, 5}}, 0, 0, 0x078, 0, 1, 0, 0, 1},
    {{0x66, 0x0F, 0x3A, 0xDF}, -1, "AESKEYGENASSIST", {{8, 5, 0}, {6, 5, 6}, {4, 1, 0}}, 1, 0, 0x078, 0, 1, 0, 0, 1},
    {{0xE8}, -1, "CALL", {{4, 6, 0}}, 2, 0, 0x008, 0, 2, 1, 1, 4},
    {{0xE8}, -1, "CALL", {{4, 7, 0}}, 4, 0, 0x030, 1, 2, 1, 1, 4},
    {{0x9A}, -1, "CALL", {{4, 9, 0}}, 6, 0, 0x010, 1, 2, 1, 1, 0},
    {{0xFF}, 6, "PUSH", {{6, 13, 5}}, 0, 0, 0x0E0, 2, 3, 1, 1, 8},
    {{0xE3}, -1, "JECXZ", {{4, 5, 0}}, 1, 0, 0x010, 1, 3, 2, 2, 7},
    {{0xA1}, -1, "MOV", {{1, 3, 0}, {4, 12, 0}}, 0x41, 0, 0x030, 1, 3, 1, 1, 2},
    {{0xC8}, -1, "ENTER", {{4, 2, 0}, {5, 1, 0}}, 2, 1, 0x038, 0, 1, 0, 0, 1},
    {{0xCC}, -1, "INT", {{2, 2, 0}}, 0, 0, 0x038, 0, 1, 0, 0, 1},
    {{0xD0}, 2, "RCL", {{6, 10, 2}, {2, 1, 0}}, 0, 0, 0x0F8, 0, 1, 0, 0, 1},
    {{0x62}, -1, "BOUND", {{8, 12, 0}, {7, 10, 0}}, 0, 0, 0x050, 1, 2, 1, 1, 0},
    {{0xD8}, 0, "FADD", {{7, 14, 0}}, 0, 0, 0x0F8, 0, 1, 0, 0, 1},
    {{0xD8, 0xC0}, -1, "FADD", {{1, 13, 0}, {3, 33, 0}}, 0, 0, 0x138, 0, 1, 0, 0, 1},
    {{0xD9, 0xE0}, -1, "FCHS", {}, 0, 0, 0x138, 0, 1, 0, 0, 1},
    {{0x0F, 0x01, 0xC8}, -1, "MONITOR", {}, 0, 0, 0x138, 0, 1, 0, 0, 1},
    {{0x0F, 0xAE}, 5, "LFENCE", {}, 0, 0, 0x178, 0, 1, 0, 0, 1},
    {{0x66, 0x0F, 0x73}, 7, "PSLLDQ", {{9, 5, 0}, {4, 1, 0}}, 1, 0, 0x178, 0, 1, 0, 0, 1},
    {{0xF3, 0x0F, 0xB8}, -1, "POPCNT", {{8, 12, 0}, {6, 12, 4}}, 0, 0, 0x070, 1, 3, 1, 1, 2},
    {{0x48, 0x63}, -1, "MOVSXD", {{8, 13, 0}, {6, 12, 4}}, 0, 0, 0x060, 0, 1, 4, 4, 9},
    {{0xF3, 0x0F, 0xAE}, 0, "RDFSBASE", {{9, 12, 0}}, 0, 0, 0x160, 0, 2, 4, 4, 3},
    {{0x0F, 0x01, 0xF8}, -1, "SWAPGS", {}, 0, 0, 0x120, 0, 1, 4, 4, 1},
    {{0x0F, 0xC7}, 1, "CMPXCHG8B", {{7, 5, 0}}, 0, 0, 0x4F8, 0, 2, 0, 0, 3},
    {{0x48, 0x0F, 0xC7}, 1, "CMPXCHG16B", {{7, 6, 0}}, 0, 0, 0x4C0, 1, 2, 0, 0, 3},
    {{0x0F, 0xA1}, -1, "POP", {{1, 9, 0}}, 0, 0, 0x020, 2, 3, 1, 1, 8},
    {{0xA6}, -1, "CMPSB", {}, 0, 0, 0x238, 0, 1, 0, 0, 1},
};

// An entry matches when opcode bytes, mnemonic, digit presence and value, every operand's kind,
// code and size, and its offset in the group all agree; for example the two ADC 15 rows share
// opcode and mnemonic and differ in operand codes 2 and 3 and in positions 0 and 1.
bool MatchesKey(unsigned index, const TellingRow& row) {
    const InstructionEntry& e = kInstructionTable[index];
    if (OpcodeOf(e) != row.opcode || std::string(e.mnemonic) != row.mnemonic) return false;
    // The first test fails when exactly one side lacks a digit; the second compares the digit
    // value only when the row gives one.
    if ((row.digit < 0) != !e.HasDigit() || (row.digit >= 0 && e.Digit() != unsigned(row.digit))) return false;
    if (OperandCount(e) != row.operands.size()) return false;
    for (std::size_t i = 0; i < row.operands.size(); ++i) {
        const OperandSpec& descriptor = e.operands[i];
        if (descriptor.kind != row.operands[i].kind || descriptor.code != row.operands[i].code ||
            descriptor.size != row.operands[i].size) {
            return false;
        }
    }
    // The unsigned subtraction is safe because GroupsAreContiguousFromTheirBase ensures that
    // groupBase never exceeds the index.
    return index - e.groupBase == row.position;
}

// Each known row must match exactly one entry; a second match would mean that the key no longer
// tells entries apart.
TEST(InstructionTable, MatchesTheTellingRowsColumnByColumn) {
    for (const TellingRow& row : kTellingRows) {
        SCOPED_TRACE(Hex(row.opcode) + " " + row.mnemonic + " member " + std::to_string(row.position));
        std::vector<unsigned> found;
        for (unsigned i = 0; i < kInstructionCount; ++i) {
            if (MatchesKey(i, row)) found.push_back(i);
        }
        ASSERT_EQ(found.size(), 1u);
        const InstructionEntry& e = kInstructionTable[found[0]];
        EXPECT_EQ(e.OpcodeByteCount(), row.opcode.size());
        // Opcode bytes past the count must be zero up to the fifth.
        for (unsigned i = e.OpcodeByteCount(); i < 5; ++i) EXPECT_EQ(e.opcode[i], 0) << "byte " << i;
        // Operand slots past the count must have kind zero.
        for (unsigned i = OperandCount(e); i < 4; ++i) {
            EXPECT_EQ(e.operands[i].kind, 0) << "operand " << i;
        }
        EXPECT_EQ(e.immediateSize1, row.immediate1);
        EXPECT_EQ(e.immediateSize2, row.immediate2);
        // The three low flag bits are masked off on both sides of the comparison.
        EXPECT_EQ(e.flags & ~0x7u, row.flags);
        // The group size is recomputed from the found entry's base, so a missing or extra
        // neighbouring member shows up here.
        EXPECT_EQ(GroupSize(e.groupBase), row.groupSize);
        EXPECT_EQ(e.row16, row.row16);
        EXPECT_EQ(e.row32, row.row32);
        EXPECT_EQ(e.row64, row.row64);
    }
}

// The member of each group that the row picks for s = 0 (or the only member)
// carries the mode's registration flag; nothing else does.
TEST(InstructionTable, RegistrationFlagsFollowTheRows) {
    // For each group and mode, exactly one member may carry that mode's registration flag, or none
    // when the row is absent.
    for (unsigned base : GroupBases()) {
        const unsigned size = GroupSize(base);
        for (unsigned mode = 0; mode < kModes; ++mode) {
            const VariantRow& row = RowTable(mode, RowOf(kInstructionTable[base], mode));
            // -1 stands for no registered member, which is the result for an absent row.
            int registered = -1;
            // The member that s = 0 selects is registered; when s = 0 has no form but the row is
            // present, as 64-bit row 9 of MOVSXD, member 0 is taken instead.
            if (!RowIsAbsent(row)) registered = row.offsets[0] == kNoForm ? 0 : row.offsets[0];
            // That fallback to member 0 is unambiguous only for single-entry groups, hence the
            // size check.
            if (row.offsets[0] == kNoForm && !RowIsAbsent(row)) {
                EXPECT_EQ(size, 1u) << Describe(base) << ": only a single form may lack an s = 0 member";
            }
            for (unsigned member = 0; member < size; ++member) {
                const bool flagged = (kInstructionTable[base + member].flags & kModeFlags[mode]) != 0;
                // The comparison checks both directions: the registered member is flagged and
                // every other member is not.
                EXPECT_EQ(flagged, int(member) == registered) << Describe(base + member) << " " << kModeNames[mode];
            }
        }
    }
}

// A model of the per-mode tries of the decoder, following its insertion rules,
// that also reports a key registered twice (a ModRM-node cell written twice).
class TrieModel {
public:
    // The root byte node takes cells 0 to 255, and a zero cell means empty.
    TrieModel() { Reserve(256); }

    // Empty when the insertion succeeds, else why it fails.
    std::string Insert(const InstructionEntry& e, unsigned index, bool mode64) {
        // Every step below reads only the opcode bytes, the digit and the two flags, as the trie
        // keys are built from them.
        const unsigned count = e.OpcodeByteCount();
        const bool digit = e.HasDigit();
        const bool mod3 = (e.flags & Mod3Opcode) != 0;
        const bool regDigit = (e.flags & RegDigit) != 0;
        // A leaf stores the table index in the payload bits, so an index must fit in kPayloadMask;
        // the table holds 1772 entries.
        const std::uint32_t leaf = kLeaf + index;
        unsigned node = 0;
        // In 64-bit mode a first byte from 40 to 4F is skipped as a REX marker, so {48 63} MOVSXD
        // is inserted under 63 alone; in the other modes these bytes are opcodes in their own
        // right.
        unsigned i = (mode64 && e.opcode[0] >= 0x40 && e.opcode[0] <= 0x4F) ? 1 : 0;
        for (; i < count; ++i) {
            const std::uint8_t b = e.opcode[i];
            const bool last = i == count - 1;
            // The count >= 2 test keeps count - 2 from wrapping around for a one-byte opcode.
            const bool secondLast = count >= 2 && i == count - 2;
            const std::uint32_t cell = cells_[node + b];
            if (cell == 0) {
                // A mod-3 form without a digit ends in a full ModRM value: the second-last byte
                // gets a new ModRM node and the last byte picks its cell, so D8 C0 puts a ModRM
                // node under D8 and the leaf in cell C0 of that node.
                if (mod3 && secondLast && !digit) {
                    const unsigned modrm = Reserve(kModrmNodeSize);
                    cells_[node + b] = kModrmNode + modrm;
                    cells_[modrm + e.opcode[i + 1]] = leaf;
                    return "";
                }
                // A form without a digit whose last byte is reached becomes a leaf directly in the
                // current node.
                if (last && !digit) {
                    cells_[node + b] = leaf;
                    return "";
                }
                // A digit form opens a ModRM node at its last byte and stores its digit there.
                if (last) {
                    const unsigned modrm = Reserve(kModrmNodeSize);
                    cells_[node + b] = kModrmNode + modrm;
                    return StoreDigit(modrm, e, leaf);
                }
                // A byte in the middle of the opcode opens a fresh 256-cell byte node, and the
                // walk goes on from it.
                const unsigned next = Reserve(256);
                cells_[node + b] = kByteNode + next;
                node = next;
                continue;
            }
            // Cells keep the kind above the 15 payload bits and the node offset or table index in
            // the payload.
            const std::uint32_t kind = cell & ~kPayloadMask;
            const unsigned payload = cell & kPayloadMask;
            if (kind == kByteNode) {
                // A byte node where this opcode ends means that a longer opcode already uses it as
                // a prefix, so this form cannot become a leaf.
                if (last) return "a byte node where the opcode ends";
                node = payload;
                continue;
            }
            // A leaf before the last byte means that a shorter opcode already ends here.
            if (kind == kLeaf) return "a leaf on the path";
            // A ModRM node.
            if (mod3 && secondLast && !digit) {
                if (cells_[payload + e.opcode[i + 1]] != 0) return "ModRM value registered twice";
                cells_[payload + e.opcode[i + 1]] = leaf;
                return "";
            }
            // Only the last byte of a digit form that is mod-3 or RegDigit may share an existing
            // ModRM node; DigitFormsCarryExactlyOneDigitKind ensures that every digit form has one
            // of the two flags.
            if ((!mod3 && !regDigit) || !last || !digit) return "a ModRM node where the form has no digit";
            return StoreDigit(payload, e, leaf);
        }
        // Reached when the loop never inserts, for example a one-byte opcode from 40 to 4F in
        // 64-bit mode, whose only byte is skipped.
        return "opcode consumed without an insertion";
    }

private:
    // The three kind tags differ only in the bits above kPayloadMask, so masking a cell separates
    // its kind from its payload.
    static constexpr std::uint32_t kLeaf = 0x10000, kByteNode = 0x18000, kModrmNode = 0x20000;
    static constexpr std::uint32_t kPayloadMask = 0x7FFF;
    // A ModRM node has 256 cells, one per full ModRM value, plus 8 digit cells at 256 + digit.
    static constexpr unsigned kModrmNodeSize = 264;

    // Appends n zeroed cells and returns their start offset; nodes are referred to by offset, so
    // growing the vector leaves earlier nodes valid.
    unsigned Reserve(unsigned n) {
        const unsigned at = static_cast<unsigned>(cells_.size());
        cells_.resize(at + n, 0);
        return at;
    }

    // A mod-3 digit form takes all eight ModRM values with mod 3 and that reg field, so digit 5
    // fills cells E8 to EF; any other digit form takes the single cell 256 + digit, so the two
    // kinds never collide in this model.
    std::string StoreDigit(unsigned modrm, const InstructionEntry& e, std::uint32_t leaf) {
        if (e.flags & Mod3Opcode) {
            for (unsigned j = 0; j < 8; ++j) {
                std::uint32_t& slot = cells_[modrm + 0xC0 + e.Digit() * 8 + j];
                if (slot != 0) return "mod-3 digit cell registered twice";
                slot = leaf;
            }
        } else {
            std::uint32_t& slot = cells_[modrm + 256 + e.Digit()];
            if (slot != 0) return "digit registered twice";
            slot = leaf;
        }
        return "";
    }

    std::vector<std::uint32_t> cells_;
};

// 66, F2 and F3 count as mandatory prefixes only when they are the first opcode byte.
bool IsMandatoryPrefix(std::uint8_t b) { return b == 0x66 || b == 0xF2 || b == 0xF3; }

// Each mode gets two tries, one for forms that start with a mandatory prefix and one for the rest,
// filled in table order, with REX skipping only in 64-bit mode; any failure names the entry.
TEST(InstructionTable, RegistersEveryModeWithoutConflict) {
    for (unsigned mode = 0; mode < kModes; ++mode) {
        SCOPED_TRACE(kModeNames[mode]);
        TrieModel prefixed, plain;
        unsigned registered = 0;
        // Mandatory-prefix forms first, then the others, each pass in table order.
        for (int pass = 0; pass < 2; ++pass) {
            for (unsigned i = 0; i < kInstructionCount; ++i) {
                const InstructionEntry& e = kInstructionTable[i];
                // An entry is skipped when it lacks the mode's flag or when its prefix kind does
                // not belong to this pass.
                if (!(e.flags & kModeFlags[mode]) || IsMandatoryPrefix(e.opcode[0]) != (pass == 0)) continue;
                ++registered;
                const std::string failure = (pass == 0 ? prefixed : plain).Insert(e, i, mode == 2);
                EXPECT_EQ(failure, "") << Describe(i);
            }
        }
        // Guards against a filter that lets almost nothing through and so passes trivially.
        EXPECT_GT(registered, 1000u);
    }
}

// The same property stated on keys: (registered opcode bytes, digit, exact
// ModRM for register-only digit forms) is unique in every mode.
TEST(InstructionTable, RegistrationKeysAreUniquePerMode) {
    // A key is (opcode bytes without a 64-bit REX marker, raw digit, ModRM or -1), and a mod-3
    // digit form adds eight keys, the same cells StoreDigit fills; a repeated key reports both
    // entries.
    for (unsigned mode = 0; mode < kModes; ++mode) {
        std::map<std::tuple<Bytes, unsigned, int>, unsigned> keys;
        for (unsigned i = 0; i < kInstructionCount; ++i) {
            const InstructionEntry& e = kInstructionTable[i];
            if (!(e.flags & kModeFlags[mode])) continue;
            Bytes opcode = OpcodeOf(e);
            if (mode == 2 && opcode[0] >= 0x40 && opcode[0] <= 0x4F) opcode.erase(opcode.begin());
            std::vector<int> modrms = {-1};
            if (e.HasDigit() && (e.flags & Mod3Opcode)) {
                modrms.clear();
                for (unsigned j = 0; j < 8; ++j) modrms.push_back(int(0xC0 + e.Digit() * 8 + j));
            }
            for (int modrm : modrms) {
                const auto inserted = keys.emplace(std::make_tuple(opcode, e.Digit(), modrm), i);
                EXPECT_TRUE(inserted.second) << kModeNames[mode] << ": " << Describe(i) << " and "
                                             << Describe(inserted.first->second);
            }
        }
    }
}

// The 26 listed groups plus the 16 INC and DEC bytes 40 to 4F plus the eight digits of 82 give the
// 50 groups checked below.
TEST(InstructionTable, GroupsMissingFrom64BitModeAreTheListedOnes) {
    // (opcode bytes, digit or -1) of the first member of each such group.
    std::set<std::pair<Bytes, int>> expected = {
        {{0x37}, -1}, {{0xD5}, -1}, {{0xD4}, -1}, {{0x3F}, -1},  // AAA, AAD, AAM, AAS
        {{0x27}, -1}, {{0x2F}, -1}, {{0x63}, -1}, {{0x62}, -1},  // DAA, DAS, ARPL, BOUND
        {{0x9A}, -1}, {{0xEA}, -1},                              // CALL and JMP ptr16:16/32
        {{0xCE}, -1}, {{0x9F}, -1}, {{0x9E}, -1},                // INTO, LAHF, SAHF
        {{0xC5}, -1}, {{0xC4}, -1}, {{0xD6}, -1},                // LDS, LES, SALC
        {{0x0E}, -1}, {{0x16}, -1}, {{0x1E}, -1}, {{0x06}, -1},  // PUSH cs, ss, ds, es
        {{0x1F}, -1}, {{0x07}, -1}, {{0x17}, -1},                // POP ds, es, ss
        {{0x60}, -1}, {{0x61}, -1}, {{0x0F, 0xAA}, -1},          // PUSHA, POPA, RSM
    };
    for (std::uint8_t b = 0x40; b <= 0x4F; ++b) expected.insert({{b}, -1});  // INC, DEC
    for (int digit = 0; digit < 8; ++digit) expected.insert({{0x82}, digit});
    ASSERT_EQ(expected.size(), 50u);

    std::set<std::pair<Bytes, int>> actual;
    for (unsigned base : GroupBases()) {
        const InstructionEntry& e = kInstructionTable[base];
        // Only groups whose 64-bit row is entirely absent are collected; row 9 has real offsets
        // for s 4 to 7 and so does not count.
        if (!RowIsAbsent(kRows64[e.row64])) continue;
        // Such groups must use 64-bit row 0, the one all-kNoForm row.
        EXPECT_EQ(e.row64, 0) << Describe(base);
        actual.insert({OpcodeOf(e), e.HasDigit() ? int(e.Digit()) : -1});
        for (unsigned member = 0; member < GroupSize(base); ++member) {
            // No member of an absent group may be registered for 64-bit mode.
            EXPECT_FALSE(kInstructionTable[base + member].flags & Mode64Entry) << Describe(base + member);
        }
    }
    EXPECT_EQ(actual, expected);
}

// Every entry is the form that some prefix combination selects in some mode
// (without REX.W outside 64-bit mode).
TEST(InstructionTable, EveryEntryIsSelectable) {
    // A member passes if some mode's row selects its offset for some s, where only s 0 to 3 are
    // tried outside 64-bit mode and all eight in 64-bit mode.
    for (unsigned i = 0; i < kInstructionCount; ++i) {
        const InstructionEntry& e = kInstructionTable[i];
        const unsigned member = i - e.groupBase;
        bool selectable = false;
        for (unsigned mode = 0; mode < kModes; ++mode) {
            const VariantRow& row = RowTable(mode, RowOf(kInstructionTable[e.groupBase], mode));
            const unsigned selectors = mode == 2 ? 8 : 4;
            for (unsigned s = 0; s < selectors; ++s) selectable = selectable || row.offsets[s] == member;
        }
        EXPECT_TRUE(selectable) << Describe(i);
    }
}

// MOVSXD must be one single-entry group {48 63} that s 0 to 3 never select and s 4 to 7 always do,
// registered in 64-bit mode only.
TEST(InstructionTable, MovsxdExistsOnlyWithRexW) {
    unsigned found = 0;
    for (unsigned i = 0; i < kInstructionCount; ++i) {
        const InstructionEntry& e = kInstructionTable[i];
        if (std::string(e.mnemonic) != "MOVSXD") continue;
        ++found;
        EXPECT_EQ(OpcodeOf(e), (Bytes{0x48, 0x63}));
        EXPECT_EQ(GroupSize(e.groupBase), 1u);
        for (unsigned s = 0; s < 4; ++s) EXPECT_EQ(kRows64[e.row64].offsets[s], kNoForm) << s;
        for (unsigned s = 4; s < 8; ++s) EXPECT_EQ(kRows64[e.row64].offsets[s], 0) << s;
        EXPECT_EQ(e.flags & (Mode16Entry | Mode32Entry | Mode64Entry), Mode64Entry);
    }
    EXPECT_EQ(found, 1u);
}

// The REX.W marker 0x48 starts exactly the members that REX.W selects in
// 64-bit mode, and of these only MOVSXD is registered.
TEST(InstructionTable, RexWMarkerStartsTheRexWForms) {
    // A member starts with the 0x48 marker exactly when its 64-bit row picks a different member
    // for s >= 4 and it is the s = 4 member; for ADC 15 with row 2, s = 4 picks member 2, {48 15}.
    for (unsigned base : GroupBases()) {
        const InstructionEntry& first = kInstructionTable[base];
        if (first.row64 == 0) continue;  // not in 64-bit mode (INC and DEC 40..4F among them)
        const VariantRow& row = kRows64[first.row64];
        // Rows 2, 3 and 9 are the 64-bit rows whose upper four offsets differ from the lower four;
        // the other rows repeat the same four.
        const bool rexWSelects = first.row64 == 2 || first.row64 == 3 || first.row64 == 9;
        for (unsigned member = 0; member < GroupSize(base); ++member) {
            const InstructionEntry& e = kInstructionTable[base + member];
            const bool marked = e.OpcodeByteCount() > 1 && e.opcode[0] == 0x48;
            EXPECT_EQ(marked, rexWSelects && row.offsets[4] == member) << Describe(base + member);
            // Marked members other than MOVSXD carry no registration flag, so none of them is ever
            // inserted into a trie.
            if (marked && std::string(e.mnemonic) != "MOVSXD") {
                EXPECT_FALSE(e.flags & (Mode16Entry | Mode32Entry | Mode64Entry)) << Describe(base + member);
            }
        }
    }
}

// Every entry has one to five opcode bytes with zero padding, a digit from 0 to 7 or kNoDigit, and
// a non-empty mnemonic of uppercase letters and digits only.
TEST(InstructionTable, OpcodeBytesAndShape) {
    for (unsigned i = 0; i < kInstructionCount; ++i) {
        const InstructionEntry& e = kInstructionTable[i];
        EXPECT_GE(e.OpcodeByteCount(), 1u) << Describe(i);
        EXPECT_LE(e.OpcodeByteCount(), 5u) << Describe(i);
        for (unsigned b = e.OpcodeByteCount(); b < 5; ++b) EXPECT_EQ(e.opcode[b], 0) << Describe(i);
        EXPECT_TRUE(e.Digit() <= 7 || e.Digit() == kNoDigit) << Describe(i);
        const std::string mnemonic = e.mnemonic;
        EXPECT_FALSE(mnemonic.empty()) << i;
        for (char c : mnemonic) {
            const unsigned char u = static_cast<unsigned char>(c);
            EXPECT_TRUE(std::isupper(u) || std::isdigit(u)) << Describe(i);
        }
    }
}

// Digit forms need HasModRM and exactly one of RegDigit and Mod3Opcode, the choice TrieModel uses
// at an existing ModRM node; forms without a digit never carry RegDigit.
TEST(InstructionTable, DigitFormsCarryExactlyOneDigitKind) {
    for (unsigned i = 0; i < kInstructionCount; ++i) {
        const InstructionEntry& e = kInstructionTable[i];
        const bool regDigit = (e.flags & RegDigit) != 0;
        const bool mod3 = (e.flags & Mod3Opcode) != 0;
        if (e.HasDigit()) {
            EXPECT_TRUE(e.flags & HasModRM) << Describe(i);
            EXPECT_NE(regDigit, mod3) << Describe(i);
        } else {
            EXPECT_FALSE(regDigit) << Describe(i);
        }
        if (mod3 && !e.HasDigit()) {
            // The last opcode byte is a complete mod-3 ModRM value, not decoded as an operand.
            EXPECT_GE(e.OpcodeByteCount(), 2u) << Describe(i);
            // Values C0 and above have mod 3.
            EXPECT_GE(e.opcode[e.OpcodeByteCount() - 1], 0xC0) << Describe(i);
            // The ModRM byte already belongs to the opcode, so it is not flagged for operand
            // decoding.
            EXPECT_FALSE(e.flags & HasModRM) << Describe(i);
        }
        if (mod3 && e.HasDigit()) {
            // Register-only digit forms: the fences, the shifts by immediate, the
            // FS/GS base instructions and the register NOPs of 0F 18.
            const std::uint8_t opcode = e.opcode[e.OpcodeByteCount() - 1];
            EXPECT_TRUE(opcode == 0xAE || opcode == 0x71 || opcode == 0x72 || opcode == 0x73 || opcode == 0x18)
                << Describe(i);
            // The second-last byte must be 0F, so these are 0F two-byte opcodes, possibly after a
            // mandatory prefix.
            EXPECT_EQ(e.opcode[e.OpcodeByteCount() - 2], 0x0F) << Describe(i);
            EXPECT_FALSE(HasOperandKind(e, kOperandMemory)) << Describe(i);
        }
    }
}

// HasModRM is set exactly when the entry has a digit or an operand drawn from ModRM.
TEST(InstructionTable, ModRMFlagFollowsTheOperands) {
    for (unsigned i = 0; i < kInstructionCount; ++i) {
        const InstructionEntry& e = kInstructionTable[i];
        const bool modrmOperand = HasOperandKind(e, kOperandRegOrMemory) || HasOperandKind(e, kOperandMemory) ||
                                  HasOperandKind(e, kOperandRegField) || HasOperandKind(e, kOperandRegister);
        EXPECT_EQ((e.flags & HasModRM) != 0, e.HasDigit() || modrmOperand) << Describe(i);
        // The decoder needs an r/m descriptor, or a ModRM byte that belongs to the opcode.
        const bool rmOperand = HasOperandKind(e, kOperandRegOrMemory) || HasOperandKind(e, kOperandMemory) ||
                               HasOperandKind(e, kOperandRegister);
        // A ModRM byte without any r/m-type operand is allowed only when the ModRM is part of the
        // opcode.
        if ((e.flags & HasModRM) && !rmOperand) {
            EXPECT_TRUE(e.flags & Mod3Opcode) << Describe(i);
        }
    }
}

// Unused slots must be all zero, the reserved byte is zero everywhere, size is used only by the
// r/m kind, and each kind's code must lie in its range.
TEST(InstructionTable, OperandDescriptorsUseValidCodes) {
    for (unsigned i = 0; i < kInstructionCount; ++i) {
        const InstructionEntry& e = kInstructionTable[i];
        const unsigned count = OperandCount(e);
        for (unsigned k = 0; k < 4; ++k) {
            const OperandSpec& descriptor = e.operands[k];
            SCOPED_TRACE(Describe(i) + " operand " + std::to_string(k));
            EXPECT_EQ(descriptor.reserved, 0);
            if (k >= count) {
                EXPECT_EQ(descriptor.kind, 0);
                EXPECT_EQ(descriptor.code, 0);
                EXPECT_EQ(descriptor.size, 0);
                continue;
            }
            if (descriptor.kind != kOperandRegOrMemory) {
                EXPECT_EQ(descriptor.size, 0);
            }
            const unsigned code = descriptor.code;
            switch (descriptor.kind) {
                case kOperandFixedRegister: EXPECT_TRUE(code >= 1 && code <= 15); break;
                case kOperandConstant: EXPECT_TRUE(code == 1 || code == 2); break;
                case kOperandOpcodeRegister: EXPECT_TRUE(code >= 1 && code <= 40); break;
                case kOperandImmediate1:
                case kOperandImmediate2: EXPECT_TRUE(code >= 1 && code <= 13); break;
                case kOperandRegOrMemory:
                    EXPECT_TRUE(descriptor.size >= 1 && descriptor.size <= 25);
                    // The r/m kind also has to pass the register class check of the next cases.
                    [[fallthrough]];
                case kOperandRegField:
                case kOperandRegister:
                    // Classes 2..13; no entry uses the ymm class 6.
                    EXPECT_TRUE(code >= 2 && code <= 13 && code != 6);
                    break;
                case kOperandMemory: EXPECT_TRUE(code >= 1 && code <= 25); break;
                // Any kind outside the known set fails.
                default: ADD_FAILURE() << "kind " << unsigned(descriptor.kind);
            }
        }
    }
}

// A register implied by the opcode names the register of the opcode's low
// three bits (the decoder never reads them): 50+r PUSH, D8 C0+i FADD, ...
TEST(InstructionTable, OpcodeRegistersMatchTheirOpcodeByte) {
    // The register is derived from the code: codes from 33 on give code - 33, lower codes give
    // (code - 1) % 8, so code 35 needs a last byte ending in 2, such as C2, and code 12 needs low
    // bits 3.
    unsigned checked = 0;
    for (unsigned i = 0; i < kInstructionCount; ++i) {
        const InstructionEntry& e = kInstructionTable[i];
        for (unsigned k = 0; k < OperandCount(e); ++k) {
            if (e.operands[k].kind != kOperandOpcodeRegister) continue;
            ++checked;
            const unsigned code = e.operands[k].code;
            const unsigned number = code >= 33 ? code - 33 : (code - 1) % 8;
            EXPECT_EQ(e.opcode[e.OpcodeByteCount() - 1] & 7u, number) << Describe(i);
        }
    }
    // Ensures that the check actually ran over many entries.
    EXPECT_GT(checked, 100u);
}

// An entry's immediate sizes must equal the size codes of its first and second immediate operands,
// or 0 without one; the ENTER row's codes 2 and 1 give sizes 2 and 1.
TEST(InstructionTable, ImmediateSizesMatchTheirDescriptors) {
    // Size code of the field by immediate kind 1..13.
    const unsigned expectedSize[14] = {0, 1, 2, 4, 8, 1, 2, 4, 4, 6, 0x41, 0x41, 0x41, 0x41};
    for (unsigned i = 0; i < kInstructionCount; ++i) {
        const InstructionEntry& e = kInstructionTable[i];
        unsigned first = 0, second = 0;
        for (unsigned k = 0; k < OperandCount(e); ++k) {
            const OperandSpec& descriptor = e.operands[k];
            // The code <= 13 guard keeps the lookup inside the 14-entry array, and larger codes
            // are reported by OperandDescriptorsUseValidCodes.
            if (descriptor.kind == kOperandImmediate1 && descriptor.code <= 13) first = expectedSize[descriptor.code];
            if (descriptor.kind == kOperandImmediate2 && descriptor.code <= 13) second = expectedSize[descriptor.code];
        }
        EXPECT_EQ(e.immediateSize1, first) << Describe(i);
        EXPECT_EQ(e.immediateSize2, second) << Describe(i);
        // ENTER is the only entry with a second immediate.
        if (e.immediateSize2 != 0) {
            EXPECT_STREQ(e.mnemonic, "ENTER") << Describe(i);
        }
        // Size code 0x41 depends on the address size, and only the opcodes A0 to A3, as the A1 MOV
        // row, may use it.
        if (e.immediateSize1 == 0x41) {
            const std::uint8_t opcode = e.opcode[e.OpcodeByteCount() - 1];
            EXPECT_TRUE(opcode >= 0xA0 && opcode <= 0xA3) << Describe(i);
        }
    }
}

// LockPrintable must be set exactly on the listed mnemonics whose first operand is r/m or memory,
// so the register-destination forms of ADD and the rest stay unflagged.
TEST(InstructionTable, LockPrintableOnLockableDestinations) {
    const std::set<std::string> lockable = {"ADC", "ADD",        "AND", "BTC", "BTR", "BTS", "CMPXCHG",
                                            "CMPXCHG8B", "CMPXCHG16B", "DEC", "INC", "NEG", "NOT", "OR",
                                            "SBB", "SUB",        "XADD", "XCHG", "XOR"};
    unsigned locked = 0;
    for (unsigned i = 0; i < kInstructionCount; ++i) {
        const InstructionEntry& e = kInstructionTable[i];
        const bool rmDestination = OperandCount(e) > 0 && (e.operands[0].kind == kOperandRegOrMemory ||
                                                           e.operands[0].kind == kOperandMemory);
        const bool expected = lockable.count(e.mnemonic) && rmDestination;
        EXPECT_EQ((e.flags & LockPrintable) != 0, expected) << Describe(i);
        // The bool adds 0 or 1.
        locked += expected;
    }
    // Guards against a lockable set that matches almost nothing.
    EXPECT_GT(locked, 60u);
}

// RepPrintable must be set exactly on operand-less entries with a listed name, and each name must
// have at least one such entry.
TEST(InstructionTable, RepPrintableOnStringInstructions) {
    const std::set<std::string> strings = {
        "INSB",  "INSW",  "INSD",  "OUTSB", "OUTSW", "OUTSD", "MOVSB", "MOVSW", "MOVSD", "MOVSQ",
        "LODSB", "LODSW", "LODSD", "LODSQ", "STOSB", "STOSW", "STOSD", "STOSQ", "CMPSB", "CMPSW",
        "CMPSD", "CMPSQ", "SCASB", "SCASW", "SCASD", "SCASQ"};
    std::set<std::string> seen;
    for (unsigned i = 0; i < kInstructionCount; ++i) {
        const InstructionEntry& e = kInstructionTable[i];
        // The SSE2 MOVSD and CMPSD share the text but have operands.
        const bool expected = strings.count(e.mnemonic) && OperandCount(e) == 0;
        EXPECT_EQ((e.flags & RepPrintable) != 0, expected) << Describe(i);
        if (expected) seen.insert(e.mnemonic);
    }
    EXPECT_EQ(seen, strings);
}

struct NamedForm {
    Bytes opcode;
    int digit;
    std::vector<const char*> mnemonics;  // of the group's members, in order
};

// A form is looked up among group bases by opcode and digit, and several groups may share that
// key; it passes if one of them has the listed size and member mnemonics in order, and no entry
// anywhere may be named SHL.
TEST(InstructionTable, UsesTheChosenMnemonics) {
    const std::vector<NamedForm> forms = {
        {{0xD0}, 4, {"SAL"}},
        {{0xD3}, 4, {"SAL", "SAL", "SAL"}},
        {{0x7A}, -1, {"JP", "JPE"}},
        {{0x0F, 0x8A}, -1, {"JPE", "JPE"}},
        {{0x0F, 0x9A}, -1, {"SETPE"}},
        {{0x0F, 0x4A}, -1, {"CMOVP", "CMOVP", "CMOVP"}},
        {{0xC3}, -1, {"RET"}},
        {{0xCB}, -1, {"RET"}},
        {{0x90}, -1, {"NOP"}},
        {{0xF1}, -1, {"ICEBP"}},
        {{0xD6}, -1, {"SALC"}},
        {{0x9B}, -1, {"FWAIT"}},
        {{0xDB, 0xE3}, -1, {"FNINIT"}},
        {{0xDF, 0xE0}, -1, {"FNSTSW"}},
        {{0xDD}, 7, {"FNSTSW"}},
        {{0xD9}, 7, {"FNSTCW"}},
        {{0xD9}, 6, {"FNSTENV"}},
        {{0xDD}, 6, {"FNSAVE"}},
        {{0xDB, 0xE2}, -1, {"FNCLEX"}},
        {{0xDF, 0xC3}, -1, {"FFREEP"}},
        {{0xDB, 0xE0}, -1, {"FNENI"}},
        {{0xDB, 0xE1}, -1, {"FNDISI"}},
        {{0xDB, 0xE4}, -1, {"FNSETPM"}},
        {{0xCC}, -1, {"INT"}},
        {{0x0F, 0x1F}, 0, {"NOP", "NOP"}},
        {{0x0F, 0x19}, -1, {"NOP", "NOP"}},
        {{0x0F, 0x18}, 4, {"NOP", "NOP"}},
        {{0x0F, 0x0D}, 0, {"PREFETCH"}},
        {{0x0F, 0x0D}, 1, {"PREFETCHW"}},
        {{0xF0}, -1, {"LOCK"}},
        {{0xA5}, -1, {"MOVSW", "MOVSD", "MOVSQ"}},
        {{0xF2, 0x0F, 0x10}, -1, {"MOVSD"}},
        {{0x98}, -1, {"CBW", "CWDE", "CDQE"}},
        {{0xE3}, -1, {"JCXZ", "JECXZ", "JRCXZ"}},
    };
    for (const NamedForm& form : forms) {
        SCOPED_TRACE(Hex(form.opcode));
        std::vector<unsigned> bases;
        for (unsigned base : GroupBases()) {
            const InstructionEntry& e = kInstructionTable[base];
            // -1 stands for no digit, the same convention as TellingRow.
            if (OpcodeOf(e) == form.opcode && (e.HasDigit() ? int(e.Digit()) : -1) == form.digit) bases.push_back(base);
        }
        // Asserted so that bases[0] in the failure message always exists.
        ASSERT_GE(bases.size(), 1u);
        bool matched = false;
        for (unsigned base : bases) {
            if (GroupSize(base) != form.mnemonics.size()) continue;
            bool same = true;
            for (std::size_t k = 0; k < form.mnemonics.size(); ++k) {
                same = same && std::string(kInstructionTable[base + k].mnemonic) == form.mnemonics[k];
            }
            matched = matched || same;
        }
        EXPECT_TRUE(matched) << "first of " << bases.size() << ": " << Describe(bases[0]);
    }
    for (unsigned i = 0; i < kInstructionCount; ++i) EXPECT_STRNE(kInstructionTable[i].mnemonic, "SHL") << i;
}

// Only the first CC entry is checked: one constant operand with code 2; reaching the end without a
// CC entry fails.
TEST(InstructionTable, Int3CarriesTheConstantThree) {
    for (unsigned i = 0; i < kInstructionCount; ++i) {
        const InstructionEntry& e = kInstructionTable[i];
        if (OpcodeOf(e) != Bytes{0xCC}) continue;
        EXPECT_EQ(OperandCount(e), 1u);
        EXPECT_EQ(e.operands[0].kind, kOperandConstant);
        EXPECT_EQ(e.operands[0].code, 2);
        return;
    }
    ADD_FAILURE() << "no CC entry";
}

// Each x87 register form D8 C0+i ... has an entry of its own per register.
TEST(InstructionTable, X87RegisterFormsHaveOneEntryPerRegister) {
    // Counts the two-byte x87 forms by escape byte and ModRM value; each must occur once and be a
    // mod-3 form.
    std::map<std::pair<std::uint8_t, std::uint8_t>, unsigned> forms;  // (escape, ModRM) -> entries
    for (unsigned i = 0; i < kInstructionCount; ++i) {
        const InstructionEntry& e = kInstructionTable[i];
        if (e.OpcodeByteCount() != 2 || e.opcode[0] < 0xD8 || e.opcode[0] > 0xDF) continue;
        ++forms[{e.opcode[0], e.opcode[1]}];
        EXPECT_TRUE(e.flags & Mod3Opcode) << Describe(i);
    }
    for (const auto& [form, count] : forms) {
        EXPECT_EQ(count, 1u) << unsigned(form.first) << " " << unsigned(form.second);
    }
    // FADD st0, st(i) and FADDP st(i), st0 for every i.
    for (std::uint8_t i = 0; i < 8; ++i) {
        // FADD D8 C0..C7 and FADDP DE C0..C7 must both be present for all eight registers.
        EXPECT_EQ(forms.count({0xD8, std::uint8_t(0xC0 + i)}), 1u) << unsigned(i);
        EXPECT_EQ(forms.count({0xDE, std::uint8_t(0xC0 + i)}), 1u) << unsigned(i);
    }
}

// 0 and any id above 162, up to the largest unsigned value, give "ERROR!", while 1 and 162 are the
// first and last names.
TEST(RegisterName, NamesTheEdges) {
    EXPECT_STREQ(RegisterName(0), "ERROR!");
    EXPECT_STREQ(RegisterName(163), "ERROR!");
    EXPECT_STREQ(RegisterName(0xFFFFFFFFu), "ERROR!");
    EXPECT_STREQ(RegisterName(1), "al");
    EXPECT_STREQ(RegisterName(162), "gs");
}

TEST(RegisterName, NamesTheLegacyAndSegmentRegisters) {
    const std::vector<std::pair<RegisterId, const char*>> names = {
        {1, "al"},   {2, "ah"},   {3, "ax"},   {4, "eax"},  {5, "rax"},  {6, "bl"},   {7, "bh"},   {8, "bx"},
        {9, "ebx"},  {10, "rbx"}, {11, "cl"},  {12, "ch"},  {13, "cx"},  {14, "ecx"}, {15, "rcx"}, {16, "dl"},
        {17, "dh"},  {18, "dx"},  {19, "edx"}, {20, "rdx"}, {21, "dil"}, {22, "di"},  {23, "edi"}, {24, "rdi"},
        {25, "sil"}, {26, "si"},  {27, "esi"}, {28, "rsi"}, {29, "spl"}, {30, "sp"},  {31, "esp"}, {32, "rsp"},
        {33, "bpl"}, {34, "bp"},  {35, "ebp"}, {36, "rbp"}, {157, "es"}, {158, "cs"}, {159, "ss"}, {160, "ds"},
        {161, "fs"}, {162, "gs"}};
    for (const auto& [id, name] : names) EXPECT_STREQ(RegisterName(id), name) << id;
}

TEST(RegisterName, NumberedFamiliesRunWithoutGaps) {
    struct Family {
        RegisterId first;
        const char* prefix;
        unsigned count;
    };
    // The families chain with no gaps: r8b..r15 take 37 to 68, then cr 69 to 84, dr 85 to 100, mm
    // 101 to 108, xmm 109 to 124, ymm 125 to 140, st 141 to 148, tr 149 to 156, and the segment
    // registers start at 157.
    const Family families[] = {{69, "cr", 16}, {85, "dr", 16}, {101, "mm", 8}, {109, "xmm", 16},
                               {125, "ymm", 16}, {141, "st", 8}, {149, "tr", 8}};
    for (const Family& family : families) {
        for (unsigned n = 0; n < family.count; ++n) {
            EXPECT_EQ(RegisterName(family.first + n), family.prefix + std::to_string(n)) << family.prefix << n;
        }
    }
    const char* const suffixes[] = {"b", "w", "d", ""};
    for (unsigned r = 8; r <= 15; ++r) {
        for (unsigned k = 0; k < 4; ++k) {
            // Four ids per extended register, in the order b, w, d, full: r8b is 37, r8 is 40, r15
            // is 68.
            EXPECT_EQ(RegisterName(37 + (r - 8) * 4 + k), "r" + std::to_string(r) + suffixes[k]);
        }
    }
}

// Every id from 1 to kRegisterCount has a real lowercase name, and the set must hold 162 distinct
// names.
TEST(RegisterName, NamesAreDistinctAndLowerCase) {
    std::set<std::string> names;
    for (RegisterId id = 1; id <= kRegisterCount; ++id) {
        const std::string name = RegisterName(id);
        EXPECT_NE(name, "ERROR!") << id;
        for (char c : name) EXPECT_FALSE(std::isupper(static_cast<unsigned char>(c))) << id;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 162u);
}

// Plain size codes 1, 2, 4, 6 and 8 return themselves whatever the address size (address size 7
// with code 1 gives 1), 0x41 maps address sizes 1, 2 and 3 to 2, 4 and 8 and others to 0, and
// every other code, including 3 and 0x141, gives 0.
TEST(ImmediateSize, GivesBytesBySizeCodeAndAddressSize) {
    struct Case {
        unsigned addressSize, sizeCode, bytes;
    };
    const Case cases[] = {
        {3, 0x41, 8}, {1, 0x41, 2}, {2, 0x41, 4}, {0, 0x41, 0}, {4, 0x41, 0},  // the address size
        {1, 3, 0},    {2, 3, 0},    {3, 3, 0},                                  // 3 is not a size code
        {1, 1, 1},    {2, 2, 2},    {3, 4, 4},    {1, 6, 6},    {2, 8, 8},    {7, 1, 1},
        {2, 0, 0},    {2, 5, 0},    {2, 7, 0},    {2, 9, 0},    {2, 0x40, 0}, {2, 0x42, 0}, {2, 0x141, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ImmediateSize(c.addressSize, c.sizeCode), c.bytes)
            << "address size " << c.addressSize << ", size code 0x" << std::hex << c.sizeCode;
    }
}

// Every nonzero immediate size in the table must give a nonzero byte count for address sizes 1 to
// 3, so no immediate is read as empty.
TEST(ImmediateSize, IsDefinedForEverySizeTheTableUses) {
    for (unsigned i = 0; i < kInstructionCount; ++i) {
        const InstructionEntry& e = kInstructionTable[i];
        for (unsigned address = 1; address <= 3; ++address) {
            if (e.immediateSize1) {
                EXPECT_NE(ImmediateSize(address, e.immediateSize1), 0u) << Describe(i);
            }
            if (e.immediateSize2) {
                EXPECT_NE(ImmediateSize(address, e.immediateSize2), 0u) << Describe(i);
            }
        }
    }
}

}  // namespace
}  // namespace vexilor

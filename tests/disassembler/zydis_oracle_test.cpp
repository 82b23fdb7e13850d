// Zydis as an independent oracle: generated encodings of every table form,
// and a linear sweep over real code, must agree with Vexilor's decoder on
// length, mnemonic and register operands, and the formatted operands with
// Zydis's operands by value, or be listed with a reason in
// zydis_exceptions.txt.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <memory>

#include "tests/disassembler/encoding_generator.h"
#include "tests/disassembler/zydis_oracle.h"
#include "tests/support/code_corpus.h"

namespace vexilor::test {
namespace {

// Loaded once, on the first call, into a function-local static, so every test in this file shares
// one parsed exceptions list; the path is joined from the VEXILOR_SOURCE_DIR macro by literal
// concatenation.
const std::vector<OracleException>& Exceptions() {
    static const std::vector<OracleException> exceptions =
        LoadOracleExceptions(VEXILOR_SOURCE_DIR "/tests/disassembler/zydis_exceptions.txt");
    return exceptions;
}

// Keeps two separate tallies, one for the decoder comparison and one for the operand-text
// comparison. Listed disagreements are grouped for the printout by "mnemonic opcode difference"
// and listed text differences by "mnemonic opcode".
struct Tally {
    unsigned long compared = 0, agreed = 0, excepted = 0, unexplained = 0, outOfCoverage = 0, zydisFailed = 0;
    std::map<std::string, unsigned long> byException;
    unsigned long textCompared = 0, textAgreed = 0, textExcepted = 0, textUnexplained = 0;
    std::map<std::string, unsigned long> byTextException;

    // Returns true when the operand texts differ without a listed reason.
    bool CountText(int mode, const OracleResult& r) {
        // Operand texts are compared only after the decoders agree, so any other result leaves
        // every text counter untouched.
        if (r.text == TextVerdict::kNotCompared) return false;
        ++textCompared;
        if (r.text == TextVerdict::kAgree) {
            ++textAgreed;
            return false;
        }
        if (const OracleException* e = FindTextException(Exceptions(), mode, r)) {
            ++textExcepted;
            ++byTextException[e->mnemonic + " " + e->opcode];
            return false;
        }
        ++textUnexplained;
        return true;
    }

    // Returns true when the result is an unexplained disagreement.
    bool Count(int mode, const OracleResult& r) {
        switch (r.verdict) {
        // Zydis failures and results outside coverage are not counted as compared, so compared
        // always equals agreed + excepted + unexplained.
        case OracleVerdict::kZydisFails: ++zydisFailed; return false;
        case OracleVerdict::kOutOfCoverage: ++outOfCoverage; return false;
        case OracleVerdict::kAgree: ++compared; ++agreed; return false;
        case OracleVerdict::kDisagree: break;
        }
        ++compared;
        // A disagreement is excused only when the exceptions list has an entry for this mode and
        // result; otherwise it counts as unexplained and the caller reports it.
        if (const OracleException* e = FindException(Exceptions(), mode, r)) {
            ++excepted;
            ++byException[e->mnemonic + " " + e->opcode + " " + e->difference];
            return false;
        }
        ++unexplained;
        return true;
    }

    void Print(const std::string& title) const {
        std::cout << title << ": compared " << compared << ", agreed " << agreed << ", listed exceptions " << excepted
                  << ", unexplained " << unexplained << " (outside the table's coverage " << outOfCoverage
                  << ", not decoded by Zydis " << zydisFailed << ")\n";
        for (const auto& [name, count] : byException) std::cout << "    exception " << name << ": " << count << "\n";
        std::cout << title << ", operand texts: compared " << textCompared << ", agreed " << textAgreed
                  << ", listed exceptions " << textExcepted << ", unexplained " << textUnexplained << "\n";
        for (const auto& [name, count] : byTextException) {
            std::cout << "    text exception " << name << ": " << count << "\n";
        }
    }
};

// The parameter is the decoder mode; the suite runs it for 5, 6 and 7.
class GeneratedOracleTest : public ::testing::TestWithParam<int> {};

TEST_P(GeneratedOracleTest, EveryGeneratedEncodingAgreesWithZydis) {
    const int mode = GetParam();
    ZydisOracle oracle(mode);
    Tally tally;
    // One cap of 60 failure messages covers both kinds of failure together; results past the cap
    // are still counted, and the final expectations still fail on them.
    unsigned shown = 0;
    // Every other encoding lies just below the top of the address space,
    // so that targets wrap the way the mode wraps them.
    const std::uint64_t addresses[2] = {
        mode == 5 ? 0x1000u : mode == 6 ? 0x401000u : 0x7FF6A0001000u,
        mode == 5 ? 0xFFF0u : mode == 6 ? 0xFFFFFFF0u : 0xFFFFFFFFFFFFFFF0u};
    unsigned long n = 0;
    for (const GeneratedEncoding& g : GenerateEncodings(mode)) {
        // Even-numbered encodings go to an ordinary address and odd-numbered ones to the top
        // address, so each form is likely to be tried at both.
        const std::uint64_t address = addresses[n++ % 2];
        OracleResult r = oracle.Compare(g.bytes.data(), g.bytes.size(), address);
        // Every generated encoding comes from a table form, so a Zydis failure or an
        // out-of-coverage verdict here is turned into an "unknown" disagreement that must be
        // listed.
        if (r.verdict == OracleVerdict::kZydisFails || r.verdict == OracleVerdict::kOutOfCoverage) {
            // Every table form is inside the coverage by definition: Zydis
            // must know it, or the difference must be listed.
            r.verdict = OracleVerdict::kDisagree;
            r.difference = "unknown";
            // Listed under our mnemonic, since Zydis has none or another one.
            r.zydisText = CanonicalMnemonic(kInstructionTable[g.entryIndex].mnemonic) + " [Zydis: " +
                          (r.zydisText.empty() ? "fails" : r.zydisText) + "]";
            r.opcode = OpcodeHex(g.entryIndex);
        }
        // Count always runs because && evaluates left to right; ++shown only happens for an
        // unexplained result.
        if (tally.Count(mode, r) && ++shown <= 60) {
            ADD_FAILURE() << "mode " << mode << " " << HexBytes(g.bytes) << " (" << g.form << "): Zydis '" << r.zydisText
                          << "' length " << r.zydisLength << ", ours '" << r.ourText << "' ("
                          << kInstructionTable[g.entryIndex].mnemonic << "), differs in " << r.difference;
        }
        if (tally.CountText(mode, r) && ++shown <= 60) {
            ADD_FAILURE() << "mode " << mode << " " << HexBytes(g.bytes) << " (" << g.form << ") at 0x" << std::hex
                          << address << std::dec << ": '" << r.line << "' operands [" << r.ourOperands
                          << "], Zydis [" << r.zydisOperands << "]";
        }
    }
    tally.Print("generated encodings, mode " + std::to_string(mode));
    EXPECT_EQ(tally.unexplained, 0u);
    EXPECT_EQ(tally.textUnexplained, 0u);
}

// The name generator turns each parameter into a test name, for example Mode5.
INSTANTIATE_TEST_SUITE_P(Modes, GeneratedOracleTest, ::testing::Values(5, 6, 7),
                         [](const auto& info) { return "Mode" + std::to_string(info.param); });

// Addressing and branch forms whose values depend on the address size or
// the operand size, at addresses where wrapping shows.
TEST(ChosenEncodingsOracleTest, AddressArithmeticAgreesWithZydis) {
    struct Case {
        int mode;
        std::uint64_t address;
        std::vector<std::uint8_t> bytes;
    };
    // Worked wraps: in mode 7 at 0x10, E8 E0FFFFFF ends at 0x15 and targets 0x15 - 0x20, which
    // wraps to 0xFFFFFFFFFFFFFFF5; in mode 5 at 0xFFF0, E9 2000 ends at 0xFFF3 and targets
    // 0x10013, which wraps to 0x0013.
    const std::vector<Case> cases = {
        {7, 0x7FF6A0001000, {0x67, 0x48, 0x8B, 0x05, 0x10, 0, 0, 0}},        // RIP-relative with 32-bit addressing
        {7, 0xFFFFFFFFFFFFFFF0, {0x67, 0x8B, 0x05, 0xF0, 0xFF, 0xFF, 0xFF}},
        {7, 0x7FF6A0001000, {0x48, 0x8B, 0x05, 0xF0, 0xFF, 0xFF, 0xFF}},     // RIP-relative backwards
        {7, 0, {0x8B, 0x04, 0x25, 0xEC, 0xFF, 0xFF, 0xFF}},                  // absolute, sign-extended
        {7, 0, {0x67, 0x8B, 0x04, 0x25, 0xEC, 0xFF, 0xFF, 0xFF}},            // absolute, zero-extended
        {7, 0, {0x65, 0x48, 0x8B, 0x04, 0x25, 0x30, 0, 0, 0}},
        {7, 0, {0x48, 0xA1, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}},
        {7, 0, {0x67, 0xA1, 0x88, 0x77, 0x66, 0x55}},
        {7, 0x10, {0xE8, 0xE0, 0xFF, 0xFF, 0xFF}},                           // below zero
        {7, 0xFFFFFFFFFFFFFFF0, {0xE9, 0x00, 0x01, 0x00, 0x00}},             // past the top
        {6, 0xFFFFFFF0, {0xE8, 0x00, 0x01, 0x00, 0x00}},
        {6, 0x10, {0xEB, 0xE0}},
        {6, 0x401000, {0x66, 0xE8, 0x11, 0x22}},                             // 16-bit operand size
        {6, 0x401000, {0x66, 0xEB, 0x10}},
        {6, 0x401000, {0x66, 0x0F, 0x84, 0x00, 0x80}},
        {6, 0, {0x8B, 0x05, 0xEC, 0xFF, 0xFF, 0xFF}},
        {6, 0, {0x67, 0x8B, 0x46, 0xFE}},                                    // 16-bit addressing
        {6, 0, {0x9A, 0x78, 0x56, 0x34, 0x12, 0x34, 0x12}},
        {6, 0, {0x26, 0x8B, 0x04, 0x8D, 0x00, 0x10, 0x00, 0x00}},
        {5, 0xFFF0, {0xE9, 0x20, 0x00}},                                     // IP wraps
        {5, 0x0002, {0xEB, 0xF0}},
        {5, 0x12345, {0xEB, 0x10}},                                          // IP is the low 16 bits
        {5, 0x1000, {0x66, 0xE8, 0x11, 0x22, 0x33, 0x44}},                   // 32-bit operand size
        {5, 0xFFF0, {0x66, 0x7A, 0x11}},
        {5, 0, {0x8B, 0x1E, 0x34, 0x12}},
        {5, 0, {0x67, 0x8B, 0x04, 0x8D, 0x00, 0x10, 0x00, 0x00}},            // 32-bit addressing
        {5, 0, {0x9A, 0x78, 0x56, 0x34, 0x12}},
    };
    // One oracle per mode is created on first use and reused by later cases of that mode.
    std::map<int, std::unique_ptr<ZydisOracle>> oracles;
    for (const Case& c : cases) {
        auto& oracle = oracles[c.mode];
        if (!oracle) oracle = std::make_unique<ZydisOracle>(c.mode);
        const OracleResult r = oracle->Compare(c.bytes.data(), c.bytes.size(), c.address);
        // No exceptions list is consulted here: every chosen case must agree on both the decoders
        // and the operand texts.
        EXPECT_EQ(r.verdict, OracleVerdict::kAgree) << HexBytes(c.bytes) << ": " << r.zydisText << " / " << r.ourText;
        EXPECT_EQ(r.text, TextVerdict::kAgree) << "mode " << c.mode << " " << HexBytes(c.bytes) << " at 0x" << std::hex
                                               << c.address << ": '" << r.line << "' operands [" << r.ourOperands
                                               << "], Zydis [" << r.zydisOperands << "]";
    }
}

TEST(RealCodeOracleTest, SweepOverRealCodeAgreesWithZydis) {
    const std::vector<CodeBlock> corpus = RealCodeCorpus();
    // The sweep is meaningless on a near-empty corpus, so fewer than 20 blocks stops the test
    // here.
    ASSERT_GE(corpus.size(), 20u) << "the Wine DLLs and ELF programs of the corpus are missing";
    // Tallies are kept and printed per mode, since one corpus mixes blocks of different modes.
    std::map<int, Tally> tallies;
    std::map<int, std::unique_ptr<ZydisOracle>> oracles;
    unsigned shown = 0;
    for (const CodeBlock& block : corpus) {
        auto& oracle = oracles[block.mode];
        if (!oracle) oracle = std::make_unique<ZydisOracle>(block.mode);
        const std::uint8_t* bytes = block.bytes.data();
        for (std::size_t at = 0; at < block.bytes.size();) {
            // At most 15 bytes are passed, the x86 limit on instruction length, and fewer at the
            // end of a block.
            const std::size_t count = std::min<std::size_t>(15, block.bytes.size() - at);
            // Mode 6 blocks are placed at 0x10001000 and all others at 0x7FF6A0001000, plus the
            // offset, so relative targets get realistic values.
            const std::uint64_t address = (block.mode == 6 ? 0x10001000 : 0x7FF6A0001000) + at;
            OracleResult r = oracle->Compare(bytes + at, count, address);
            // Here the text check runs before the decoder check; both draw on the same shown cap.
            if (tallies[block.mode].CountText(block.mode, r) && ++shown <= 60) {
                std::vector<std::uint8_t> shownBytes(bytes + at, bytes + at + r.zydisLength);
                ADD_FAILURE() << block.name << "+0x" << std::hex << at << " at 0x" << address << std::dec << " mode "
                              << block.mode << " " << HexBytes(shownBytes) << ": '" << r.line << "' operands ["
                              << r.ourOperands << "], Zydis [" << r.zydisOperands << "]";
            }
            if (tallies[block.mode].Count(block.mode, r) && ++shown <= 60) {
                // When Zydis fails, zydisLength is 0, so at least one byte is shown, but never
                // more than were passed.
                std::vector<std::uint8_t> shownBytes(bytes + at, bytes + at + std::min<std::size_t>(count, std::max(1u, r.zydisLength)));
                ADD_FAILURE() << block.name << "+0x" << std::hex << at << std::dec << " mode " << block.mode << " "
                              << HexBytes(shownBytes) << ": Zydis '" << r.zydisText << "' length " << r.zydisLength
                              << ", ours '" << r.ourText << "', differs in " << r.difference;
            }
            // The sweep follows Zydis's length, not ours, so both decoders see the same
            // instruction starts; bytes Zydis cannot decode are skipped one at a time.
            at += r.zydisLength ? r.zydisLength : 1;
        }
    }
    unsigned long unexplained = 0;
    for (const auto& [mode, tally] : tallies) {
        tally.Print("real code, mode " + std::to_string(mode));
        // Unexplained decoder and text differences of every mode are summed into one final
        // expectation.
        unexplained += tally.unexplained + tally.textUnexplained;
    }
    EXPECT_EQ(unexplained, 0u);
}

}  // namespace
}  // namespace vexilor::test

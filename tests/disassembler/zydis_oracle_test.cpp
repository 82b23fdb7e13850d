// Zydis as an independent oracle: generated encodings of every table form,
// and a linear sweep over real code, must agree with Vexilor's decoder on
// length, mnemonic and register operands, or be listed with a reason in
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

const std::vector<OracleException>& Exceptions() {
    static const std::vector<OracleException> exceptions =
        LoadOracleExceptions(VEXILOR_SOURCE_DIR "/tests/disassembler/zydis_exceptions.txt");
    return exceptions;
}

struct Tally {
    unsigned long compared = 0, agreed = 0, excepted = 0, unexplained = 0, outOfCoverage = 0, zydisFailed = 0;
    std::map<std::string, unsigned long> byException;

    // Returns true when the result is an unexplained disagreement.
    bool Count(int mode, const OracleResult& r) {
        switch (r.verdict) {
        case OracleVerdict::kZydisFails: ++zydisFailed; return false;
        case OracleVerdict::kOutOfCoverage: ++outOfCoverage; return false;
        case OracleVerdict::kAgree: ++compared; ++agreed; return false;
        case OracleVerdict::kDisagree: break;
        }
        ++compared;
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
    }
};

class GeneratedOracleTest : public ::testing::TestWithParam<int> {};

TEST_P(GeneratedOracleTest, EveryGeneratedEncodingAgreesWithZydis) {
    const int mode = GetParam();
    ZydisOracle oracle(mode);
    Tally tally;
    unsigned shown = 0;
    for (const GeneratedEncoding& g : GenerateEncodings(mode)) {
        OracleResult r = oracle.Compare(g.bytes.data(), g.bytes.size());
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
        if (tally.Count(mode, r) && ++shown <= 60) {
            ADD_FAILURE() << "mode " << mode << " " << HexBytes(g.bytes) << " (" << g.form << "): Zydis '" << r.zydisText
                          << "' length " << r.zydisLength << ", ours '" << r.ourText << "' ("
                          << kInstructionTable[g.entryIndex].mnemonic << "), differs in " << r.difference;
        }
    }
    tally.Print("generated encodings, mode " + std::to_string(mode));
    EXPECT_EQ(tally.unexplained, 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, GeneratedOracleTest, ::testing::Values(5, 6, 7),
                         [](const auto& info) { return "Mode" + std::to_string(info.param); });

TEST(RealCodeOracleTest, SweepOverRealCodeAgreesWithZydis) {
    const std::vector<CodeBlock> corpus = RealCodeCorpus();
    ASSERT_GE(corpus.size(), 20u) << "the Wine DLLs and ELF programs of the corpus are missing";
    std::map<int, Tally> tallies;
    std::map<int, std::unique_ptr<ZydisOracle>> oracles;
    unsigned shown = 0;
    for (const CodeBlock& block : corpus) {
        auto& oracle = oracles[block.mode];
        if (!oracle) oracle = std::make_unique<ZydisOracle>(block.mode);
        const std::uint8_t* bytes = block.bytes.data();
        for (std::size_t at = 0; at < block.bytes.size();) {
            const std::size_t count = std::min<std::size_t>(15, block.bytes.size() - at);
            OracleResult r = oracle->Compare(bytes + at, count);
            if (tallies[block.mode].Count(block.mode, r) && ++shown <= 60) {
                std::vector<std::uint8_t> shownBytes(bytes + at, bytes + at + std::min<std::size_t>(count, std::max(1u, r.zydisLength)));
                ADD_FAILURE() << block.name << "+0x" << std::hex << at << std::dec << " mode " << block.mode << " "
                              << HexBytes(shownBytes) << ": Zydis '" << r.zydisText << "' length " << r.zydisLength
                              << ", ours '" << r.ourText << "', differs in " << r.difference;
            }
            at += r.zydisLength ? r.zydisLength : 1;
        }
    }
    unsigned long unexplained = 0;
    for (const auto& [mode, tally] : tallies) {
        tally.Print("real code, mode " + std::to_string(mode));
        unexplained += tally.unexplained;
    }
    EXPECT_EQ(unexplained, 0u);
}

}  // namespace
}  // namespace vexilor::test

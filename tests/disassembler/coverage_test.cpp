// Every form of the instruction table is reachable: encodings generated from
// the table decode, in every mode where the form exists, to that very form
// with the length the encoding has.
#include <gtest/gtest.h>

#include <set>

#include "disassembler/disasm.h"
#include "tests/disassembler/encoding_generator.h"

namespace vexilor {
namespace {

// The entries that a mode can select: every member named by a selector of a
// group whose row exists in that mode.
std::set<unsigned> SelectableEntries(int mode) {
    std::set<unsigned> result;
    for (unsigned base = 0; base < kInstructionCount; ++base) {
        const InstructionEntry& e = kInstructionTable[base];
        if (e.groupBase != base) continue;
        const VariantRow& row = mode == 5 ? kRows16[e.row16] : mode == 6 ? kRows32[e.row32] : kRows64[e.row64];
        for (unsigned s = 0; s < (mode == 7 ? 8u : 4u); ++s) {
            if (row.offsets[s] != kNoForm) result.insert(base + row.offsets[s]);
        }
    }
    return result;
}

class CoverageTest : public ::testing::TestWithParam<int> {};

TEST_P(CoverageTest, EveryGeneratedEncodingDecodesToItsForm) {
    const int mode = GetParam();
    CDisasm engine(mode);
    const auto encodings = test::GenerateEncodings(mode);
    ASSERT_FALSE(encodings.empty());
    unsigned failures = 0;
    for (const test::GeneratedEncoding& g : encodings) {
        DecodedInstruction record{};
        record.size = kDecodedInstructionSize;
        int result = engine.Decode(g.bytes.data(), static_cast<std::uint32_t>(g.bytes.size()), record);
        bool ok = result == kDecodeOk && record.entryIndex == g.entryIndex && record.length == g.bytes.size();
        if (!ok && ++failures <= 40) {
            ADD_FAILURE() << "mode " << mode << " entry " << g.entryIndex << " " << kInstructionTable[g.entryIndex].mnemonic
                          << " (" << g.form << "): bytes " << test::HexBytes(g.bytes) << " gave result " << result
                          << ", entry " << record.entryIndex << " "
                          << (result == 0 ? kInstructionTable[record.entryIndex].mnemonic : "") << ", length "
                          << int(record.length);
        }
        // One byte fewer never decodes: the length is exact.
        DecodedInstruction shorter{};
        shorter.size = kDecodedInstructionSize;
        if (engine.Decode(g.bytes.data(), static_cast<std::uint32_t>(g.bytes.size() - 1), shorter) == kDecodeOk &&
            ++failures <= 40) {
            ADD_FAILURE() << "mode " << mode << " " << test::HexBytes(g.bytes) << " decodes without its last byte";
        }
    }
    EXPECT_EQ(failures, 0u) << "of " << encodings.size() << " encodings";
}

TEST_P(CoverageTest, EverySelectableFormIsGenerated) {
    const int mode = GetParam();
    std::set<unsigned> reached;
    for (const test::GeneratedEncoding& g : test::GenerateEncodings(mode)) reached.insert(g.entryIndex);
    for (unsigned index : SelectableEntries(mode)) {
        if (test::IsUnreachable(index)) continue;
        EXPECT_TRUE(reached.count(index)) << "mode " << mode << ": entry " << index << " "
                                          << kInstructionTable[index].mnemonic << " has no encoding";
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, CoverageTest, ::testing::Values(5, 6, 7),
                         [](const auto& info) { return "Mode" + std::to_string(info.param); });

}  // namespace
}  // namespace vexilor

// Replays the decoder fuzz target's corpus and its seeds (every generated
// encoding) through the same property checks the fuzz target makes.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "fuzz/decoder_checks.h"
#include "tests/disassembler/encoding_generator.h"

namespace vexilor {
namespace {

// Reads the text two hex digits at a time; a lone trailing digit is dropped because the loop needs
// both characters, so "A1B" gives {0xA1}.
std::vector<std::uint8_t> FromHex(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

TEST(DecoderCorpusTest, FuzzCorpusKeepsEveryProperty) {
    std::ifstream in(VEXILOR_SOURCE_DIR "/fuzz/corpus/decoder.txt");
    ASSERT_TRUE(in) << "fuzz/corpus/decoder.txt is missing";
    std::string line;
    unsigned inputs = 0;
    while (std::getline(in, line)) {
        // Blank lines and lines starting with '#' are comments and are not counted as inputs.
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::uint8_t> input = FromHex(line);
        EXPECT_EQ(fuzz::CheckDecode(input.data(), input.size()), "") << "input " << line;
        ++inputs;
    }
    // Requires at least one input, so a corpus of only comments fails.
    EXPECT_GT(inputs, 0u);
}

TEST(DecoderCorpusTest, SeedsKeepEveryProperty) {
    for (int mode : {5, 6, 7}) {
        for (const test::GeneratedEncoding& g : test::GenerateEncodings(mode)) {
            // Each seed starts with one byte from mode - 5, so modes 5, 6 and 7 give 0, 1 and 2,
            // followed by the generated encoding.
            std::vector<std::uint8_t> input{static_cast<std::uint8_t>(mode - 5)};
            input.insert(input.end(), g.bytes.begin(), g.bytes.end());
            EXPECT_EQ(fuzz::CheckDecode(input.data(), input.size()), "") << "mode " << mode << " " << test::HexBytes(g.bytes);
        }
    }
}

}  // namespace
}  // namespace vexilor

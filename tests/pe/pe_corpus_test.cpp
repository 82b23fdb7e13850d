// Replays the PE fuzz target's corpus (real Wine DLLs, built images and what
// fuzzing kept) through the same property checks the fuzz target makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/pe_image_checks.h"
#include "tests/pe/pe_image_builder.h"

namespace vexilor::test {
namespace {

// Reads every regular file in the corpus folder and requires CheckPeImage to return an empty
// string for each one. It then checks by filename prefix that the seed corpus still holds at least
// four real DLLs and four built images.
TEST(PeCorpusTest, FuzzCorpusKeepsEveryProperty) {
    const std::filesystem::path folder = std::filesystem::path(VEXILOR_SOURCE_DIR) / "fuzz" / "corpus" / "pe_image";
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder << " is missing";
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    // The order of directory_iterator is unspecified, so sorting makes the files, and any
    // failures, come in the same order on every run.
    std::sort(files.begin(), files.end());
    unsigned real = 0, built = 0;
    for (const std::filesystem::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // ExactBytes copies the file into a buffer that ends at its last byte, so the check sees
        // no spare vector capacity after the data.
        const ExactBytes exact(bytes);
        EXPECT_EQ(fuzz::CheckPeImage(exact.Data(), exact.Length()), "") << file.filename();
        const std::string name = file.filename().string();
        // rfind with start position 0 can only match at index 0, so these two lines test for a
        // prefix.
        if (name.rfind("wine", 0) == 0) ++real;
        if (name.rfind("built-", 0) == 0) ++built;
    }
    EXPECT_GE(real, 4u) << "the real DLLs of the seed corpus";
    EXPECT_GE(built, 4u) << "the built images of the seed corpus";
}

}  // namespace
}  // namespace vexilor::test

// Vexilor never writes to another process: neither program imports, nor even
// names (for a lookup by GetProcAddress), a function that writes to another
// process, changes its memory protection, allocates in it or runs code in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pe/pe_image.h"

namespace vexilor {
namespace {

// Functions that write to another process, change or allocate its memory,
// or run code in it: never imported, never named.
const char* const kForbidden[] = {
    "WriteProcessMemory",     "VirtualProtectEx",        "VirtualAllocEx",      "VirtualAllocExNuma",
    "CreateRemoteThread",     "CreateRemoteThreadEx",    "NtWriteVirtualMemory", "QueueUserAPC",
    "NtProtectVirtualMemory", "NtAllocateVirtualMemory", "RtlCreateUserThread", "NtCreateThreadEx",
    "NtQueueApcThread",
};

// SetThreadContext is imported by the static MinGW thread runtime, which
// cancels the program's own threads with it. It can reach no thread of
// another process as long as the program has no way to get a handle to one:
// it neither opens threads nor starts or debugs processes (and it opens
// processes with query and read rights only, so it cannot duplicate their
// handles either).
const char* const kThreadHandleSources[] = {
    "OpenThread", "NtOpenThread", "CreateProcessA", "CreateProcessW", "CreateProcessAsUserA",
    "CreateProcessAsUserW", "CreateProcessWithLogonW", "CreateProcessWithTokenW", "DebugActiveProcess",
};

std::vector<std::uint8_t> ReadProgram(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int CollectImport(const PeImage&, std::uint32_t, void* context, const char* library, const char* name,
                  std::uint16_t, const std::uint8_t*, std::uint32_t) {
    if (name != nullptr) static_cast<std::vector<std::string>*>(context)->push_back(std::string(library) + "!" + name);
    return 1;
}

class NeverWritesTest : public ::testing::TestWithParam<const char*> {};

TEST_P(NeverWritesTest, ProgramNeitherImportsNorNamesAWritingFunction) {
    const std::vector<std::uint8_t> bytes = ReadProgram(GetParam());
    ASSERT_GT(bytes.size(), 1024u) << GetParam();
    const PeImage image(bytes.data(), bytes.size());
    ASSERT_TRUE(image.GetNtHeaders()) << GetParam();

    std::vector<std::string> imports;
    image.WalkImports(CollectImport, &imports);
    ASSERT_FALSE(imports.empty());
    for (const std::string& import : imports) {
        const std::string function = import.substr(import.find('!') + 1);
        for (const char* forbidden : kForbidden) {
            EXPECT_NE(function, forbidden) << GetParam() << " imports " << import;
        }
        for (const char* source : kThreadHandleSources) {
            EXPECT_NE(function, source) << GetParam() << " imports " << import;
        }
    }
    // No name of a forbidden function anywhere in the file either (a lookup
    // by GetProcAddress would need it).
    for (const char* forbidden : kForbidden) {
        const std::string name(forbidden);
        EXPECT_EQ(std::search(bytes.begin(), bytes.end(), name.begin(), name.end()), bytes.end())
            << GetParam() << " contains the name " << name;
    }
}

// The check above sees what a program imports: the tool does read processes.
TEST(NeverWritesImportsTest, TheReaderSeesTheToolsReadingImports) {
    const std::vector<std::uint8_t> bytes = ReadProgram(VEXILOR_CLI_PROGRAM);
    std::vector<std::string> imports;
    PeImage(bytes.data(), bytes.size()).WalkImports(CollectImport, &imports);
    EXPECT_TRUE(std::any_of(imports.begin(), imports.end(), [](const std::string& i) {
        return i.size() > 18 && i.compare(i.size() - 18, 18, "!ReadProcessMemory") == 0;
    }));
}

INSTANTIATE_TEST_SUITE_P(Programs, NeverWritesTest, ::testing::Values(VEXILOR_GUI_PROGRAM, VEXILOR_CLI_PROGRAM),
                         [](const auto& info) { return info.index == 0 ? "vexilor" : "vexilor_cli"; });

}  // namespace
}  // namespace vexilor

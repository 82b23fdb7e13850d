// ReadRemoteMemory and ReadModuleImage, the portable algorithms over the raw
// read and the region query, on the simulated system. Expected bytes come
// from the layout each test sets up: readable committed pages deliver their
// contents, everything else reads as zero.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "process/simulated_system.h"
#include "tests/pe/pe_image_builder.h"

namespace vexilor {
namespace {

// The one process that every memory test in this file creates and reads from.
constexpr std::uint32_t kPid = 100;

// One entry of the simulated address space: SetUp turns each entry into a region, and Expected
// uses the same table to predict every byte a read returns.
struct LayoutRegion {
    std::uint64_t base;
    std::uint64_t size;
    // State and protect together decide readability: only committed regions that are neither
    // no-access nor guarded give back their contents.
    std::uint32_t state;
    std::uint32_t protect;
    std::uint8_t fill;  // every byte of the region's contents is fill ^ (offset & 0xFF)
};

// Free memory lies between 0x18000 and 0x20000.
const LayoutRegion kLayout[] = {
    {0x10000, 0x2000, kMemCommit, kPageReadWrite, 0x10},
    {0x12000, 0x2000, kMemReserve, 0, 0x20},
    {0x14000, 0x1000, kMemCommit, kPageReadOnly, 0x30},
    {0x15000, 0x1000, kMemCommit, kPageNoAccess, 0x40},
    {0x16000, 0x1000, kMemCommit, kPageReadWrite | kPageGuard, 0x50},
    {0x17000, 0x1000, kMemCommit, kPageExecuteRead, 0x60},
    {0x20000, 0x1000, kMemCommit, kPageReadWrite, 0x70},
};

// Example: the region at 0x10000 has fill 0x10, so offset 0x1FF holds 0x10 ^ 0xFF = 0xEF. Each
// region has a different fill, so a byte copied from the wrong region does not match.
std::uint8_t Fill(const LayoutRegion& region, std::uint64_t offset) {
    return static_cast<std::uint8_t>(region.fill ^ (offset & 0xFF));
}

// What the fallback must deliver at an address: the contents of readable
// committed pages, zero elsewhere.
std::uint8_t Expected(std::uint64_t address) {
    // The regions do not overlap, so the first region that holds the address is the only one.
    // Addresses in the free gap from 0x18000 to 0x20000 fall through and read as zero.
    for (const LayoutRegion& region : kLayout) {
        if (address < region.base || address >= region.base + region.size) continue;
        // For example, 0x12000 is reserved, 0x15000 is no-access and 0x16000 carries the guard
        // flag, so all three read as zero. The read-only and execute-read regions at 0x14000 and
        // 0x17000 give their contents.
        bool readable = region.state == kMemCommit && region.protect != kPageNoAccess && !(region.protect & kPageGuard);
        return readable ? Fill(region, address - region.base) : 0;
    }
    return 0;
}

class ReadRemoteMemoryTest : public ::testing::Test {
protected:
    // Builds every region with the same Fill that Expected uses, so the predicted bytes and the
    // stored bytes cannot drift apart. If the simulation refuses a region, setup fails and the
    // message names that region's base in hex.
    void SetUp() override {
        system.AddProcess({.Pid = kPid, .ParentPid = 4, .ImagePath = u"C:\\app\\app.exe"});
        for (const LayoutRegion& region : kLayout) {
            std::vector<std::uint8_t> contents(region.size);
            for (std::uint64_t i = 0; i < region.size; ++i) contents[i] = Fill(region, i);
            MemoryRegion r;
            r.BaseAddress = region.base;
            r.RegionSize = region.size;
            r.State = region.state;
            r.Protect = region.protect;
            r.Type = kMemPrivate;
            ASSERT_TRUE(system.AddRegion(kPid, r, contents)) << std::hex << region.base;
        }
    }

    CSimulatedSystem system;
};

// One read request, and whether ReadRemoteMemory must report success for it.
struct FallbackCase {
    const char* name;
    std::uint64_t address;
    std::uint64_t size;
    bool succeeds;
};

// The first cases start on page boundaries, so the fallback can walk region by region. For
// example, 0x10000 plus 0x4800 covers the read-write region, the reserved region, and half of the
// read-only page at 0x14000. "Starting in free memory" covers the gap and then the committed page
// at 0x20000. The last two cases start inside a page and reach reserved memory, so the plain read
// fails there; the test requires the whole call to fail.
TEST_F(ReadRemoteMemoryTest, ReadsWholeRangesAndFallsBackRegionByRegion) {
    const FallbackCase cases[] = {
        {"wholly committed: the plain read", 0x10000, 0x2000, true},
        {"from a region base into reserved memory", 0x10000, 0x3000, true},
        {"committed, reserved, committed", 0x10000, 0x4800, true},
        {"ending exactly at the end of the reserved region", 0x10000, 0x4000, true},
        {"no-access and guard pages stay zero", 0x14000, 0x4000, true},
        {"starting in reserved memory", 0x12000, 0x2800, true},
        {"starting in free memory", 0x18000, 0x9000, true},
        {"from a page inside a region, which the query reports as a run's start", 0x11000, 0x2000, true},
        {"from inside a page of a committed region", 0x10010, 0x3000, false},
        {"from inside a page of reserved memory", 0x12010, 0x2000, false},
    };
    for (const FallbackCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new handle for each case, so one case cannot leave handle state behind for the next.
        ProcessHandle process = system.OpenProcessHandle(kPid);
        ASSERT_NE(process, nullptr);
        // The 0xCC prefill differs from both zero and Fill's bytes at most places, so a byte the
        // read never writes shows up as a mismatch.
        std::vector<std::uint8_t> buffer(c.size, 0xCC);
        // A sentinel value: a failed read must leave it as it is.
        std::uint64_t count = 12345;
        bool read = system.ReadRemoteMemory(process, c.address, buffer.data(), c.size, count);
        // The handle is closed before the assertions, so a fatal failure cannot leave it open.
        system.CloseProcessHandle(process);
        ASSERT_EQ(read, c.succeeds);
        if (!c.succeeds) {
            EXPECT_EQ(count, 12345u) << "a failed read leaves the count alone";
            continue;
        }
        EXPECT_EQ(count, c.size);
        // ASSERT stops at the first wrong byte and reports its address. A whole-buffer compare
        // would print thousands of bytes instead.
        for (std::uint64_t i = 0; i < c.size; ++i) {
            ASSERT_EQ(buffer[i], Expected(c.address + i)) << "at 0x" << std::hex << c.address + i;
        }
    }
}

TEST_F(ReadRemoteMemoryTest, OtherErrorsFailWithTheBufferUntouched) {
    ProcessHandle closed = system.OpenProcessHandle(kPid);
    system.CloseProcessHandle(closed);
    // This handle carries only the query right, so reading through it is denied.
    ProcessHandle queryOnly = system.OpenProcessHandle(kPid, kProcessQueryInformation);
    struct Case {
        const char* name;
        ProcessHandle process;
        std::uint64_t address;
    } cases[] = {
        {"a closed handle", closed, 0x10000},
        {"a handle without the read right", queryOnly, 0x10000},
        {"a range beyond the user address space", nullptr, CSimulatedSystem::kHighestUserAddress64 - 0x800},
    };
    // The third case needs a live handle that is allowed to read. It is opened here and written
    // into the table after the table is built.
    ProcessHandle readable = system.OpenProcessHandle(kPid);
    cases[2].process = readable;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A 0x3000 buffer at 0x10000 would reach into reserved memory. Each failure here must end
        // the call without a partial copy and without the zero filling that the fallback performs.
        std::vector<std::uint8_t> buffer(0x3000, 0xCC);
        std::uint64_t count = 12345;
        EXPECT_FALSE(system.ReadRemoteMemory(c.process, c.address, buffer.data(), buffer.size(), count));
        EXPECT_EQ(count, 12345u);
        // The buffer must still be all 0xCC, which shows that neither a prefix nor any fallback
        // zeros reached it.
        EXPECT_EQ(buffer, std::vector<std::uint8_t>(0x3000, 0xCC));
    }
    system.CloseProcessHandle(queryOnly);
    system.CloseProcessHandle(readable);
}

TEST_F(ReadRemoteMemoryTest, TheFallbackNeedsTheQueryRight) {
    ProcessHandle readOnly = system.OpenProcessHandle(kPid, kProcessVmRead);
    ASSERT_NE(readOnly, nullptr);
    std::vector<std::uint8_t> buffer(0x3000);
    std::uint64_t count = 0;
    // This range lies inside the committed read-write region, so the plain read succeeds with only
    // the read right.
    EXPECT_TRUE(system.ReadRemoteMemory(readOnly, 0x10000, buffer.data(), 0x2000, count))
        << "plain reads need no query";
    // This range runs into the reserved region at 0x12000, so the call needs the region query, and
    // this handle lacks the right for it.
    EXPECT_FALSE(system.ReadRemoteMemory(readOnly, 0x10000, buffer.data(), 0x3000, count));
    system.CloseProcessHandle(readOnly);
}

// A zero-byte request at a reserved address, where any nonzero read would fail. The call still
// succeeds, resets the count from 7 to 0, and leaves the byte untouched.
TEST_F(ReadRemoteMemoryTest, ZeroBytesAreReadAtOnce) {
    ProcessHandle process = system.OpenProcessHandle(kPid);
    std::uint8_t byte = 0xCC;
    std::uint64_t count = 7;
    EXPECT_TRUE(system.ReadRemoteMemory(process, 0x12000, &byte, 0, count));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(byte, 0xCC);
    system.CloseProcessHandle(process);
}

// A request whose last run ends at the top of the user address space is
// complete without a query beyond it (such a query fails).
TEST(ReadRemoteMemoryEndTest, ARequestEndingAtTheTopOfTheAddressSpaceSucceeds) {
    CSimulatedSystem system;
    // A WOW64 process, so its user address space ends at the 32-bit limit instead of the 64-bit
    // one.
    system.AddProcess({.Pid = kPid, .Wow64 = true});
    // top is one past the highest 32-bit user address, the first address that the query refuses.
    const std::uint64_t top = CSimulatedSystem::kHighestUserAddress32 + 1;
    ASSERT_TRUE(system.AddRegion(kPid, {.BaseAddress = top - 0x10000, .RegionSize = 0x1000, .State = kMemCommit,
                                        .Protect = kPageReadOnly, .Type = kMemPrivate},
                                 std::vector<std::uint8_t>(0x1000, 0x42)));
    // The reserved region runs from top - 0xF000 exactly up to top, so the request's last run ends
    // at the boundary.
    ASSERT_TRUE(system.AddRegion(kPid, {.BaseAddress = top - 0xF000, .RegionSize = 0xF000, .State = kMemReserve,
                                        .Type = kMemPrivate}));
    ProcessHandle process = system.OpenProcessHandle(kPid);
    MemoryRegion beyond;
    // This confirms that a query at top fails. The read below can therefore succeed only if it
    // stops without asking beyond its last run.
    ASSERT_FALSE(system.QueryMemoryRegion(process, top, beyond));
    std::vector<std::uint8_t> buffer(0x10000, 0xCC);
    std::uint64_t count = 0;
    ASSERT_TRUE(system.ReadRemoteMemory(process, top - 0x10000, buffer.data(), buffer.size(), count));
    EXPECT_EQ(count, 0x10000u);
    std::vector<std::uint8_t> expected(0x10000, 0);
    // Only the committed first page holds 0x42; the reserved rest must read as zero.
    std::fill(expected.begin(), expected.begin() + 0x1000, 0x42);
    EXPECT_EQ(buffer, expected);
    system.CloseProcessHandle(process);
}

// ---- ReadModuleImage ----

constexpr std::uint64_t kModuleBase = 0x7FF612340000;

// Byte i is seed + 13*i modulo 256. For example, seed 0x11 gives 0x11, 0x1E, 0x2B and so on, so
// the two sections hold different, non-constant contents.
std::vector<std::uint8_t> Pattern(std::size_t length, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 13);
    return bytes;
}

// .text at 0x1000, .data at 0x4000: the pages between stay reserved, so the
// plain read of the whole image fails and the fallback fills them with zeros.
test::BuiltImage BuildModule() {
    // .text holds 0x1800 bytes at 0x1000 and so takes pages 0x1000 to 0x3000. The page at 0x3000
    // is a gap, and .data takes one page at 0x4000, which gives SizeOfImage 0x5000.
    test::PeImageBuilder builder(test::PeFormat::Pe32Plus);
    builder.AddSection(".text", test::kTextCharacteristics, Pattern(0x1800, 0x11), {.VirtualAddress = 0x1000});
    builder.AddSection(".data", test::kDataCharacteristics, Pattern(0x300, 0x77), {.VirtualAddress = 0x4000});
    builder.SetEntryPointIn(0, 0x10);
    return builder.Build();
}

// SizeOfImage is at offset 56 of the optional header in both PE32 and PE32+.
std::uint32_t SizeOfImage(const test::BuiltImage& image) { return image.Read32(image.OptionalHeaderOffset() + 56); }

class ReadModuleImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        system.AddProcess({.Pid = kPid, .ImagePath = u"C:\\app\\app.exe"});
        // Maps the built image at kModuleBase in the process under its executable's path.
        ASSERT_TRUE(system.MapImage(kPid, u"C:\\app\\app.exe", kModuleBase, module.Bytes));
    }

    CSimulatedSystem system;
    // Built in the fixture's constructor, so it already exists when SetUp maps it.
    test::BuiltImage module = BuildModule();
};

TEST_F(ReadModuleImageTest, CopiesTheImageWithItsUnreadablePagesZero) {
    const std::uint32_t size = SizeOfImage(module);
    ASSERT_EQ(size, 0x5000u);
    // ReadModuleImage takes a process id rather than a handle. It opens its own handle, and the
    // count check below shows that it closes that handle again.
    std::vector<std::uint8_t> image = system.ReadModuleImage(kPid, kModuleBase, size);
    ASSERT_EQ(image.size(), size);

    // The expected copy follows the loader: the headers at offset 0, each section's file bytes at
    // its VirtualAddress, and zeros everywhere else, including the reserved gap at 0x3000.
    std::vector<std::uint8_t> expected(size, 0);
    const std::uint32_t headers = module.Read32(module.OptionalHeaderOffset() + 60);  // SizeOfHeaders
    std::copy(module.Bytes.begin(), module.Bytes.begin() + headers, expected.begin());
    for (const test::BuiltSection& section : module.Sections) {
        // Only the shorter of VirtualSize and SizeOfRawData comes from the file; the rest of the
        // section's pages is expected as zero.
        const std::uint32_t length = std::min(section.VirtualSize, section.SizeOfRawData);
        std::copy(module.Bytes.begin() + section.PointerToRawData,
                  module.Bytes.begin() + section.PointerToRawData + length, expected.begin() + section.VirtualAddress);
    }
    EXPECT_EQ(image, expected);
    EXPECT_EQ(system.OpenProcessHandleCount(), 0u) << "the process handle is closed";
}

TEST_F(ReadModuleImageTest, RefusesWhatCannotBeReadWhole) {
    // This process grants only limited query access, so it cannot be opened for reading.
    CSimulatedSystem::Process limited{.Pid = 200, .GrantedAccess = kProcessQueryLimitedInformation};
    system.AddProcess(limited);
    system.AddProcess({.Pid = 300});
    // Process 300 has a real image at the same base, but it exits before any case reads it.
    system.MapImage(300, u"C:\\app\\other.exe", kModuleBase, module.Bytes);
    system.ExitProcess(300);
    struct Case {
        const char* name;
        std::uint32_t pid;
        std::uint64_t base;
        std::uint32_t size;
        std::size_t opens;  // process handles the call may open
    } cases[] = {
        {"size 0", kPid, kModuleBase, 0, 0},
        {"base 0", kPid, 0, 0x5000, 0},
        {"a process that does not open for reading", 200, kModuleBase, 0x5000, 0},
        {"a process that has exited", 300, kModuleBase, 0x5000, 0},
        {"an unknown process", 999, kModuleBase, 0x5000, 0},
        {"a base inside a page: the fallback cannot walk from it", kPid, kModuleBase + 0x10, 0x4000, 1},
        {"an image running past the user address space", kPid, CSimulatedSystem::kHighestUserAddress64 - 0xFFF, 0x2000,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // ProcessOpenCount only grows, so the difference counts the opens made by this one call.
        // OpenProcessHandleCount must be back to zero, which shows that every opened handle was
        // closed on the failure path.
        const std::size_t before = system.ProcessOpenCount();
        EXPECT_TRUE(system.ReadModuleImage(c.pid, c.base, c.size).empty());
        EXPECT_EQ(system.ProcessOpenCount() - before, c.opens);
        EXPECT_EQ(system.OpenProcessHandleCount(), 0u);
    }
}

}  // namespace
}  // namespace vexilor

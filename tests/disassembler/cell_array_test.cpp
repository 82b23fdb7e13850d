/*
 * Checks CellArray, a growable array of 32-bit cells that takes its allocate and release functions
 * at construction. Reserve(n) hands out n more cells and returns the index of the first one. When
 * they do not fit, it allocates used + 100 + n cells, keeps the old contents and releases the old
 * block. On failure it returns kReserveFailed and changes nothing. A global Tracker behind the two
 * free functions counts calls and can fail allocations from a chosen one on.
 */
#include "disassembler/cell_array.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vexilor {
namespace {

// An allocator that counts its calls and can be told to fail.
struct Tracker {
    int allocations = 0;
    int releases = 0;
    int failFrom = -1;  // the allocation with this number (from 0) and all later ones fail
    std::size_t lastByteCount = 0;
};
// Global because the allocator hooks are plain functions with nowhere to keep state; SetUp resets
// it for each test.
Tracker tracker;

void* TrackedAllocate(std::size_t byteCount) {
    tracker.lastByteCount = byteCount;
    // A failing call still records its size but does not count as an allocation, so failFrom keeps
    // matching every later call.
    if (tracker.failFrom >= 0 && tracker.allocations >= tracker.failFrom) return nullptr;
    ++tracker.allocations;
    return std::malloc(byteCount);
}

void TrackedRelease(void* memory) {
    ++tracker.releases;
    std::free(memory);
}

class CellArrayTest : public ::testing::Test {
protected:
    void SetUp() override { tracker = Tracker{}; }
};

TEST_F(CellArrayTest, GrowsByRequestPlusStepAndKeepsContents) {
    CellArray cells(TrackedAllocate, TrackedRelease);
    EXPECT_EQ(cells.Cells(), nullptr);
    EXPECT_EQ(cells.Used(), 0u);

    ASSERT_EQ(cells.Reserve(256), 0u);
    EXPECT_EQ(cells.Capacity(), 356u);  // used 0 + step 100 + 256
    EXPECT_EQ(tracker.lastByteCount, 356u * 4);
    for (std::uint32_t i = 0; i < 256; ++i) cells.Cells()[i] = i * 7;

    // Fits in the spare 100 cells: no new storage.
    ASSERT_EQ(cells.Reserve(100), 256u);
    EXPECT_EQ(cells.Capacity(), 356u);
    EXPECT_EQ(tracker.allocations, 1);
    cells.Cells()[300] = 0xABCD;

    // All 356 cells are in use, so even one more does not fit: capacity becomes 356 + 100 + 1 =
    // 457, and the old block is released once.
    ASSERT_EQ(cells.Reserve(1), 356u);
    EXPECT_EQ(cells.Capacity(), 356u + 100 + 1);
    EXPECT_EQ(cells.Used(), 357u);
    EXPECT_EQ(tracker.allocations, 2);
    EXPECT_EQ(tracker.releases, 1);
    for (std::uint32_t i = 0; i < 256; ++i) ASSERT_EQ(cells.Cells()[i], i * 7) << i;
    EXPECT_EQ(cells.Cells()[300], 0xABCDu);
}

TEST_F(CellArrayTest, FailedAllocationChangesNothing) {
    CellArray cells(TrackedAllocate, TrackedRelease);
    ASSERT_EQ(cells.Reserve(10), 0u);
    cells.Cells()[9] = 99;
    std::uint32_t* storage = cells.Cells();
    const std::uint32_t capacity = cells.Capacity();

    tracker.failFrom = tracker.allocations;
    // Capacity is 0 + 100 + 10 = 110, so 10 + 200 cells do not fit and the allocation is refused.
    EXPECT_EQ(cells.Reserve(200), CellArray::kReserveFailed);
    EXPECT_EQ(cells.Used(), 10u);
    EXPECT_EQ(cells.Capacity(), capacity);
    EXPECT_EQ(cells.Cells(), storage);
    EXPECT_EQ(cells.Cells()[9], 99u);
    EXPECT_EQ(tracker.releases, 0);

    // Whatever still fits is handed out without allocating.
    EXPECT_EQ(cells.Reserve(capacity - 10), 10u);
}

TEST_F(CellArrayTest, RequestTooLargeToCountFailsWithoutAllocating) {
    CellArray cells(TrackedAllocate, TrackedRelease);
    ASSERT_EQ(cells.Reserve(1), 0u);
    const int before = tracker.allocations;
    // 1 + 0xFFFFFFF0 + 100 exceeds 32 bits, so Reserve fails without calling the allocator.
    EXPECT_EQ(cells.Reserve(0xFFFFFFF0u), CellArray::kReserveFailed);
    EXPECT_EQ(tracker.allocations, before);
    EXPECT_EQ(cells.Used(), 1u);
}

// The first Reserve(500) allocates 600 cells. The second needs 1000, so it allocates anew and
// releases the first block, and the destructor releases the second.
TEST_F(CellArrayTest, DestructionReleasesStorageOnce) {
    {
        CellArray cells(TrackedAllocate, TrackedRelease);
        ASSERT_NE(cells.Reserve(500), CellArray::kReserveFailed);
        ASSERT_NE(cells.Reserve(500), CellArray::kReserveFailed);
    }
    EXPECT_EQ(tracker.allocations, 2);
    EXPECT_EQ(tracker.releases, 2);

    tracker = Tracker{};
    { CellArray unused(TrackedAllocate, TrackedRelease); }
    // An array that never reserved never releases anything.
    EXPECT_EQ(tracker.releases, 0);
}

}  // namespace
}  // namespace vexilor

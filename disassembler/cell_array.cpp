/*
 * Supplies the heap defaults and the growth of CellArray. Reserve hands out a run of cells by
 * moving used forward, and it grows the storage through the allocate/release pair chosen at
 * construction. When it grows, it copies the live cells and releases the old block, and the
 * destructor releases the last block with the same function. A failed request leaves cells, used
 * and capacity untouched.
 */
#include "disassembler/cell_array.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace vexilor {

void* DefaultAllocate(std::size_t byteCount) { return std::malloc(byteCount); }

void DefaultRelease(void* memory) { std::free(memory); }

CellArray::CellArray(AllocateFunction allocateFunction, ReleaseFunction releaseFunction)
    : allocate(allocateFunction ? allocateFunction : DefaultAllocate),
      release(releaseFunction ? releaseFunction : DefaultRelease) {}

CellArray::~CellArray() {
    if (cells) release(cells);
}

std::uint32_t CellArray::Reserve(std::uint32_t count) {
    if (capacity - used < count) {
        // Grows by a fixed step beyond the request; a request that cannot be
        // counted in 32 bits (or in bytes) fails like a failed allocation.
        const std::uint64_t newCapacity = std::uint64_t{used} + growthStep + count;
        if (newCapacity >= kReserveFailed ||
            newCapacity > std::numeric_limits<std::size_t>::max() / sizeof(std::uint32_t)) {
            return kReserveFailed;
        }
        auto* grown =
            static_cast<std::uint32_t*>(allocate(static_cast<std::size_t>(newCapacity) * sizeof(std::uint32_t)));
        if (!grown) return kReserveFailed;
        // Only the first used cells are copied; cells past used hold nothing yet.
        if (used) std::memcpy(grown, cells, std::size_t{used} * sizeof(std::uint32_t));
        if (cells) release(cells);
        cells = grown;
        capacity = static_cast<std::uint32_t>(newCapacity);
    }
    const std::uint32_t first = used;
    used += count;
    return first;
}

}  // namespace vexilor

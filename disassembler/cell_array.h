// A growable array of 32-bit cells, carved into trie nodes by OpcodeTrie.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexilor {

using AllocateFunction = void* (*)(std::size_t byteCount);
using ReleaseFunction = void (*)(void* memory);

// The standard heap; the defaults of every engine.
void* DefaultAllocate(std::size_t byteCount);
void DefaultRelease(void* memory);

class CellArray {
public:
    static constexpr std::uint32_t kReserveFailed = 0xFFFFFFFFu;
    static constexpr std::uint32_t kGrowthStep = 100;

    explicit CellArray(AllocateFunction allocate = DefaultAllocate, ReleaseFunction release = DefaultRelease);
    ~CellArray();
    CellArray(const CellArray&) = delete;
    CellArray& operator=(const CellArray&) = delete;

    // Hands out count more cells (not initialised) and returns the index of
    // the first; kReserveFailed when the storage cannot grow, and then
    // nothing has changed.
    std::uint32_t Reserve(std::uint32_t count);

    std::uint32_t* Cells() { return cells; }
    const std::uint32_t* Cells() const { return cells; }
    std::uint32_t Used() const { return used; }
    std::uint32_t Capacity() const { return capacity; }

private:
    std::uint32_t* cells = nullptr;  // null until the first reservation
    std::uint32_t used = 0;
    std::uint32_t capacity = 0;
    std::uint32_t growthStep = kGrowthStep;
    AllocateFunction allocate;
    ReleaseFunction release;
};

}  // namespace vexilor

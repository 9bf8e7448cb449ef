/*
 * Stored bytes start at FData, so an append copies to the end of the used part and a take shifts
 * the remainder down, at a cost that grows with what stays.
 */
#include "common/Buffers.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace kestrane {

TMemoryBuffer::~TMemoryBuffer() {
    std::free(FData);
}

uint32_t TMemoryBuffer::Write(const void* source, uint32_t count) {
    if (count == 0)
        return 0;
    if (FSize + count > FCapacity || FSize + count < FSize) {
        // The step depends on Count alone: 512, or the next multiple of 512 strictly above it.
        const uint32_t step =
            count <= GrowthStep ? GrowthStep : (count & ~(GrowthStep - 1)) + GrowthStep;
        const uint64_t wanted = uint64_t{FCapacity} + step;
        // The 64-bit sum exposes a capacity past 32 bits; step < count catches rounding that
        // wrapped, as a count of 0xFFFFFFFF gives step 0.
        if (wanted > 0xFFFFFFFFu || step < count)
            throw std::bad_alloc();
        void* grown = std::realloc(FData, static_cast<size_t>(wanted));
        if (grown == nullptr)
            throw std::bad_alloc();
        // Stored only once realloc has succeeded: on failure the old block and its capacity still
        // hold.
        FData = static_cast<uint8_t*>(grown);
        FCapacity = static_cast<uint32_t>(wanted);
    }
    std::memcpy(FData + FSize, source, count);
    FSize += count;
    return count;
}

uint32_t TFIFOBuffer::Read(void* dest, uint32_t count) {
    if (count == 0 || FSize == 0)
        return 0;
    const uint32_t n = count <= FSize ? count : FSize;
    if (dest != nullptr)
        std::memcpy(dest, FData, n);
    std::memmove(FData, FData + n, FSize - n);
    FSize -= n;
    return n;
}

}  // namespace kestrane

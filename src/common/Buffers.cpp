#include "common/Buffers.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace kestrane {

TMemoryBuffer::~TMemoryBuffer() {
    std::free(FData);
}

uint32_t TMemoryBuffer::Write(const void* Source, uint32_t Count) {
    if (Count == 0)
        return 0;
    if (FSize + Count > FCapacity || FSize + Count < FSize) {
        // The step depends on Count alone: 512, or the next multiple of 512 strictly above it.
        const uint32_t step =
            Count <= GrowthStep ? GrowthStep : (Count & ~(GrowthStep - 1)) + GrowthStep;
        const uint64_t wanted = uint64_t{FCapacity} + step;
        if (wanted > 0xFFFFFFFFu || step < Count)
            throw std::bad_alloc();
        void* grown = std::realloc(FData, static_cast<size_t>(wanted));
        if (grown == nullptr)
            throw std::bad_alloc();
        FData = static_cast<uint8_t*>(grown);
        FCapacity = static_cast<uint32_t>(wanted);
    }
    std::memcpy(FData + FSize, Source, Count);
    FSize += Count;
    return Count;
}

uint32_t TFIFOBuffer::Read(void* Dest, uint32_t Count) {
    if (Count == 0 || FSize == 0)
        return 0;
    const uint32_t n = Count <= FSize ? Count : FSize;
    if (Dest != nullptr)
        std::memcpy(Dest, FData, n);
    std::memmove(FData, FData + n, FSize - n);
    FSize -= n;
    return n;
}

}  // namespace kestrane

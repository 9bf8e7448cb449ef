// Growable byte buffers. TFIFOBuffer appends at the end and takes from the front; every buffer
// of the library is one. Capacity grows in steps of 512 (or the next multiple of 512 above a
// large write) and is never given back while the buffer lives. Not thread-safe: one user at a
// time.
#pragma once

#include <cstdint>

namespace kestrane {

class TMemoryBuffer {
  public:
    TMemoryBuffer() = default;
    TMemoryBuffer(const TMemoryBuffer&) = delete;
    TMemoryBuffer& operator=(const TMemoryBuffer&) = delete;
    virtual ~TMemoryBuffer();

    // Appends Count bytes and returns Count (0 for Count 0, with nothing changed). Throws
    // std::bad_alloc when the buffer cannot grow; the buffer is then as before the call.
    uint32_t Write(const void* source, uint32_t count);

    // Takes up to Count bytes from the front (ReadAll: everything), copies them to Dest when
    // given, discards them otherwise; returns the number taken.
    virtual uint32_t Read(void* dest, uint32_t count) = 0;

    static constexpr uint32_t ReadAll = 0xFFFFFFFFu;
    static constexpr uint32_t GrowthStep = 512;

    // Read directly by the buffer's users, as the fields of a record.
    uint8_t* FData = nullptr;
    uint32_t FSize = 0;
    uint32_t FCapacity = 0;
};

class TFIFOBuffer final : public TMemoryBuffer {
  public:
    uint32_t Read(void* dest, uint32_t count) override;
};

}  // namespace kestrane

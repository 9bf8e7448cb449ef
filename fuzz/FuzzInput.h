// Takes numbers and byte strings off the front of a fuzzer's input; running dry gives zeros.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrane::fuzz {

class TInput {
  public:
    TInput(const uint8_t* data, size_t size) : FData(data), FSize(size) {}

    bool Empty() const { return FPos >= FSize; }
    size_t Left() const { return FSize - FPos; }

    uint8_t Byte() { return FPos < FSize ? FData[FPos++] : 0; }
    uint16_t Word() { return uint16_t(Byte() | Byte() << 8); }
    uint32_t Long() { return uint32_t(Word()) | uint32_t(Word()) << 16; }

    // Up to n bytes from here on (fewer near the end); the count taken goes to n.
    const uint8_t* Take(size_t& n) {
        if (n > Left())
            n = Left();
        const uint8_t* p = FData + FPos;
        FPos += n;
        return p;
    }

  private:
    const uint8_t* FData;
    size_t FSize;
    size_t FPos = 0;
};

// Ends the run with a message: the fuzzer reports the input that got here.
[[noreturn]] void Fail(const char* what);

}  // namespace kestrane::fuzz

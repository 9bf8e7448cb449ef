// The driver's end of a virtual printer's line for tests: opens a pty slave in raw mode (as
// the serial library does), writes bytes, and reads answers with a time-out, telling a
// hung-up line apart from a silent one. A path tcp://127.0.0.1:PORT connects to a virtual
// network printer instead (loopback only).
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kestrane::test {

class SerialClient {
  public:
    // Opens path read/write, in raw mode unless told to leave the line settings alone, or
    // connects to it; throws std::system_error (a refused connection too).
    explicit SerialClient(const std::string& path, bool makeRaw = true);
    ~SerialClient();
    SerialClient(const SerialClient&) = delete;
    SerialClient& operator=(const SerialClient&) = delete;

    // All of data, blocking while the line is full; false if the line is gone.
    bool Write(std::span<const std::uint8_t> data);
    bool Write(std::string_view data);

    enum class Result { kByte, kTimeout, kHangup };
    Result Read(std::uint8_t& byte, std::chrono::milliseconds timeout);

  private:
    int fd_ = -1;
    bool socket_ = false;
};

}  // namespace kestrane::test

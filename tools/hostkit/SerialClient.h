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

class TSerialClient {
  public:
    // Opens path read/write, in raw mode unless told to leave the line settings alone, or
    // connects to it; throws std::system_error (a refused connection too).
    explicit TSerialClient(const std::string& path, bool makeRaw = true);
    ~TSerialClient();
    TSerialClient(const TSerialClient&) = delete;
    TSerialClient& operator=(const TSerialClient&) = delete;

    // All of data, blocking while the line is full; false if the line is gone.
    bool Write(std::span<const std::uint8_t> data);
    bool Write(std::string_view data);

    enum class TResult { Byte, Timeout, Hangup };
    TResult Read(std::uint8_t& byte, std::chrono::milliseconds timeout);

  private:
    int FFd = -1;
    bool FSocket = false;
};

}  // namespace kestrane::test

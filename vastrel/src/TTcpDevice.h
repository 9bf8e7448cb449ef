// A network printer behind a COM number: one TCP connection to the address configured for
// the port (TTcpDevice_posix.cpp, TTcpDevice_win32.cpp). Towards the seven functions it is a
// line as the serial one is: Setup and the line settings change nothing, Purge discards what
// has arrived. Keep-alive is on, so a peer that vanished without a word ends the connection
// too. Once the peer has closed the connection, or it failed, every later step fails at once
// with the error that ended it; the caller closes the port and opens it again, which connects
// anew. Nothing here listens for connections.
#pragma once

#include <memory>
#include <string>

#include "TDevice.h"

namespace vastrel {

class TTcpDevice final : public TDevice {
  public:
    // Connects within ConnectBound; nullptr with the system's code in error when the path is
    // no address, the name does not resolve, or no address of it accepts in time.
    static std::unique_ptr<TDevice> Open(const std::string& path, int& error);
    static constexpr std::chrono::milliseconds ConnectBound{3000};
    // Windows: the socket's send buffer (see Unsent).
    static constexpr int SendBufferBytes = 4096;

    struct TConnection;
    explicit TTcpDevice(std::unique_ptr<TConnection> connection);
    ~TTcpDevice() override;

    int32_t Handle() const override;
    bool Setup(uint32_t inQueue, uint32_t outQueue) override;
    bool Purge(uint32_t flags) override;
    TStep Write(const uint8_t* data, uint32_t count, TClock::time_point deadline) override;
    TStep Read(uint8_t* data, uint32_t count, TClock::time_point deadline) override;
    void Abort() override;
    bool Aborted() const override;
    std::optional<uint32_t> Unsent() const override;

  private:
    std::unique_ptr<TConnection> FConnection;
};

}  // namespace vastrel

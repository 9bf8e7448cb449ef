// One open serial device, the platform part of the library (TDevice_win32.cpp,
// TDevice_posix.cpp). Send and Receive may run on several threads at once; Abort may be called
// from any thread at any time: it makes every call in progress, and every later one, return
// at once with what it has moved so far. The destructor closes the device; by then no call
// may be in progress. The class itself is the serial line; other transports (TTcpDevice)
// derive from it and replace every operation. Open picks the transport from the port's
// configured path (PortConfig.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

namespace vastrel {

using TClock = std::chrono::steady_clock;

class TDevice {
  public:
    // COM<Port>, or nullptr when it is missing or refuses.
    static std::unique_ptr<TDevice> Open(uint16_t port, uint32_t access, uint32_t share);
    virtual ~TDevice();
    TDevice(const TDevice&) = delete;
    TDevice& operator=(const TDevice&) = delete;

    // The handle a caller uses for its own line settings: HANDLE on Windows, descriptor on Linux.
    virtual int32_t Handle() const;

    virtual bool Setup(uint32_t inQueue, uint32_t outQueue);
    virtual bool Purge(uint32_t flags);
    // Bytes moved before the deadline, an error or Abort.
    virtual uint32_t Send(const uint8_t* data, uint32_t count, TClock::time_point deadline);
    virtual uint32_t Receive(uint8_t* data, uint32_t count, TClock::time_point deadline);
    virtual void Abort();

    struct TImpl;
    explicit TDevice(std::unique_ptr<TImpl> impl);

  protected:
    TDevice();  // another transport, with state of its own

  private:
    std::unique_ptr<TImpl> FImpl;
};

}  // namespace vastrel

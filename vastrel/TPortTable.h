// The ports this library holds open, by number. A call on a port holds a use of it (TUse) for
// its whole length; ClosePort takes the port out of the table, aborts the device, waits for
// the uses to end and only then closes the device, so a close never pulls a device or its
// state from under a call that is still inside it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "TDevice.h"

namespace vastrel {

// How long a wait may last on a port whose last wait ran out with nothing received: a printer
// that did not answer once is not given the full time-out again until it says something.
inline constexpr int32_t SilentWaitMs = 2000;

class TPort {
  public:
    TPort(std::unique_ptr<TDevice> device, int32_t timeoutMs)
        : FDevice(std::move(device)), FTimeoutMs(timeoutMs) {}

    TDevice& Device() { return *FDevice; }

    // The end of the wait a call may spend with nothing moving. The full time-out leaves a
    // printer time to work through what it was sent before it answers; once a wait has run
    // out in silence, only SilentWaitMs.
    TClock::time_point Deadline() const;
    // Receives Count bytes; what arrived. Any byte restores the full wait, a wait that runs
    // out with nothing shortens the next ones.
    uint32_t Receive(uint8_t* data, uint32_t count);
    // Sends Count bytes; what went out. The wait starts again as the bytes move, so a long
    // ticket at line speed goes through, while a line that stands still fails within one
    // wait, and shortens the next ones as silence does.
    uint32_t Send(const uint8_t* data, uint32_t count);

    bool Enter();  // false once the port is closing
    void Leave();
    // Aborts the device and waits up to Bound for the uses to end; true when they did, and
    // the device is closed then.
    bool Shutdown(std::chrono::milliseconds bound);

  private:
    std::mutex FLock;
    std::condition_variable FLeft;
    int FUses = 0;
    bool FClosing = false;
    std::unique_ptr<TDevice> FDevice;
    const int32_t FTimeoutMs;
    std::atomic<bool> FSilent{false};
};

class TPortTable {
  public:
    // One call's hold on an open port; empty when the port is not open.
    class TUse {
      public:
        TUse() = default;
        explicit TUse(std::shared_ptr<TPort> port) : FPort(std::move(port)) {}
        TUse(TUse&&) = default;
        TUse& operator=(TUse&&) = delete;
        ~TUse() {
            if (FPort)
                FPort->Leave();
        }
        explicit operator bool() const { return FPort != nullptr; }
        TPort* operator->() const { return FPort.get(); }

      private:
        std::shared_ptr<TPort> FPort;
    };

    // The device's handle, or -1 when it cannot be opened or the port is open already.
    int32_t Open(uint16_t port, uint32_t access, uint32_t share, int32_t timeoutMs);
    TUse Use(uint16_t port);
    // True when the port is closed (or was not open).
    bool Close(uint16_t port);
    // Closes every port; true when all of them are closed.
    bool CloseAll();

  private:
    std::mutex FLock;
    // A null entry is a port being opened: it counts as taken.
    std::unordered_map<uint16_t, std::shared_ptr<TPort>> FPorts;
};

TPortTable& Ports();
// Library unload: closes what is still open and frees the table when nothing uses it any more.
void FreePorts();

}  // namespace vastrel

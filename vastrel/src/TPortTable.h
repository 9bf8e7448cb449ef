// The ports this library holds open, by number. A call on a port holds a use of it (TUse) for
// its whole length; ClosePort takes the port out of the table, aborts the device, waits for
// the uses to end and only then closes the device, so a close never pulls a device or its
// state from under a call that is still inside it. TPort also holds the transfer loop that
// every kind of device shares; the devices give it their primitive steps (TDevice.h).
//
// Every export holds a TCall for its length. Once the library's end has begun (FinishPorts)
// no new call gets one: it fails at once, so that neither this library's finaliser nor the
// driver's, in whichever order the system runs them, meets what the other has freed.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "TDevice.h"

namespace vastrel {

// How long a wait may last on a port whose last wait ran out with nothing received: a printer
// that did not answer once is not given the full time-out again until it says something.
inline constexpr int32_t SilentWaitMs = 2000;
// How long a send may stand still before it fails, however long the wait time-out: a printer
// that takes no byte for that long has stopped reading (a printer at work takes a line's bytes
// every fraction of a second, and a feed or a cut lasts a second or two).
inline constexpr int32_t SendStallMs = 5000;

// What a call moved, and the system's code when it failed (0: it did not).
struct TResult {
    uint32_t Moved = 0;
    int Error = 0;
};

class TPort {
  public:
    TPort(std::unique_ptr<TDevice> device, int32_t timeoutMs)
        : FDevice(std::move(device)), FTimeoutMs(timeoutMs) {}

    TDevice& Device() { return *FDevice; }

    // The end of the wait a call may spend with nothing moving. The full time-out leaves a
    // printer time to work through what it was sent before it answers; once a wait has run
    // out in silence, only SilentWaitMs.
    TClock::time_point Deadline() const;
    // Receives Count bytes. Any byte restores the full wait, a wait that runs out with
    // nothing shortens the next ones.
    TResult Receive(uint8_t* data, uint32_t count);
    // Sends Count bytes. A line that stands still fails within one wait (at most SendStallMs),
    // and shortens the next ones as silence does.
    TResult Send(const uint8_t* data, uint32_t count);
    // Receives Count bytes within waitMs, whatever the port's time-out; leaves the port's
    // silence as it is (the caller has its own idea of how long to wait).
    TResult ReceiveWithin(uint8_t* data, uint32_t count, uint32_t waitMs);
    // The device's bytes not yet taken by the far end (TDevice::Unsent).
    std::optional<uint32_t> Unsent() const { return FDevice->Unsent(); }

    bool Enter();  // false once the port is closing
    void Leave();
    // Aborts the device and waits up to Bound for the uses to end; true when they did, and
    // the device is closed then.
    bool Shutdown(std::chrono::milliseconds bound);

  private:
    // The loop both directions share: the wait starts again with every step that moved
    // bytes, so a long ticket at line speed goes through; it ends at the count, a deadline
    // with nothing moving, an abort or a failure. step(offset, piece, deadline) is the
    // device's Read or Write.
    template <typename Step>
    TResult Transfer(bool sending, uint32_t count, Step step);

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

    // The device's handle, or -1 with the system's code in error when it cannot be opened or
    // the port is open already.
    int32_t Open(uint16_t port, uint32_t access, uint32_t share, int32_t timeoutMs, int& error);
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

// One export's hold on the library; false once its end has begun.
class TCall {
  public:
    TCall();
    ~TCall();
    TCall(const TCall&) = delete;
    TCall& operator=(const TCall&) = delete;
    explicit operator bool() const { return FHeld; }
    // The table, made on first use. Only while held.
    TPortTable& Ports() const;

  private:
    bool FHeld;
};

// The library's end (unload, or process exit on Linux): fails every later call, aborts and
// closes what is open, waits a bounded time for the calls inside to leave and frees the
// table when none is left; otherwise the table stays for them.
void FinishPorts();

}  // namespace vastrel

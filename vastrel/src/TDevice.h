// What every kind of device behind a COM number offers the port that holds it: the serial
// line (TSerialDevice), the network printer (TTcpDevice) and their siblings, each per platform.
// A device provides only the primitive steps; the transfer loop that every device shares
// (deadlines, the wait that progress restarts, silence, aborts) is the port's (TPort).
//
// Read and Write may run on several threads at once; Abort may be called from any thread at
// any time: it makes the step in progress, and every later one, end at once. The destructor
// closes the device; by then no step may be in progress.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace vastrel {

using TClock = std::chrono::steady_clock;

// How a step ended.
enum class TStepEnd {
    Moved,     // it moved bytes (Moved > 0) and the device can go on
    TimedOut,  // the deadline came first (perhaps after some bytes)
    Aborted,   // Abort
    Failed,    // the device failed or the far end is gone: Error says why
};

struct TStep {
    uint32_t Moved = 0;
    TStepEnd End = TStepEnd::Moved;
    int Error = 0;  // the system's code when Failed
};

class TDevice {
  public:
    TDevice() = default;
    virtual ~TDevice() = default;
    TDevice(const TDevice&) = delete;
    TDevice& operator=(const TDevice&) = delete;

    // The handle a caller uses for its own line settings: HANDLE on Windows, descriptor on Linux.
    virtual int32_t Handle() const = 0;
    // Queue sizes and PurgePort's flags; false with the system's error set.
    virtual bool Setup(uint32_t inQueue, uint32_t outQueue) = 0;
    virtual bool Purge(uint32_t flags) = 0;
    // One step: waits until the device can take or give bytes (until the deadline or Abort)
    // and moves as many of Count as it can then, at least one unless it says why not.
    virtual TStep Write(const uint8_t* data, uint32_t count, TClock::time_point deadline) = 0;
    virtual TStep Read(uint8_t* data, uint32_t count, TClock::time_point deadline) = 0;
    virtual void Abort() = 0;
    virtual bool Aborted() const = 0;
    // Bytes written that the far end has not taken yet: what waits in the line's output queue,
    // or on a socket what the peer has not acknowledged. nullopt where the system cannot say.
    virtual std::optional<uint32_t> Unsent() const { return std::nullopt; }
};

}  // namespace vastrel

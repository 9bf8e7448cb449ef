// The exports. Each reads the low 16 bits of its port argument, lets no exception out and,
// when it fails, sets the system's error last, after everything that could overwrite it.
#include "Vastrel.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <optional>

#include "PortConfig.h"
#include "SystemError.h"
#include "TPortTable.h"
#include "TUsbDevice.h"

namespace {

using vastrel::ErrorFor;
using vastrel::TCall;
using vastrel::TFailure;

// Atomic because any thread may set it while another opens a port. OpenPort loads it once per
// call, so a change reaches only ports opened afterwards. SetWaitTimeout is its only writer and
// keeps it at 0 or more.
std::atomic<int32_t> WaitTimeoutMs{30000};

// Drops the upper half of the slot, so 0x00010003 means port 3 and 0x00010000 means port 0.
uint16_t PortNo(uint32_t port) {
    return static_cast<uint16_t>(port & 0xFFFF);
}

// Sets the error for the caller and returns the failed result.
template <typename T>
T Fail(T result, int error) {
    vastrel::SetSystemError(error);
    return result;
}

}  // namespace

extern "C" {

int32_t VASTREL_CALL SetWaitTimeout(int32_t milliseconds) {
    WaitTimeoutMs = milliseconds < 0 ? 0 : milliseconds;
    return 1;
}

int32_t VASTREL_CALL OpenPort(uint32_t port, int32_t access, int32_t share, int32_t /*mode*/,
                              int32_t /*reserved1*/, int32_t /*reserved2*/) {
    // The code that stands when port is 0 or something throws before a better one is stored.
    int error = ErrorFor(TFailure::BadArgument);
    try {
        int32_t handle = -1;
        {
            // This block ends before Fail runs, so whatever the destruction of call does cannot
            // overwrite the error the caller reads.
            const TCall call;
            if (!call)
                error = ErrorFor(TFailure::Aborted);
            else if (PortNo(port) != 0)
                handle =
                    call.Ports().Open(PortNo(port), static_cast<uint32_t>(access),
                                      static_cast<uint32_t>(share), WaitTimeoutMs.load(), error);
        }
        if (handle != -1)
            return handle;
    } catch (...) {
    }
    return Fail(-1, error);
}

// The checks run from the library's end to the port to the sizes, so a closed port given negative
// sizes reports NotOpen, not BadArgument.
int32_t VASTREL_CALL SetupPort(uint32_t port, int32_t inQueue, int32_t outQueue) {
    int error = ErrorFor(TFailure::BadArgument);
    try {
        const TCall call;
        if (!call)
            return Fail(0, ErrorFor(TFailure::Aborted));
        auto use = call.Ports().Use(PortNo(port));
        if (!use)
            return Fail(0, ErrorFor(TFailure::NotOpen));
        if (inQueue < 0 || outQueue < 0)
            return Fail(0, error);
        if (use->Device().Setup(static_cast<uint32_t>(inQueue), static_cast<uint32_t>(outQueue)))
            return 1;
        // Read straight after the failed Setup, which leaves its reason in the system's error; any
        // call in between could replace it.
        error = vastrel::SystemError();
    } catch (...) {
    }
    return Fail(0, error);
}

// The flags go to the device unchecked, and each device decides which of them it honours. An
// exception on the way ends as BadArgument.
int32_t VASTREL_CALL PurgePort(uint32_t port, int32_t flags) {
    int error = ErrorFor(TFailure::BadArgument);
    try {
        const TCall call;
        if (!call)
            return Fail(0, ErrorFor(TFailure::Aborted));
        auto use = call.Ports().Use(PortNo(port));
        if (!use)
            return Fail(0, ErrorFor(TFailure::NotOpen));
        if (use->Device().Purge(static_cast<uint32_t>(flags)))
            return 1;
        error = vastrel::SystemError();
    } catch (...) {
    }
    return Fail(0, error);
}

// Count and error travel together: if 60 of 100 bytes go out before a time-out, it returns 60 and
// sets the time-out's error. A null data or a count of 0 or less returns 0 with BadArgument,
// without looking the port up.
int32_t VASTREL_CALL SendPort(uint32_t port, const void* data, int32_t count) {
    vastrel::TResult result{0, ErrorFor(TFailure::BadArgument)};
    try {
        const TCall call;
        if (!call) {
            result.Error = ErrorFor(TFailure::Aborted);
        } else if (count > 0 && data != nullptr) {
            auto use = call.Ports().Use(PortNo(port));
            if (!use)
                result.Error = ErrorFor(TFailure::NotOpen);
            else
                result = use->Send(static_cast<const uint8_t*>(data), static_cast<uint32_t>(count));
        }
    } catch (...) {
    }
    // By now use and call are gone, so the error is set after their clean-up. A complete send has
    // Error 0 and sets nothing.
    if (result.Error != 0)
        vastrel::SetSystemError(result.Error);
    return static_cast<int32_t>(result.Moved);
}

// All or nothing for the caller: with 10 of 16 bytes stored it returns 0 and does not say how many
// came. ReceivePortWithin is the call that tells.
int32_t VASTREL_CALL ReceivePort(uint32_t port, void* data, uint32_t count) {
    int error = ErrorFor(TFailure::BadArgument);
    try {
        const TCall call;
        if (!call)
            return Fail(0, ErrorFor(TFailure::Aborted));
        auto use = call.Ports().Use(PortNo(port));
        if (!use)
            return Fail(0, ErrorFor(TFailure::NotOpen));
        // Placed after the lookup, so a count of 0 succeeds only on an open port, and before the
        // null check, so data may then be null.
        if (count == 0)
            return 1;
        if (data == nullptr)
            return Fail(0, error);
        const vastrel::TResult result = use->Receive(static_cast<uint8_t*>(data), count);
        if (result.Moved == count)
            return 1;
        error = result.Error;
    } catch (...) {
    }
    return Fail(0, error);
}

// A false from Close means the port is still held, reported as InUse so that the caller can try
// again.
int32_t VASTREL_CALL ClosePort(uint32_t port) {
    try {
        const TCall call;
        // Once the library has ended it holds nothing open for anyone.
        if (!call || call.Ports().Close(PortNo(port)))
            return 1;
        return Fail(0, ErrorFor(TFailure::InUse));
    } catch (...) {
        return Fail(0, ErrorFor(TFailure::BadArgument));
    }
}

// Shares the port lookup with ReceivePort but returns a byte count, so a partial read is a success
// here.
int32_t VASTREL_CALL ReceivePortWithin(uint32_t port, void* data, uint32_t count, int32_t waitMs) {
    int error = ErrorFor(TFailure::BadArgument);
    try {
        const TCall call;
        if (!call)
            return Fail(0, ErrorFor(TFailure::Aborted));
        auto use = call.Ports().Use(PortNo(port));
        if (!use)
            return Fail(0, ErrorFor(TFailure::NotOpen));
        if (count == 0)
            return 0;
        // The count returned is an int32_t, so a larger request could come back negative.
        if (data == nullptr || count > INT32_MAX)
            return Fail(0, error);
        // A negative wait is clamped before the cast; -1 would otherwise become 4294967295 ms.
        const vastrel::TResult result = use->ReceiveWithin(
            static_cast<uint8_t*>(data), count, waitMs < 0 ? 0u : static_cast<uint32_t>(waitMs));
        // Only an empty result is a failure. If 5 of 20 bytes came before the time ran out, it
        // returns 5 and drops the error.
        if (result.Moved == 0)
            return Fail(0, result.Error);
        return static_cast<int32_t>(result.Moved);
    } catch (...) {
    }
    return Fail(0, error);
}

int32_t VASTREL_CALL PortUnsent(uint32_t port) {
    try {
        const TCall call;
        if (!call)
            return Fail(-1, ErrorFor(TFailure::Aborted));
        auto use = call.Ports().Use(PortNo(port));
        if (!use)
            return Fail(-1, ErrorFor(TFailure::NotOpen));
        const std::optional<uint32_t> unsent = use->Unsent();
        if (!unsent)
            return -1;
        // Capped before the cast: 3000000000 would turn negative and look like a failure, so it is
        // returned as 2147483647.
        return static_cast<int32_t>(std::min<uint32_t>(*unsent, INT32_MAX));
    } catch (...) {
        return Fail(-1, ErrorFor(TFailure::BadArgument));
    }
}

// Takes no TCall and never asks the port table, so it works on a port that is not open and after
// the library has ended. With size 0 nothing is written and only the result tells.
int32_t VASTREL_CALL DescribePort(uint32_t port, char* text, uint32_t size) {
    try {
        if (size > 0 && text == nullptr)
            return Fail(0, ErrorFor(TFailure::BadArgument));
        // Terminated first, so a failure further down still leaves the caller an empty string.
        if (size > 0)
            text[0] = '\0';
        if (PortNo(port) == 0)
            return Fail(0, ErrorFor(TFailure::BadArgument));
        const vastrel::TPortConfig config = vastrel::PortConfigFor(PortNo(port));
        // A USB printer is named by what its name resolves to now, which the next open meets.
        const std::string said = config.Kind == vastrel::TPortKind::Usb
                                     ? vastrel::TUsbDevice::Describe(config.Path)
                                     : config.Path;
        if (size > 0) {
            // One byte is kept for the terminator: with size 8, "/dev/ttyS2" is cut to the 7
            // characters "/dev/tt".
            const size_t n = std::min<size_t>(said.size(), size - 1);
            std::memcpy(text, said.data(), n);
            text[n] = '\0';
        }
        return config.Configured ? 1 : 2;
    } catch (...) {
        return Fail(0, ErrorFor(TFailure::BadArgument));
    }
}

}  // extern "C"

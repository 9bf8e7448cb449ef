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
using TUse = vastrel::TPortTable::TUse;

std::atomic<int32_t> GWaitTimeoutMs{30000};

uint16_t PortNo(uint32_t port) {
    return static_cast<uint16_t>(port & 0xFFFF);
}

// Sets the error for the caller and returns the failed result.
template <typename T>
T Fail(T result, int error) {
    vastrel::SetSystemError(error);
    return result;
}

// How a call on an open port ends: its result, and the system's error to leave when it failed.
template <typename T>
struct TEnd {
    T Result;
    std::optional<int> Error{};
};

// What every call on an open port does around its own step: the library has not ended
// (else Aborted), the arguments checked before the port is looked up hold (else BadArgument),
// the port is open (else NotOpen); body(use) then gives the end. Anything thrown ends the
// call with BadArgument. The error is set once the port is left, so nothing overwrites it.
template <typename T, typename Body>
T OnOpenPort(uint32_t port, T failed, bool argumentsHold, Body body) {
    TEnd<T> end{failed, ErrorFor(TFailure::BadArgument)};
    try {
        const TCall call;
        if (!call) {
            end.Error = ErrorFor(TFailure::Aborted);
        } else if (argumentsHold) {
            if (auto use = call.Ports().Use(PortNo(port)); !use)
                end.Error = ErrorFor(TFailure::NotOpen);
            else
                end = body(use);
        }
    } catch (...) {
    }
    if (end.Error)
        vastrel::SetSystemError(*end.Error);
    return end.Result;
}

}  // namespace

extern "C" {

int32_t VASTREL_CALL SetWaitTimeout(int32_t milliseconds) {
    GWaitTimeoutMs = milliseconds < 0 ? 0 : milliseconds;
    return 1;
}

int32_t VASTREL_CALL OpenPort(uint32_t port, int32_t access, int32_t share, int32_t /*mode*/,
                              int32_t /*reserved1*/, int32_t /*reserved2*/) {
    int error = ErrorFor(TFailure::BadArgument);
    try {
        int32_t handle = -1;
        {
            const TCall call;
            if (!call)
                error = ErrorFor(TFailure::Aborted);
            else if (PortNo(port) != 0)
                handle =
                    call.Ports().Open(PortNo(port), static_cast<uint32_t>(access),
                                      static_cast<uint32_t>(share), GWaitTimeoutMs.load(), error);
        }
        if (handle != -1)
            return handle;
    } catch (...) {
    }
    return Fail(-1, error);
}

int32_t VASTREL_CALL SetupPort(uint32_t port, int32_t inQueue, int32_t outQueue) {
    return OnOpenPort(port, 0, true, [&](const TUse& use) -> TEnd<int32_t> {
        if (inQueue < 0 || outQueue < 0)
            return {0, ErrorFor(TFailure::BadArgument)};
        if (use->Device().Setup(static_cast<uint32_t>(inQueue), static_cast<uint32_t>(outQueue)))
            return {1};
        return {0, vastrel::SystemError()};
    });
}

int32_t VASTREL_CALL PurgePort(uint32_t port, int32_t flags) {
    return OnOpenPort(port, 0, true, [&](const TUse& use) -> TEnd<int32_t> {
        if (use->Device().Purge(static_cast<uint32_t>(flags)))
            return {1};
        return {0, vastrel::SystemError()};
    });
}

int32_t VASTREL_CALL SendPort(uint32_t port, const void* data, int32_t count) {
    return OnOpenPort(port, 0, count > 0 && data != nullptr, [&](const TUse& use) -> TEnd<int32_t> {
        const vastrel::TResult result =
            use->Send(static_cast<const uint8_t*>(data), static_cast<uint32_t>(count));
        if (result.Error == 0)
            return {static_cast<int32_t>(result.Moved)};
        return {static_cast<int32_t>(result.Moved), result.Error};
    });
}

int32_t VASTREL_CALL ReceivePort(uint32_t port, void* data, uint32_t count) {
    return OnOpenPort(port, 0, true, [&](const TUse& use) -> TEnd<int32_t> {
        if (count == 0)
            return {1};
        if (data == nullptr)
            return {0, ErrorFor(TFailure::BadArgument)};
        const vastrel::TResult result = use->Receive(static_cast<uint8_t*>(data), count);
        if (result.Moved == count)
            return {1};
        return {0, result.Error};
    });
}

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

int32_t VASTREL_CALL ReceivePortWithin(uint32_t port, void* data, uint32_t count, int32_t waitMs) {
    return OnOpenPort(port, 0, true, [&](const TUse& use) -> TEnd<int32_t> {
        if (count == 0)
            return {0};
        if (data == nullptr || count > INT32_MAX)
            return {0, ErrorFor(TFailure::BadArgument)};
        const vastrel::TResult result = use->ReceiveWithin(
            static_cast<uint8_t*>(data), count, waitMs < 0 ? 0u : static_cast<uint32_t>(waitMs));
        if (result.Moved == 0)
            return {0, result.Error};
        return {static_cast<int32_t>(result.Moved)};
    });
}

int32_t VASTREL_CALL PortUnsent(uint32_t port) {
    return OnOpenPort(port, -1, true, [&](const TUse& use) -> TEnd<int32_t> {
        const std::optional<uint32_t> unsent = use->Unsent();
        if (!unsent)
            return {-1};
        return {static_cast<int32_t>(std::min<uint32_t>(*unsent, INT32_MAX))};
    });
}

int32_t VASTREL_CALL DescribePort(uint32_t port, char* text, uint32_t size) {
    try {
        if (size > 0 && text == nullptr)
            return Fail(0, ErrorFor(TFailure::BadArgument));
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

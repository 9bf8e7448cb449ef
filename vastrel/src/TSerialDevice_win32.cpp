// Windows: the COM port opened for overlapped I/O. Each step waits on its own OVERLAPPED
// event together with the port's "abort" event, with the deadline; on time-out or abort the
// request is cancelled with CancelIoEx and its completion awaited, so that nothing writes into
// the caller's buffer after the step has returned. A synchronous ReadFile could not be ended
// from another thread at all (not by CloseHandle, nor CancelIoEx, under Wine).
#include "WindowsApi_win32.h"

#include <string>

#include "SystemError.h"
#include "TSerialDevice.h"
#include "Vastrel.h"

namespace vastrel {

namespace {

class TEvent {
  public:
    explicit TEvent(bool manualReset)
        : FHandle(CreateEventW(nullptr, manualReset ? TRUE : FALSE, FALSE, nullptr)) {}
    ~TEvent() {
        if (FHandle)
            CloseHandle(FHandle);
    }
    TEvent(const TEvent&) = delete;
    TEvent& operator=(const TEvent&) = delete;
    HANDLE Get() const { return FHandle; }

  private:
    HANDLE FHandle;
};

DWORD MillisecondsLeft(TClock::time_point deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - TClock::now()).count();
    return left > 0 ? static_cast<DWORD>(left) : 0;
}

}  // namespace

struct TSerialDevice::TImpl {
    HANDLE Port = INVALID_HANDLE_VALUE;
    TEvent AbortEvent{true};

    ~TImpl() {
        if (Port != INVALID_HANDLE_VALUE)
            CloseHandle(Port);
    }

    bool Aborted() const { return WaitForSingleObject(AbortEvent.Get(), 0) == WAIT_OBJECT_0; }

    // One overlapped ReadFile or WriteFile, started by start(ov).
    template <typename Start>
    TStep Step(TClock::time_point deadline, Start start) {
        if (Aborted())
            return {0, TStepEnd::Aborted, 0};
        TEvent done(true);
        if (!done.Get())
            return {0, TStepEnd::Failed, static_cast<int>(GetLastError())};
        OVERLAPPED ov{};
        ov.hEvent = done.Get();
        DWORD moved = 0;
        if (!start(&ov)) {
            const DWORD error = GetLastError();
            if (error != ERROR_IO_PENDING)
                return {0, TStepEnd::Failed, static_cast<int>(error)};
            const HANDLE waits[2] = {done.Get(), AbortEvent.Get()};
            const DWORD waited =
                WaitForMultipleObjects(2, waits, FALSE, MillisecondsLeft(deadline));
            if (waited != WAIT_OBJECT_0) {
                CancelIoEx(Port, &ov);
                // Waits for the request to end: cancelled, or completed just before.
                GetOverlappedResult(Port, &ov, &moved, TRUE);
                return {moved, waited == WAIT_OBJECT_0 + 1 ? TStepEnd::Aborted : TStepEnd::TimedOut,
                        0};
            }
        }
        if (!GetOverlappedResult(Port, &ov, &moved, FALSE))
            return {0, TStepEnd::Failed, static_cast<int>(GetLastError())};
        if (moved == 0)  // a request that ended with nothing: the port is gone
            return {0, TStepEnd::Failed, ErrorFor(TFailure::LineDropped)};
        return {moved, TStepEnd::Moved, 0};
    }
};

TSerialDevice::TSerialDevice(std::unique_ptr<TImpl> impl) : FImpl(std::move(impl)) {}
TSerialDevice::~TSerialDevice() = default;

std::unique_ptr<TDevice> TSerialDevice::Open(const std::string& path, uint32_t access,
                                             uint32_t share, int& error) {
    auto impl = std::make_unique<TImpl>();
    if (!impl->AbortEvent.Get()) {
        error = static_cast<int>(GetLastError());
        return nullptr;
    }
    const std::wstring name(path.begin(), path.end());  // \\.\COMn: plain ASCII
    impl->Port = CreateFileW(name.c_str(), access, share, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED, nullptr);
    if (impl->Port == INVALID_HANDLE_VALUE) {
        error = static_cast<int>(GetLastError());
        return nullptr;
    }
    // No time-outs of the driver's own: a read ends when all its bytes are in, a write when
    // all are out, and our waits bound both. Whatever a previous user left there must go.
    COMMTIMEOUTS none{};
    if (!SetCommTimeouts(impl->Port, &none)) {
        error = static_cast<int>(GetLastError());
        return nullptr;
    }
    return std::make_unique<TSerialDevice>(std::move(impl));
}

int32_t TSerialDevice::Handle() const {
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(FImpl->Port));
}

bool TSerialDevice::Setup(uint32_t inQueue, uint32_t outQueue) {
    return SetupComm(FImpl->Port, inQueue, outQueue) != FALSE;
}

static_assert(VastrelPurgeTxabort == PURGE_TXABORT && VastrelPurgeRxabort == PURGE_RXABORT &&
              VastrelPurgeTxclear == PURGE_TXCLEAR && VastrelPurgeRxclear == PURGE_RXCLEAR);

bool TSerialDevice::Purge(uint32_t flags) {
    const DWORD known = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
    return PurgeComm(FImpl->Port, flags & known) != FALSE;
}

TStep TSerialDevice::Write(const uint8_t* data, uint32_t count, TClock::time_point deadline) {
    return FImpl->Step(deadline, [&](OVERLAPPED* ov) {
        return WriteFile(FImpl->Port, data, count, nullptr, ov) != FALSE;
    });
}

TStep TSerialDevice::Read(uint8_t* data, uint32_t count, TClock::time_point deadline) {
    return FImpl->Step(deadline, [&](OVERLAPPED* ov) {
        return ReadFile(FImpl->Port, data, count, nullptr, ov) != FALSE;
    });
}

void TSerialDevice::Abort() {
    SetEvent(FImpl->AbortEvent.Get());
}

bool TSerialDevice::Aborted() const {
    return FImpl->Aborted();
}

std::optional<uint32_t> TSerialDevice::Unsent() const {
    DWORD errors = 0;
    COMSTAT stat{};
    if (!ClearCommError(FImpl->Port, &errors, &stat))
        return std::nullopt;
    return static_cast<uint32_t>(stat.cbOutQue);
}

}  // namespace vastrel

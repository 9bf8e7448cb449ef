// Windows: the COM port opened for overlapped I/O. Each read or write waits on its own
// OVERLAPPED event together with the port's "abort" event, with the time-out; on time-out or
// abort the request is cancelled with CancelIoEx and its completion awaited, so that nothing
// writes into the caller's buffer after the call has returned. A synchronous ReadFile could
// not be ended from another thread at all (not by CloseHandle, nor CancelIoEx, under Wine).
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <string>

#include "PortConfig.h"
#include "TDevice.h"
#include "TTcpDevice.h"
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

struct TDevice::TImpl {
    HANDLE Port = INVALID_HANDLE_VALUE;
    TEvent AbortEvent{true};

    ~TImpl() {
        if (Port != INVALID_HANDLE_VALUE)
            CloseHandle(Port);
    }

    bool Aborted() const { return WaitForSingleObject(AbortEvent.Get(), 0) == WAIT_OBJECT_0; }

    // One overlapped ReadFile or WriteFile; the bytes it moved.
    template <typename Start>
    DWORD Transfer(Start start, TClock::time_point deadline) {
        TEvent done(true);
        if (!done.Get())
            return 0;
        OVERLAPPED ov{};
        ov.hEvent = done.Get();
        DWORD moved = 0;
        if (!start(&ov)) {
            if (GetLastError() != ERROR_IO_PENDING)
                return 0;
            const HANDLE waits[2] = {done.Get(), AbortEvent.Get()};
            if (WaitForMultipleObjects(2, waits, FALSE, MillisecondsLeft(deadline)) !=
                WAIT_OBJECT_0) {
                CancelIoEx(Port, &ov);
                // Waits for the request to end: cancelled, or completed just before.
                GetOverlappedResult(Port, &ov, &moved, TRUE);
                return moved;
            }
        }
        if (!GetOverlappedResult(Port, &ov, &moved, FALSE))
            return 0;
        return moved;
    }

    // Transfers until Count bytes moved, the deadline passed, the port was aborted or a
    // transfer moved nothing; start(ov, offset) begins one ReadFile or WriteFile at offset.
    template <typename Start>
    uint32_t TransferAll(uint32_t count, TClock::time_point deadline, Start start) {
        uint32_t done = 0;
        while (done < count && !Aborted()) {
            const DWORD n = Transfer([&](OVERLAPPED* ov) { return start(ov, done); }, deadline);
            if (n == 0)
                break;
            done += n;
            if (TClock::now() >= deadline)
                break;
        }
        return done;
    }
};

TDevice::TDevice(std::unique_ptr<TImpl> impl) : FImpl(std::move(impl)) {}
TDevice::TDevice() = default;
TDevice::~TDevice() = default;

std::unique_ptr<TDevice> TDevice::Open(uint16_t port, uint32_t access, uint32_t share) {
    if (const std::string configured = ConfiguredPath(port); IsTcpPath(configured))
        return TTcpDevice::Open(configured);
    auto impl = std::make_unique<TImpl>();
    if (!impl->AbortEvent.Get())
        return nullptr;
    const std::wstring path = L"\\\\.\\COM" + std::to_wstring(port);
    impl->Port = CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED, nullptr);
    if (impl->Port == INVALID_HANDLE_VALUE)
        return nullptr;
    // No time-outs of the driver's own: a read ends when all its bytes are in, a write when
    // all are out, and our waits bound both. Whatever a previous user left there must go.
    COMMTIMEOUTS none{};
    if (!SetCommTimeouts(impl->Port, &none))
        return nullptr;
    return std::make_unique<TDevice>(std::move(impl));
}

int32_t TDevice::Handle() const {
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(FImpl->Port));
}

bool TDevice::Setup(uint32_t inQueue, uint32_t outQueue) {
    return SetupComm(FImpl->Port, inQueue, outQueue) != FALSE;
}

static_assert(VastrelPurgeTxabort == PURGE_TXABORT && VastrelPurgeRxabort == PURGE_RXABORT &&
              VastrelPurgeTxclear == PURGE_TXCLEAR && VastrelPurgeRxclear == PURGE_RXCLEAR);

bool TDevice::Purge(uint32_t flags) {
    const DWORD known = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
    return PurgeComm(FImpl->Port, flags & known) != FALSE;
}

uint32_t TDevice::Send(const uint8_t* data, uint32_t count, TClock::time_point deadline) {
    return FImpl->TransferAll(count, deadline, [&](OVERLAPPED* ov, uint32_t done) {
        return WriteFile(FImpl->Port, data + done, count - done, nullptr, ov) != FALSE;
    });
}

uint32_t TDevice::Receive(uint8_t* data, uint32_t count, TClock::time_point deadline) {
    return FImpl->TransferAll(count, deadline, [&](OVERLAPPED* ov, uint32_t done) {
        return ReadFile(FImpl->Port, data + done, count - done, nullptr, ov) != FALSE;
    });
}

void TDevice::Abort() {
    SetEvent(FImpl->AbortEvent.Get());
}

}  // namespace vastrel

#include "device/TPrinterPort.h"

#include <chrono>
#include <cstdio>

#include "common/Buffers.h"
#include "device/EscPos.h"
#include "device/OpenComPort.h"
#include "device/PortDevice.h"
#include "rtl/Diagnostics.h"
#include "trace/Trace.h"

namespace kestrane {

// A counted serial call: entered only while the port is not shut.
class TPrinterPort::TUse {
  public:
    TUse(TPrinterPort& port, bool opening) : FPort(port), FOpening(opening) {
        FEntered = port.Enter(opening);
    }
    ~TUse() {
        if (FEntered)
            FPort.Leave(FOpening);
    }
    TUse(const TUse&) = delete;
    TUse& operator=(const TUse&) = delete;
    explicit operator bool() const { return FEntered; }

  private:
    TPrinterPort& FPort;
    const bool FOpening;
    bool FEntered = false;
};

TPrinterPort::TPrinterPort(const TSerialApi& serial, uint16_t portNo)
    : FSerial(serial), FPortNo(portNo) {}

TPrinterPort::~TPrinterPort() {
    // Last user: the worker has ended, or never started.
    if (FOpen)
        CloseNow();
}

bool TPrinterPort::Enter(bool opening) {
    std::lock_guard<std::mutex> lock(FLock);
    if (FShut)
        return false;
    ++FUses;
    FOpening += opening ? 1 : 0;
    return true;
}

void TPrinterPort::Leave(bool opening) {
    std::lock_guard<std::mutex> lock(FLock);
    --FUses;
    FOpening -= opening ? 1 : 0;
    FLeft.notify_all();
}

bool TPrinterPort::IsOpen() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FOpen;
}

bool TPrinterPort::Shut() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FShut;
}

bool TPrinterPort::Released() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FShut && FUses == 0 && !FOpen;
}

void TPrinterPort::TraceFailure(const char* call, int32_t result, int32_t error, uint32_t count) {
    if (!trace::On())
        return;
    char device[256];
    PortDeviceName(FPortNo, device, sizeof device);
    char moved[48] = "";
    if (count != 0)
        std::snprintf(moved, sizeof moved, " of %lu bytes", static_cast<unsigned long>(count));
    KTRACE("COM%u (%s) %s -> %ld%s, %s", FPortNo, device, call, static_cast<long>(result), moved,
           trace::SystemErrorNote(error).Text);
}

bool TPrinterPort::Open() {
    const TUse use(*this, true);
    if (!use)
        return false;
    if (IsOpen())
        return true;
    const bool opened = OpenComPort(FSerial, FPortNo);
    std::lock_guard<std::mutex> lock(FLock);
    FOpen = opened;
    if (FOpen && FShut) {
        // Shut while the open was under way: nobody will use it; close it before the number
        // is given to anyone else (Released waits for this).
        const int32_t closed = FSerial.ClosePort(FPortNo);
        FOpen = closed == 0;
        KTRACE("COM%u opened after a stop request; closed: ClosePort -> %d", FPortNo, closed);
        return false;
    }
    return FOpen;
}

bool TPrinterPort::Send(const uint8_t* data, uint32_t count) {
    if (count == 0)
        return true;
    const TUse use(*this, false);
    if (!use)
        return false;
    rtl::ClearSystemError();
    const int32_t sent = FSerial.SendPort(FPortNo, data, static_cast<int32_t>(count));
    const int32_t error = rtl::LastSystemError();
    if (sent == static_cast<int32_t>(count))
        return true;
    TraceFailure("SendPort", sent, error, count);
    return false;
}

TPrinterPort::TAnswer TPrinterPort::Transact(uint16_t& status) {
    TFIFOBuffer request;
    uint16_t answerLen = 0;
    EncodeStatusRequest(request, answerLen);
    uint8_t answer[4] = {};
    if (answerLen > sizeof answer)
        return TAnswer::Silent;
    const TUse use(*this, false);
    if (!use)
        return TAnswer::SendFailed;
    rtl::ClearSystemError();
    const int32_t purged = FSerial.PurgePort(FPortNo, VastrelPurgeRxabort | VastrelPurgeRxclear);
    if (purged == 0)
        TraceFailure("PurgePort", purged, rtl::LastSystemError(), 0);
    rtl::ClearSystemError();
    const int32_t sent =
        FSerial.SendPort(FPortNo, request.FData, static_cast<int32_t>(request.FSize));
    int32_t error = rtl::LastSystemError();
    if (sent != static_cast<int32_t>(request.FSize)) {
        TraceFailure("SendPort", sent, error, request.FSize);
        return TAnswer::SendFailed;
    }
    rtl::ClearSystemError();
    const int32_t got = FSerial.ReceivePort(FPortNo, answer, answerLen);
    error = rtl::LastSystemError();
    if (got == 0) {
        TraceFailure("ReceivePort", got, error, answerLen);
        return TAnswer::Silent;
    }
    status = DecodeStatus(answer);
    return TAnswer::Answered;
}

void TPrinterPort::CloseNow() {
    rtl::ClearSystemError();
    const int32_t closed = FSerial.ClosePort(FPortNo);
    const int32_t error = rtl::LastSystemError();
    FOpen = closed == 0;
    if (FOpen)
        KTRACE("COM%u closed: ClosePort -> %d (still open), %s", FPortNo, closed,
               trace::SystemErrorNote(error).Text);
    else
        KTRACE("COM%u closed: ClosePort -> %d", FPortNo, closed);
}

bool TPrinterPort::Close() {
    const TUse use(*this, false);
    if (!use)
        return !IsOpen();
    std::lock_guard<std::mutex> lock(FLock);
    if (FOpen)
        CloseNow();
    return !FOpen;
}

bool TPrinterPort::CloseFromOutside(uint32_t waitMs, bool unload) {
    std::unique_lock<std::mutex> lock(FLock);
    FShut = true;
    // Not under the lock: the call in progress must be able to leave meanwhile.
    const bool wasOpen = FOpen;
    if (wasOpen || unload) {
        lock.unlock();
        rtl::ClearSystemError();
        const int32_t closed = FSerial.ClosePort(FPortNo);
        const int32_t error = rtl::LastSystemError();
        lock.lock();
        // A close of the worker's own may have come between; it counts as well.
        if (wasOpen && FOpen)
            FOpen = closed == 0;
        if (wasOpen && unload)
            KTRACE("unload closes COM%u: ClosePort -> %d%s", FPortNo, closed,
                   FOpen ? " (still open)" : "");
        else if (wasOpen && FOpen)
            KTRACE("COM%u closed: ClosePort -> %d (still open), %s", FPortNo, closed,
                   trace::SystemErrorNote(error).Text);
        else if (wasOpen)
            KTRACE("COM%u closed: ClosePort -> %d", FPortNo, closed);
    }
    const bool left = FLeft.wait_for(lock, std::chrono::milliseconds(waitMs),
                                     [this] { return FUses - FOpening == 0; });
    // Nothing but an open can be in flight now, and nothing new starts: a ClosePort that
    // failed the first time is tried again here, by the port's only user.
    if (left && FOpen && FOpening == 0)
        CloseNow();
    if (!left)
        KTRACE("COM%u: a serial call did not end within %u ms of ClosePort", FPortNo, waitMs);
    return left && FOpening == 0;
}

}  // namespace kestrane

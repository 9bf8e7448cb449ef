#include "device/TPrinterPort.h"

#include <chrono>
#include <cstdio>

#include "common/Buffers.h"
#include "device/AnswerWait.h"
#include "device/EscPos.h"
#include "device/OpenComPort.h"
#include "device/PortDevice.h"
#include "rtl/Diagnostics.h"
#include "rtl/Tick.h"
#include "trace/Trace.h"

namespace kestrane {

namespace {

// The port's line as the wait for answers sees it: the serial library's optional calls where
// it has them, else ReceivePort with the library's own wait and no word on the output queue.
class TSerialAnswerLine : public TAnswerLine {
  public:
    TSerialAnswerLine(const TSerialApi& serial, uint16_t port) : FSerial(serial), FPort(port) {}

    std::optional<uint32_t> Unsent() override {
        if (FSerial.PortUnsent == nullptr)
            return std::nullopt;
        const int32_t unsent = FSerial.PortUnsent(FPort);
        if (unsent < 0)
            return std::nullopt;
        return static_cast<uint32_t>(unsent);
    }
    TRead ReadByte(uint8_t& byte, uint32_t ms) override {
        rtl::ClearSystemError();
        if (FSerial.ReceivePortWithin != nullptr) {
            const int32_t got =
                FSerial.ReceivePortWithin(FPort, &byte, 1, static_cast<int32_t>(ms));
            LastError = rtl::LastSystemError();
            // A failure that is no time-out returns at once; the wait tells them apart.
            return got == 1 ? TRead::Byte : TRead::Timeout;
        }
        const int32_t got = FSerial.ReceivePort(FPort, &byte, 1);
        LastError = rtl::LastSystemError();
        return got != 0 ? TRead::Byte : TRead::Over;
    }
    uint32_t Tick() override { return rtl::TickCount(); }

    int32_t LastError = 0;

  private:
    const TSerialApi& FSerial;
    const uint16_t FPort;
};

}  // namespace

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
    if (opened) {
        // A new connection: a network printer answers nothing of the old one, and on a serial
        // line what the old one was owed has long come or been lost (the port was closed
        // after a failed poll and a pause) and is purged before the first request.
        FLedger.Reset();
        FUnconfirmed = false;
    }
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
    if (sent > 0) {
        // What the line took reaches the printer, requests inside it among them.
        const uint32_t moved = static_cast<uint32_t>(sent);
        FLedger.Sent(data, moved < count ? moved : count);
        FUnconfirmed = true;
    }
    if (sent == static_cast<int32_t>(count))
        return true;
    TraceFailure("SendPort", sent, error, count);
    return false;
}

TPrinterPort::TAnswer TPrinterPort::Transact(uint16_t& status) {
    const TExchange exchange = Transact(TRequest{});
    if (exchange.Got == TAnswer::Answered)
        status = exchange.Status;
    return exchange.Got;
}

TPrinterPort::TExchange TPrinterPort::Transact(const TRequest& request) {
    TExchange exchange;
    TFIFOBuffer bytes;
    uint16_t answerLen = 0;
    EncodeStatusRequest(bytes, answerLen);
    const TUse use(*this, false);
    if (!use) {
        exchange.Got = TAnswer::SendFailed;
        return exchange;
    }
    // Only while nothing is owed: a purge then drops only bytes nobody asked for, where with
    // answers owed it would drop them and leave every later answer matched to the wrong
    // request.
    if (FLedger.MayPurge()) {
        rtl::ClearSystemError();
        const int32_t purged =
            FSerial.PurgePort(FPortNo, VastrelPurgeRxabort | VastrelPurgeRxclear);
        if (purged == 0)
            TraceFailure("PurgePort", purged, rtl::LastSystemError(), 0);
    }
    if (request.First)
        FLedger.ExpectNext();
    const uint32_t owedBefore = FLedger.Owed();
    rtl::ClearSystemError();
    const int32_t sent = FSerial.SendPort(FPortNo, bytes.FData, static_cast<int32_t>(bytes.FSize));
    const int32_t sendError = rtl::LastSystemError();
    if (sent > 0)
        FLedger.Sent(bytes.FData, static_cast<uint32_t>(sent));
    if (sent != static_cast<int32_t>(bytes.FSize)) {
        TraceFailure("SendPort", sent, sendError, bytes.FSize);
        exchange.Got = TAnswer::SendFailed;
        return exchange;
    }
    // A poll that may take long says so before it waits, so that the silence that follows
    // explains itself.
    const bool withLine = FSerial.PortUnsent != nullptr && FSerial.ReceivePortWithin != nullptr;
    if (request.QuietMs >= 10000 || !request.First || owedBefore > 0)
        KTRACE("COM%u status request%s: waits %s%lu ms for %lu answer%s%s", FPortNo,
               request.First ? "" : " again",
               withLine ? "until the printer has taken every byte, then " : "",
               static_cast<unsigned long>(request.QuietMs),
               static_cast<unsigned long>(FLedger.Owed()), FLedger.Owed() == 1 ? "" : "s",
               request.DeadlineMs ? ", within the connection's deadline" : "");

    TSerialAnswerLine line(FSerial, FPortNo);
    TAnswerWaitLimits limits;
    limits.QuietMs = request.QuietMs;
    limits.StallMs = request.StallMs;
    limits.DeadlineMs = request.DeadlineMs;
    const TAnswerWaitResult waited = WaitForAnswers(line, FLedger, limits);
    exchange.Bytes = waited.Bytes;
    exchange.DeadlinePassed = waited.End == TAnswerWaitEnd::Deadline;

    auto answered = [&] {
        exchange.Got = TAnswer::Answered;
        if (const std::optional<uint8_t> latest = FLedger.Latest())
            exchange.Status = DecodeStatus(&*latest);
        if (const std::optional<uint8_t> own = FLedger.Answer())
            exchange.Own = DecodeStatus(&*own);
        FUnconfirmed = false;
    };
    switch (waited.End) {
        case TAnswerWaitEnd::Balanced:
            if (!FLedger.Trusted()) {
                exchange.Got = TAnswer::Uncounted;
                KTRACE(
                    "COM%u status answers cannot be counted: the printer was sent a command "
                    "that makes it send bytes of its own",
                    FPortNo);
                return exchange;
            }
            answered();
            return exchange;
        case TAnswerWaitEnd::Silent:
            if (!request.First && waited.Bytes > 0) {
                // It answers what we ask now but not what we asked before: that was lost.
                KTRACE(
                    "COM%u the printer answered %lu of %lu requests and fell quiet: the "
                    "others were lost",
                    FPortNo, static_cast<unsigned long>(waited.Bytes),
                    static_cast<unsigned long>(waited.Bytes + FLedger.Owed()));
                FLedger.Resync();
                answered();
                return exchange;
            }
            if (line.LastError != 0)
                TraceFailure("ReceivePort", 0, line.LastError, answerLen);
            break;
        case TAnswerWaitEnd::Stalled:
            KTRACE("COM%u the printer took no byte and sent none for %lu ms while %s", FPortNo,
                   static_cast<unsigned long>(request.StallMs), "bytes waited for it");
            exchange.Got = TAnswer::Stalled;
            return exchange;
        case TAnswerWaitEnd::Deadline:
            break;
        case TAnswerWaitEnd::Failed:
            TraceFailure("ReceivePort", 0, line.LastError, answerLen);
            break;
    }
    exchange.Got = TAnswer::Silent;
    return exchange;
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

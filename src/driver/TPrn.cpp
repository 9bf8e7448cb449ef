#include "driver/TPrn.h"

#include <cstdio>
#include <memory>

#include "device/OpenComPort.h"
#include "driver/HostCallback.h"
#include "driver/TJobList.h"
#include "rtl/Tick.h"
#include "trace/Trace.h"

namespace kestrane {

namespace {

// How many live workers use each port, so that the unload can close those ports from its own
// thread and so end any serial call a worker is blocked in. A worker counts in once AddPrinter
// has set its port and out in its destructor. Plain atomics, constant-initialised and without
// a destructor, for the reason rtl/LibraryGlobal.h gives.
std::atomic<uint16_t> g_portUsers[256];
// How many of them have the port open: the unload names only those in the trace.
std::atomic<uint16_t> g_portsOpen[256];

// Why every status try of a poll failed: the printer kept silent, or the request never left.
void TraceOffline(uint16_t port, uint16_t previous, int sendFailed, int silent) {
    if (!trace::On())
        return;
    char cause[96];
    if (silent == TPrn::StatusTries)
        std::snprintf(cause, sizeof cause, "no answer after %d tries", silent);
    else if (sendFailed == TPrn::StatusTries)
        std::snprintf(cause, sizeof cause, "the request could not be sent in %d tries", sendFailed);
    else
        std::snprintf(cause, sizeof cause, "%d tries not sent, %d unanswered", sendFailed, silent);
    KTRACE("COM%u status %u -> %u (%s -> %s): %s", port, previous, StatusOffline,
           StatusWords(previous), StatusWords(StatusOffline), cause);
}

}  // namespace

void RegisterWorkerPort(TPrn& worker) {
    if (worker.FPortCounted)
        return;
    ++g_portUsers[worker.FPortNo & 0xFF];
    worker.FPortCounted = true;
}

void CloseWorkerPorts(const TSerialApi& serial) {
    for (uint32_t port = 1; port < 256; ++port)
        if (g_portUsers[port].load() != 0) {
            // Closed also when not open: a worker may be opening it right now.
            const bool open = g_portsOpen[port].load() != 0;
            const int32_t closed = serial.ClosePort(port);
            if (open)
                KTRACE("unload closes COM%u: ClosePort -> %d", port, closed);
        }
}

TPrn::TPrn(const TSerialApi& serial) : rtl::TThread(true), FSerial(serial) {
    FreeOnTerminate = true;
}

TPrn::~TPrn() {
    KTRACE("COM%u worker ends", FPortNo);
    ClosePrinterPort();
    if (FPortCounted)
        --g_portUsers[FPortNo & 0xFF];
}

void TPrn::Execute() {
    while (!Terminated()) {
        try {
            Pass();
        } catch (...) {
            // A failed pass (also one whose main-thread step failed) ends here; the next
            // pass starts at once.
        }
    }
}

void TPrn::Pass() {
    const uint16_t status = FStatus.load();
    if (status <= StatusNearEnd) {
        // A commit from here on wakes the wait below; one before it is seen by this fetch.
        ClearWake();
        if (JobsMayBeWaiting())
            Synchronize([this] { FetchJob(); });
        const TPrintJob* job = FJob;
        if (job == nullptr) {
            if (!FIdle) {
                FIdle = true;
                FIdleStart = rtl::TickCount();
            }
            // Woken for a new job: the next pass fetches it now; the status poll stays due
            // at the end of the idle wait.
            if (WaitFrom(FIdleStart, IdlePauseMs, true))
                return;
            FIdle = false;
            if (!Terminated())
                QueryStatus();
            return;
        }
        FIdle = false;
        // The record stays valid and unchanged while we hold it; copy its bytes here, on the
        // worker's thread.
        const uint16_t length = job->DataLen;
        if (length == 0) {
            Synchronize([this] { FinishJob(); });
            return;
        }
        FBuffer.Read(nullptr, TMemoryBuffer::ReadAll);
        FBuffer.Write(job->Data, length);
        // Printed only when every byte went out and the printer then answers ready or near
        // end; anything else gives the job back whole, to be printed again from its start.
        // The status is asked after a failed send too: a line that died mid-job then reads
        // offline, so the backup takes the job and this worker reconnects, instead of taking
        // the same job back every few seconds on a line that is gone.
        const bool sent = SendBuffer();
        const bool answered = QueryStatus();
        if (sent && answered && FStatus.load() <= StatusNearEnd) {
            Synchronize([this] { FinishJob(); });
        } else {
            FSendFailed = !sent;
            Synchronize([this] { CancelJob(); });
            Pause(CancelPauseMs);
        }
    } else if (status == StatusOffline) {
        Synchronize([this] { ClosePrinterPort(); });
        Pause(ReconnectPauseMs);
        if (!Terminated()) {
            const bool connected = Connect();
            const uint16_t now = FStatus.load();
            KTRACE("COM%u reconnect %s, status %u (%s)", FPortNo,
                   connected ? "connected" : "failed", now, StatusWords(now));
        }
    } else {
        Pause(ReconnectPauseMs);
        if (!Terminated())
            QueryStatus();
    }
}

void TPrn::Stop() {
    // Locked first: once stopped, the worker may end and free itself, and its destructor
    // waits for this lock.
    std::lock_guard<std::mutex> lock(FPortLock);
    Terminate();
    // A job in hand finishes its exchange first (its status request stops between tries):
    // a port closed under it could lose the answer to a ticket that is already on paper, and
    // the ticket would come out twice. FJob changes only on this (the owner) thread.
    if (FPortOpen && FJob == nullptr) {
        ClosePortLocked();
        KTRACE("COM%u stop request closes the port%s", FPortNo, FPortOpen ? ": still open" : "");
    }
}

bool TPrn::Connect() {
    if (!FPortOpen) {
        const bool opened = OpenComPort(FSerial, FPortNo);
        std::lock_guard<std::mutex> lock(FPortLock);
        FPortOpen = opened;
        if (FPortOpen)
            ++g_portsOpen[FPortNo & 0xFF];
        // A stop request that came while the port was opening found nothing to close: close
        // it here, before any exchange could wait on a printer nobody wants any more.
        if (FPortOpen && Terminated()) {
            ClosePortLocked();
            return false;
        }
    }
    if (!FPortOpen)
        return false;
    FBuffer.Read(nullptr, TMemoryBuffer::ReadAll);
    EncodeInit(FBuffer);
    if (!SendBuffer()) {
        ClosePrinterPort();
        return false;
    }
    QueryStatus();
    return FStatus.load() != StatusOffline;
}

bool TPrn::QueryStatus() {
    FBuffer.Read(nullptr, TMemoryBuffer::ReadAll);
    const uint16_t previous = FStatus.load();
    bool answered = false;
    int sendFailed = 0;
    int silent = 0;
    for (int i = 0; i < StatusTries && !answered; ++i) {
        // A stop request ends the poll between two tries: a removed printer's status no
        // longer matters, and a silent one would hold the worker for minutes.
        if (i > 0 && Terminated())
            return false;
        uint16_t answerLen = 0;
        EncodeStatusRequest(FBuffer, answerLen);
        uint8_t answer[4] = {};
        const uint32_t asked = rtl::TickCount();
        const TAnswer got = Transact(answer, answerLen);
        if (got == TAnswer::Answered) {
            FStatus = DecodeStatus(answer);
            answered = true;
        } else {
            ++(got == TAnswer::SendFailed ? sendFailed : silent);
            KTRACE("COM%u status try %d of %d: %s after %u ms", FPortNo, i + 1, StatusTries,
                   got == TAnswer::SendFailed ? "request not sent" : "no answer",
                   rtl::TicksSince(asked, rtl::TickCount()));
        }
    }
    if (!answered)
        FStatus = StatusOffline;
    const uint16_t now = FStatus.load();
    if (now != previous) {
        if (answered)
            KTRACE("COM%u status %u -> %u (%s -> %s)", FPortNo, previous, now,
                   StatusWords(previous), StatusWords(now));
        else
            TraceOffline(FPortNo, previous, sendFailed, silent);
        Synchronize([this] { NotifyStatus(); });
    }
    return answered;
}

TPrn::TAnswer TPrn::Transact(uint8_t* answer, uint16_t count) {
    if (FBuffer.FSize == 0)
        return TAnswer::Answered;
    FSerial.PurgePort(FPortNo, VastrelPurgeRxabort | VastrelPurgeRxclear);
    if (!SendBuffer())
        return TAnswer::SendFailed;
    return FSerial.ReceivePort(FPortNo, answer, count) != 0 ? TAnswer::Answered : TAnswer::Silent;
}

bool TPrn::SendBuffer() {
    const uint32_t count = FBuffer.FSize;
    if (count == 0)
        return true;
    const auto block = std::make_unique<uint8_t[]>(count + 1);
    FBuffer.Read(block.get(), count);
    return FSerial.SendPort(FPortNo, block.get(), static_cast<int32_t>(count)) ==
           static_cast<int32_t>(count);
}

void TPrn::Pause(uint32_t ms) {
    WaitFrom(rtl::TickCount(), ms, false);
}

bool TPrn::WaitFrom(uint32_t start, uint32_t ms, bool wakeable) {
    while (!Terminated()) {
        const uint32_t elapsed = rtl::TicksSince(start, rtl::TickCount());
        if (elapsed >= ms)
            return false;
        if (wakeable ? WaitForWake(ms - elapsed) : (WaitForStop(ms - elapsed), false))
            return true;
    }
    return false;
}

void TPrn::ClosePrinterPort() {
    std::lock_guard<std::mutex> lock(FPortLock);
    ClosePortLocked();
}

void TPrn::ClosePortLocked() {
    if (FPortOpen) {
        const int32_t closed = FSerial.ClosePort(FPortNo);
        FPortOpen = closed == 0;
        if (!FPortOpen)
            --g_portsOpen[FPortNo & 0xFF];
        KTRACE("COM%u closed: ClosePort -> %d%s", FPortNo, closed,
               FPortOpen ? " (still open)" : "");
    }
}

void TPrn::FetchJob() {
    FJob = JobList().NextJob(FPortNo);
    if (FJob != nullptr) {
        KTRACE("COM%u takes job %d type %u (printer %u, backup %u, %u bytes)", FPortNo, FJob->JobId,
               FJob->JobType, FJob->PrinterNo, FJob->BackupNo, FJob->DataLen);
        SendEvent(event::GetJob, PrinterValue(FJob->PrinterNo));
    }
}

void TPrn::FinishJob() {
    if (TPrintJob* job = FJob) {
        FJob = nullptr;
        const int32_t id = job->JobId;
        const uint16_t type = job->JobType;
        JobList().Finish(job);
        KTRACE("COM%u finished job %d type %u", FPortNo, id, type);
        SendEvent(DoneEventName(type), id);
    }
    NotifyStatus();
}

void TPrn::CancelJob() {
    if (TPrintJob* job = FJob) {
        FJob = nullptr;
        const uint16_t printer = job->PrinterNo;
        // A send that failed leaves the status as it was; a status of 2 or more is the
        // printer's answer after all bytes went out.
        const uint16_t status = FStatus.load();
        KTRACE("COM%u gives back job %d type %u: %s, status %u (%s)", FPortNo, job->JobId,
               job->JobType,
               FSendFailed ? "not all bytes went out" : "printer not ready after sending", status,
               StatusWords(status));
        JobList().Requeue(job);
        SendEvent(event::CancelJob, PrinterValue(printer));
    }
}

void TPrn::NotifyStatus() {
    SendEvent(event::StatusChanged, PrinterValue(FPortNo));
}

}  // namespace kestrane

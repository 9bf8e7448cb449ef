#include "driver/TPrn.h"

#include <cstdio>
#include <memory>
#include <utility>

#include "driver/HostCallback.h"
#include "rtl/Tick.h"
#include "trace/Trace.h"

namespace kestrane {

namespace {

// Why a poll failed: the printer kept silent, the request never left, the printer stopped
// taking bytes, or its answers could no longer be counted.
void TraceOffline(uint16_t port, uint16_t previous, int sendFailed, int silent,
                  TPrinterPort::TAnswer last) {
    if (!trace::On())
        return;
    char cause[128];
    if (last == TPrinterPort::TAnswer::Stalled)
        std::snprintf(cause, sizeof cause, "it takes no byte and answers nothing for %u ms",
                      TPrn::StallMs);
    else if (last == TPrinterPort::TAnswer::Uncounted)
        std::snprintf(cause, sizeof cause,
                      "its answers cannot be counted until it is connected "
                      "anew");
    else if (silent == TPrn::StatusTries)
        std::snprintf(cause, sizeof cause, "no answer after %d tries", silent);
    else if (sendFailed == TPrn::StatusTries)
        std::snprintf(cause, sizeof cause, "the request could not be sent in %d tries", sendFailed);
    else
        std::snprintf(cause, sizeof cause, "%d tries not sent, %d unanswered", sendFailed, silent);
    KTRACE("COM%u status %u -> %u (%s -> %s): %s", port, previous, StatusOffline,
           StatusWords(previous), StatusWords(StatusOffline), cause);
}

}  // namespace

TPrn::TPrn(TJobList& jobs, const THostCallback& events, uint16_t portNo,
           std::shared_ptr<TPrinterPort> port)
    : rtl::TThread(true), FJobs(jobs), FEvents(events), FPortNo(portNo), FPort(std::move(port)) {
    FreeOnTerminate = true;
}

TPrn::~TPrn() {
    KTRACE("COM%u worker ends", FPortNo);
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
    // Stopped: whatever this worker still had of the port goes now, before the driver gives
    // the number to a new worker.
    ClosePrinterPort();
}

void TPrn::Pass() {
    const uint16_t status = FStatus.load();
    if (status <= StatusNearEnd) {
        // A commit from here on wakes the wait below; one before it is seen by this fetch.
        ClearWake();
        if (FJobs.AnyWaiting())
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
        // The record stays valid and unchanged while we hold it (the list frees a taken record
        // only when we finish or give back that record): its bytes go to the line from where
        // they are, without a copy.
        const uint16_t length = job->DataLen;
        if (length == 0) {
            Synchronize([this] { FinishJob(); });
            return;
        }
        // Printed only when every byte went out and the printer then answers ready or near
        // end; anything else gives the job back whole, to be printed again from its start.
        // The status is asked after a failed send too: a line that died mid-job then reads
        // offline, so the backup takes the job and this worker reconnects, instead of taking
        // the same job back every few seconds on a line that is gone.
        // Only the answer to the request sent after it confirms it: an answer to an earlier
        // request (late) or to an ESC v inside its own text is consumed, never trusted for it.
        const bool sent = SendBuffer(job->Data, length);
        const bool answered = QueryStatus(TPoll::Job);
        if (sent && answered && FOwnAnswer && *FOwnAnswer <= StatusNearEnd) {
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

bool TPrn::Stop() {
    // Everything this needs is taken before the stop request: once it is set, the worker may
    // end and free itself at any moment.
    const std::shared_ptr<TPrinterPort> port = FPort;
    const TPrintJob* job = FJob;
    const uint16_t portNo = FPortNo;
    Terminate();
    // A job in hand finishes its exchange first: a port closed under it could lose the answer
    // to a ticket that is already on paper, and the ticket would come out twice. FJob changes
    // only on this (the owner) thread.
    if (job != nullptr) {
        KTRACE("COM%u stop request: job %ld in hand, the worker closes the port once it is done",
               portNo, static_cast<long>(job->JobId));
        return false;
    }
    const bool left = port->CloseFromOutside(StopWaitMs);
    return left && port->Released();
}

bool TPrn::Connect() {
    // One deadline for the initialisation and the poll: a line still busy with what an
    // earlier connection sent never holds AddPrinter longer.
    const uint32_t start = rtl::TickCount();
    // A port shut from outside opens no more: Open refuses without a serial call.
    if (!FPort->IsOpen() && !FPort->Open())
        return false;
    if (Terminated() && FJob == nullptr) {
        // Stopped while the port was opening: nobody wants this printer any more.
        ClosePrinterPort();
        return false;
    }
    FBuffer.Read(nullptr, TMemoryBuffer::ReadAll);
    EncodeInit(FBuffer);
    if (!SendBuffer(FBuffer.FData, FBuffer.FSize)) {
        ClosePrinterPort();
        return false;
    }
    const uint32_t used = rtl::TicksSince(start, rtl::TickCount());
    QueryStatus(TPoll::Connect, used < ConnectDeadlineMs ? ConnectDeadlineMs - used : 0);
    return FStatus.load() != StatusOffline;
}

bool TPrn::QueryStatus(TPoll poll, std::optional<uint32_t> deadlineMs) {
    const uint16_t previous = FStatus.load();
    const uint32_t start = rtl::TickCount();
    if (poll == TPoll::Job)
        FOwnAnswer.reset();
    bool answered = false;
    int sendFailed = 0;
    int silent = 0;
    TPrinterPort::TAnswer last = TPrinterPort::TAnswer::Silent;
    for (int i = 0; i < StatusTries && !answered; ++i) {
        // A stop request ends the poll between two tries: a removed printer's status no
        // longer matters, and a silent one would hold the worker for minutes.
        if (i > 0 && Terminated() && poll != TPoll::Job)
            return false;
        TPrinterPort::TRequest request;
        request.First = i == 0;
        request.QuietMs = i > 0                                   ? RetryWaitMs
                          : poll != TPoll::Idle || !FPort->Idle() ? FirstWaitMs
                                                                  : IdleWaitMs;
        request.StallMs = StallMs;
        if (deadlineMs) {
            const uint32_t used = rtl::TicksSince(start, rtl::TickCount());
            if (used >= *deadlineMs)
                break;
            request.DeadlineMs = *deadlineMs - used;
        }
        const uint32_t asked = rtl::TickCount();
        const TPrinterPort::TExchange got = FPort->Transact(request);
        last = got.Got;
        if (got.Got == TPrinterPort::TAnswer::Answered) {
            FStatus = got.Status;
            if (poll == TPoll::Job)
                FOwnAnswer = got.Own;
            answered = true;
            break;
        }
        const bool notSent = got.Got == TPrinterPort::TAnswer::SendFailed;
        ++(notSent ? sendFailed : silent);
        KTRACE("COM%u status try %d of %d: %s after %u ms", FPortNo, i + 1, StatusTries,
               notSent                                       ? "request not sent"
               : got.Got == TPrinterPort::TAnswer::Stalled   ? "the printer takes no byte"
               : got.Got == TPrinterPort::TAnswer::Uncounted ? "answers cannot be counted"
               : got.DeadlinePassed                          ? "deadline passed"
                                                             : "no answer",
               rtl::TicksSince(asked, rtl::TickCount()));
        // A printer that stopped reading, or whose answers cannot be matched, is not asked
        // again: its job goes to the backup now, and a new connection counts afresh.
        if (got.Got == TPrinterPort::TAnswer::Stalled ||
            got.Got == TPrinterPort::TAnswer::Uncounted || got.DeadlinePassed)
            break;
    }
    if (!answered)
        FStatus = StatusOffline;
    const uint16_t now = FStatus.load();
    if (now != previous) {
        if (answered)
            KTRACE("COM%u status %u -> %u (%s -> %s)", FPortNo, previous, now,
                   StatusWords(previous), StatusWords(now));
        else
            TraceOffline(FPortNo, previous, sendFailed, silent, last);
        Synchronize([this] { NotifyStatus(); });
    }
    return answered;
}

bool TPrn::SendBuffer(const uint8_t* data, uint32_t count) {
    return FPort->Send(data, count);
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
    FPort->Close();
}

void TPrn::FetchJob() {
    // A stop request that came while this step was queued: the job stays for whoever takes
    // this number or this backup next.
    if (Terminated()) {
        FJob = nullptr;
        return;
    }
    FJob = FJobs.NextJob(FPortNo);
    if (FJob != nullptr) {
        KTRACE("COM%u takes job %d type %u (printer %u, backup %u, %u bytes)", FPortNo, FJob->JobId,
               FJob->JobType, FJob->PrinterNo, FJob->BackupNo, FJob->DataLen);
        FEvents.Send(event::GetJob, PrinterValue(FJob->PrinterNo));
    }
}

void TPrn::FinishJob() {
    if (TPrintJob* job = FJob) {
        FJob = nullptr;
        const int32_t id = job->JobId;
        const uint16_t type = job->JobType;
        FJobs.Finish(job);
        KTRACE("COM%u finished job %d type %u", FPortNo, id, type);
        FEvents.Send(DoneEventName(type), id);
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
               FSendFailed   ? "not all bytes went out"
               : !FOwnAnswer ? "no answer to the request sent after it could be matched"
                             : "printer not ready after sending",
               status, StatusWords(status));
        FJobs.Requeue(job);
        FEvents.Send(event::CancelJob, PrinterValue(printer));
    }
}

void TPrn::NotifyStatus() {
    FEvents.Send(event::StatusChanged, PrinterValue(FPortNo));
    // Its waiting jobs are its backups' now: they need not wait out an idle cycle.
    FJobs.WakeBackupsOf(FPortNo);
}

}  // namespace kestrane

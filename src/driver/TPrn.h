// A printer worker: one thread per registered printer that uses its port object, polls the
// paper status, prints the printer's jobs from the job list and reports each step to the host.
//
// Threads: Execute, Connect (after start-up), the serial exchanges and Pause run on the
// worker's thread; FetchJob, FinishJob, CancelJob, NotifyStatus and the offline pass's
// ClosePrinterPort run on the owner thread through Synchronize while the worker waits. The
// first Connect runs on the owner thread inside AddPrinter before the thread starts. FStatus
// is the one value read across threads (atomic).
//
// Lifetime: made suspended by the driver with its number and its port object, which it never
// changes; started with Resume; asked to stop with Stop; frees itself on its own thread when
// Execute returns. A stopped worker takes no job, starts no connection attempt and no idle
// status poll; one that holds a job finishes that job's exchange with all its status tries,
// reports it, closes its port and ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "common/Buffers.h"
#include "device/EscPos.h"
#include "device/TPrinterPort.h"
#include "driver/HostCallback.h"
#include "driver/TJobList.h"
#include "driver/TPrintJob.h"
#include "rtl/Thread.h"

namespace kestrane {

class TPrn : public rtl::TThread {
  public:
    static constexpr uint32_t ReconnectPauseMs =
        10000;  // also between polls of a printer in trouble
    static constexpr uint32_t IdlePauseMs = 2500;
    static constexpr uint32_t CancelPauseMs = 5000;
    static constexpr int StatusTries = 5;
    // The status exchange's waits, each counted from when the printer has taken every byte
    // (where the serial library can say so). The first request after a ticket or a
    // connection leaves the printer time to print what it holds; an idle printer holds
    // nothing and answers at once; a retry follows a request that went unanswered.
    static constexpr uint32_t FirstWaitMs = 30000;
    static constexpr uint32_t IdleWaitMs = 2000;
    static constexpr uint32_t RetryWaitMs = 1500;
    // A printer that takes no byte and sends none for this long while bytes wait has stopped
    // reading: it goes offline at once and its job to the backup.
    static constexpr uint32_t StallMs = 5000;
    // Connect (and so AddPrinter) as a whole: the initialisation and the status poll, whatever
    // the line still holds.
    static constexpr uint32_t ConnectDeadlineMs = 38000;
    // How long a stop request waits for a serial call that ClosePort ends.
    static constexpr uint32_t StopWaitMs = 2000;

    TPrn(TJobList& jobs, const THostCallback& events, uint16_t portNo,
         std::shared_ptr<TPrinterPort> port);
    ~TPrn() override;

    // Opens the port when it is not open, initialises the printer and asks its status; true
    // when the printer answered (any status but offline).
    bool Connect();

    // RemovePrinter and unload, owner thread: asks the worker to stop. Without a job in hand
    // the port is closed from here at once (a serial call under way ends, none starts after),
    // so that the number is free for the next user when this returns; with one, the worker
    // keeps the port until that job's exchange has ended and closes it then. Whether the port
    // is released now. The worker may have freed itself by the time this returns.
    bool Stop();

    uint16_t PortNo() const { return FPortNo; }
    // The port this worker uses, for the driver's record of who holds which number.
    const std::shared_ptr<TPrinterPort>& Port() const { return FPort; }
    // Owner thread: the job taken by the last FetchJob (the list's record), or null.
    const TPrintJob* Job() const { return FJob; }

    std::atomic<uint16_t> FStatus{StatusOffline};

  protected:
    void Execute() override;

  private:
    TJobList& FJobs;
    const THostCallback& FEvents;
    const uint16_t FPortNo;
    const std::shared_ptr<TPrinterPort> FPort;
    TFIFOBuffer FBuffer;        // the printer's initialisation
    TPrintJob* FJob = nullptr;  // owner thread writes, in steps the worker waits for
    // Idle passes in a row share one status-poll cadence: a wake that found nothing for us
    // goes back to waiting out the same 2.5 s.
    bool FIdle = false;
    uint32_t FIdleStart = 0;
    bool FSendFailed = false;  // why the job in hand is given back, for the trace
    // The answer to the request sent right after the job in hand, when it could be matched:
    // the only answer that confirms the job.
    std::optional<uint16_t> FOwnAnswer;

    void Pass();
    // Polls the status with up to five requests; sets FStatus (offline after five failures, a
    // stall, or answers that cannot be counted) and reports a change; the trace gets a line
    // per failed try and the cause of going offline. After a job (TPoll::Job) a stop request
    // does not end the poll between tries: the answer decides whether a ticket already on
    // paper is done, and FOwnAnswer gets it. deadlineMs bounds the whole poll. Returns whether
    // the printer answered.
    enum class TPoll { Idle, Job, Connect };
    bool QueryStatus(TPoll poll = TPoll::Idle, std::optional<uint32_t> deadlineMs = std::nullopt);
    bool SendBuffer(const uint8_t* data, uint32_t count);
    void Pause(uint32_t ms);
    // Waits until Ms have passed since the tick Start; with Wakeable a Wake ends it early,
    // and the result is true then.
    bool WaitFrom(uint32_t start, uint32_t ms, bool wakeable);
    void ClosePrinterPort();

    // Owner-thread steps.
    void FetchJob();
    void FinishJob();
    void CancelJob();
    void NotifyStatus();
};

}  // namespace kestrane

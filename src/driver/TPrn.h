// A printer worker: one thread per registered printer that owns its COM port, polls the paper
// status, prints the printer's jobs from the job list and reports each step to the host.
//
// Threads: Execute, Connect (after start-up), the serial exchanges and Pause run on the
// worker's thread; FetchJob, FinishJob, CancelJob, NotifyStatus and the offline pass's
// ClosePrinterPort run on the owner thread through Synchronize while the worker waits. The
// first Connect runs on the owner thread inside AddPrinter before the thread starts. FStatus
// is the one value read across threads (atomic).
//
// Lifetime: created suspended by AddPrinter, started with Resume, asked to stop with
// Terminate; frees itself on its own thread when Execute returns (the destructor closes the
// port). A worker that has been asked to stop starts no connection attempt and no idle
// status poll; it finishes or gives back the job it holds, then ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "common/Buffers.h"
#include "device/EscPos.h"
#include "device/SerialApi.h"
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

    explicit TPrn(const TSerialApi& serial = VastrelSerialApi());
    ~TPrn() override;

    // Opens the port when it is not open, initialises the printer and asks its status; true
    // when the printer answered (any status but offline).
    bool Connect();

    // RemovePrinter and unload, owner thread: asks the worker to stop and closes its port
    // now, so that a serial call it is blocked in ends and the port is free for the next
    // user. A port that is being opened right now is closed by the worker once its open
    // returns; one whose worker holds a job is closed by the worker once the job is finished
    // or given back.
    void Stop();

    TFIFOBuffer FBuffer;        // send buffer
    TPrintJob* FJob = nullptr;  // job taken by the last FetchJob; the list's record
    uint16_t FPortNo = 0;       // printer number = COM port, set once by AddPrinter
    std::atomic<uint16_t> FStatus{StatusOffline};
    std::atomic<bool> FPortOpen{false};  // changes only under FPortLock
    bool FPortCounted = false;           // counted among the ports the unload closes

  protected:
    void Execute() override;

  private:
    const TSerialApi& FSerial;
    // Idle passes in a row share one status-poll cadence: a wake that found nothing for us
    // goes back to waiting out the same 2.5 s.
    bool FIdle = false;
    uint32_t FIdleStart = 0;
    // Stop closes the port from the owner thread while the worker may be opening or closing
    // it; FPortOpen changes under this lock, so exactly one of them closes.
    std::mutex FPortLock;
    bool FSendFailed = false;  // why the job in hand is given back, for the trace

    void Pass();
    // Polls the status with up to five requests; sets FStatus (offline after five failures)
    // and reports a change; the trace gets a line per failed try and the cause of going
    // offline. Returns whether the printer answered.
    bool QueryStatus();
    // One status request: answered, not sent (the line took nothing), or no answer in time.
    enum class TAnswer { Answered, SendFailed, Silent };
    TAnswer Transact(uint8_t* answer, uint16_t count);
    bool SendBuffer();
    void Pause(uint32_t ms);
    // Waits until Ms have passed since the tick Start; with Wakeable a Wake ends it early,
    // and the result is true then.
    bool WaitFrom(uint32_t start, uint32_t ms, bool wakeable);
    void ClosePrinterPort();
    void ClosePortLocked();  // FPortLock held

    // Owner-thread steps.
    void FetchJob();
    void FinishJob();
    void CancelJob();
    void NotifyStatus();
};

// Unload support: the ports of live workers are known, so that the unloading thread can close
// them and so end any serial call a worker is blocked in.
void RegisterWorkerPort(TPrn& worker);  // after FPortNo is set
void CloseWorkerPorts(const TSerialApi& serial);

}  // namespace kestrane

// The one queue of committed jobs, shared by all printers, in commit order. Owner thread only:
// workers reach it through their main-thread steps. It knows jobs, not printers: whom to wake
// when a job waits, and whether a printer can take its own jobs, it asks of a TPrinterWaker;
// the events of dropped jobs go to the host through the THostCallback it is given.
//
// Ownership: the list owns every record in it and each record's Data block; whatever takes a
// record out of the list frees both (FreeJob). A record a worker has taken (Waiting 0) stays in
// the list and valid until that worker finishes or gives back that very record: expiry leaves
// taken records alone, and Finish/Requeue name the record, not its (JobId, JobType) pair,
// which two jobs may share.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "driver/HostCallback.h"
#include "driver/TPrintJob.h"

namespace kestrane {

// What the job list needs of the printers: whether one can print its own jobs now, and a
// wake-up for one that waits for work.
class TPrinterWaker {
  public:
    virtual bool PrinterUnavailable(uint16_t printerNo) const = 0;
    virtual void WakePrinter(uint16_t printerNo) = 0;

  protected:
    ~TPrinterWaker() = default;
};

class TJobList {
  public:
    TJobList(const THostCallback& events, TPrinterWaker& printers)
        : FEvents(events), FPrinters(printers) {}
    TJobList(const TJobList&) = delete;
    TJobList& operator=(const TJobList&) = delete;
    virtual ~TJobList();  // frees every record, without events

    // Appends the record and takes ownership of it; false (ownership stays with the caller)
    // when the list cannot grow.
    bool Add(TPrintJob* job);

    // The job the asking printer is to print next, marked taken; null when none. Drops expired
    // waiting jobs first, each reported as "ue_getjob" then "ue_donejob" with the asking
    // printer's number; the host's callback may call back into the library from there.
    TPrintJob* NextJob(uint16_t printerNo);

    // Gives a taken record back (waiting again) and wakes whoever may take it now (its
    // printer, and its backup while the printer is unavailable); false if it is no longer in
    // the list.
    bool Requeue(const TPrintJob* job);
    // A printer became unavailable: wakes the backups of its waiting jobs.
    void WakeBackupsOf(uint16_t printerNo);
    // Removes and frees a taken record after it printed; false if it is not in the list.
    bool Finish(const TPrintJob* job);

    // Removes the first record with the pair when it is waiting (or Force); false otherwise,
    // also when that first record is taken and a later one with the pair waits.
    bool Remove(int32_t jobId, uint16_t jobType, bool force);

    static void FreeJob(TPrintJob* job);
    // Frees every record, without events (the unload, once no worker holds one).
    void Clear();

    size_t Count() const { return FList.size(); }
    // Whether any record is waiting; read by workers on their own threads.
    bool AnyWaiting() const { return FWaitingCount.load() != 0; }
    const TPrintJob* At(size_t index) const { return FList[index]; }

  private:
    const THostCallback& FEvents;
    TPrinterWaker& FPrinters;
    std::vector<TPrintJob*> FList;
    std::atomic<uint32_t> FWaitingCount{0};  // records with Waiting set

    // Position of the record in FList, or FList.size().
    size_t IndexOf(const TPrintJob* job) const;
    void Delete(size_t index);  // takes the record out and frees it
    void DropExpired(uint16_t printerNo, uint32_t now);
    void WakeFor(const TPrintJob& job);
};

// Whether a waiting job has expired at tick now, with the validity possibly crossing a wrap.
bool JobExpired(const TPrintJob& job, uint32_t now);

}  // namespace kestrane

#include "driver/TJobList.h"

#include <atomic>
#include <new>

#include "driver/HostCallback.h"
#include "rtl/Tick.h"
#include "trace/Trace.h"

namespace kestrane {

bool JobExpired(const TPrintJob& job, uint32_t now) {
    if (job.ExpireTick == 0)
        return false;
    if (job.ExpireTick >= job.StartTick)
        return now > job.ExpireTick;
    return now > job.ExpireTick && now < job.StartTick;  // validity crosses the wrap
}

TJobList::~TJobList() {
    Clear();
}

void TJobList::Clear() {
    for (size_t i = FList.size(); i-- > 0;)
        FreeJob(FList[i]);
    FList.clear();
    FWaitingCount = 0;
}

void TJobList::FreeJob(TPrintJob* job) {
    if (job == nullptr)
        return;
    delete[] job->Data;
    delete job;
}

bool TJobList::Add(TPrintJob* job) {
    try {
        FList.push_back(job);
        if (job->Waiting != 0) {
            ++FWaitingCount;
            // The printer that is to take it, if it waits for work, fetches it at once
            // instead of at the end of its idle wait.
            WakeFor(*job);
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

size_t TJobList::IndexOf(const TPrintJob* job) const {
    for (size_t i = 0; i < FList.size(); ++i)
        if (FList[i] == job)
            return i;
    return FList.size();
}

void TJobList::Delete(size_t index) {
    TPrintJob* job = FList[index];
    FList.erase(FList.begin() + static_cast<std::ptrdiff_t>(index));
    if (job->Waiting != 0)
        --FWaitingCount;
    FreeJob(job);
}

void TJobList::DropExpired(uint16_t printerNo, uint32_t now) {
    // The host's callback runs after each drop and may add or remove jobs, so the walk holds
    // no iterator across it, only a position. Records it appends land above that position
    // and wait for the next pass; records it removes can only shift the unvisited ones down,
    // so walking on down to 0 still reaches each of them (a visited one may be looked at
    // again, which is harmless: the same tick gives the same answer).
    size_t i = FList.size();
    while (i > 0) {
        --i;
        TPrintJob* job = FList[i];
        if (job->Waiting == 0 || !JobExpired(*job, now))
            continue;
        KTRACE("job %ld type %u for printer %u expired (dropped when COM%u asked)",
               static_cast<long>(job->JobId), job->JobType, job->PrinterNo, printerNo);
        Delete(i);
        FEvents.Send(event::GetJob, PrinterValue(printerNo));
        FEvents.Send(event::DoneJob, PrinterValue(printerNo));
        if (i > FList.size())
            i = FList.size();
    }
}

TPrintJob* TJobList::NextJob(uint16_t printerNo) {
    const uint32_t now = rtl::TickCount();
    DropExpired(printerNo, now);
    for (TPrintJob* job : FList) {
        if (job->PrinterNo == printerNo && job->Waiting != 0) {
            job->Waiting = 0;
            --FWaitingCount;
            return job;
        }
    }
    for (TPrintJob* job : FList) {
        if (job->BackupNo == printerNo && job->Waiting != 0 &&
            FPrinters.PrinterUnavailable(job->PrinterNo)) {
            job->Waiting = 0;
            --FWaitingCount;
            return job;
        }
    }
    return nullptr;
}

bool TJobList::Requeue(const TPrintJob* job) {
    const size_t i = IndexOf(job);
    if (i == FList.size())
        return false;
    if (FList[i]->Waiting == 0)
        ++FWaitingCount;
    FList[i]->Waiting = 1;
    WakeFor(*FList[i]);
    return true;
}

void TJobList::WakeFor(const TPrintJob& job) {
    FPrinters.WakePrinter(job.PrinterNo);
    if (job.BackupNo != 0 && FPrinters.PrinterUnavailable(job.PrinterNo))
        FPrinters.WakePrinter(job.BackupNo);
}

void TJobList::WakeBackupsOf(uint16_t printerNo) {
    if (!FPrinters.PrinterUnavailable(printerNo))
        return;
    for (const TPrintJob* job : FList)
        if (job->PrinterNo == printerNo && job->Waiting != 0 && job->BackupNo != 0)
            FPrinters.WakePrinter(job->BackupNo);
}

bool TJobList::Finish(const TPrintJob* job) {
    const size_t i = IndexOf(job);
    if (i == FList.size())
        return false;
    Delete(i);
    return true;
}

bool TJobList::Remove(int32_t jobId, uint16_t jobType, bool force) {
    for (size_t i = 0; i < FList.size(); ++i) {
        const TPrintJob* job = FList[i];
        if (job->JobId != jobId || job->JobType != jobType)
            continue;
        if (!force && job->Waiting == 0)
            return false;
        Delete(i);
        return true;
    }
    return false;
}

}  // namespace kestrane

#include "driver/TJobList.h"

#include <atomic>
#include <new>

#include "driver/HostCallback.h"
#include "driver/PrinterTable.h"
#include "rtl/LibraryGlobal.h"
#include "rtl/Tick.h"
#include "trace/Trace.h"

namespace kestrane {

namespace {
// Workers look at it (JobsMayBeWaiting) without a main-thread step.
constinit rtl::TLibraryGlobal<TJobList> g_jobList;
}  // namespace

TJobList& JobList() {
    return g_jobList.Get();
}

void FreeJobList() {
    g_jobList.Free();
}

bool JobsMayBeWaiting() {
    const TJobList* list = g_jobList.Find();
    return list != nullptr && list->AnyWaiting();
}

bool JobExpired(const TPrintJob& job, uint32_t now) {
    if (job.ExpireTick == 0)
        return false;
    if (job.ExpireTick >= job.StartTick)
        return now > job.ExpireTick;
    return now > job.ExpireTick && now < job.StartTick;  // validity crosses the wrap
}

TJobList::~TJobList() {
    for (size_t i = FList.size(); i-- > 0;)
        FreeJob(FList[i]);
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
            WakePrintersFor(job->PrinterNo, job->BackupNo);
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
        SendEvent(event::GetJob, PrinterValue(printerNo));
        SendEvent(event::DoneJob, PrinterValue(printerNo));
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
        if (job->BackupNo == printerNo && job->Waiting != 0 && PrinterUnavailable(job->PrinterNo)) {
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
    return true;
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

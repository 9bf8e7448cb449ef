// The job queue's exports: CommitJob turns the composition into a queued record, RemoveJob
// withdraws a waiting one.
#include <cstring>
#include <memory>

#include "driver/Guard.h"
#include "driver/JobComposition.h"
#include "driver/TJobList.h"
#include "kestrane.h"
#include "trace/Trace.h"

using namespace kestrane;

extern "C" {

int32_t KESTRANE_CALL CommitJob(void) {
    const uint32_t bytes = ComposeBuffer() != nullptr ? ComposeBuffer()->FSize : 0;
    const int32_t result = Guarded([] {
        TFIFOBuffer* buffer = ComposeBuffer();
        if (buffer == nullptr)
            return HostFalse;
        const uint32_t size = buffer->FSize;
        // DataLen cannot count more: refuse the job whole and leave the composition as it is.
        if (size > MaxJobBytes)
            return HostFalse;
        std::unique_ptr<uint8_t[]> data;
        if (size > 0) {
            data = std::make_unique<uint8_t[]>(size);
            std::memcpy(data.get(), buffer->FData, size);
        }
        auto job = std::make_unique<TPrintJob>(PendingJob());
        job->Data = data.get();
        job->DataLen = static_cast<uint16_t>(size);
        if (!JobList().Add(job.get()))
            return HostFalse;
        // Queued: the list owns record and block now. The bytes leave the composing buffer
        // only here, so a refused commit loses nothing and can be tried again.
        job.release();
        data.release();
        buffer->Read(nullptr, TMemoryBuffer::ReadAll);
        return HostTrue;
    });
    KTRACE("CommitJob() -> %ld (job %ld type %u for printer %u, backup %u, %lu bytes)",
           static_cast<long>(result), static_cast<long>(PendingJob().JobId), PendingJob().JobType,
           PendingJob().PrinterNo, PendingJob().BackupNo, static_cast<unsigned long>(bytes));
    return result;
}

int32_t KESTRANE_CALL RemoveJob(int32_t jobId, uint32_t jobType) {
    const int32_t result =
        Guarded([&] { return HostBool(JobList().Remove(jobId, Low16(jobType), false)); });
    KTRACE("RemoveJob(job %ld, type %u) -> %ld", static_cast<long>(jobId), Low16(jobType),
           static_cast<long>(result));
    return result;
}

}  // extern "C"

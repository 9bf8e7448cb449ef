#include "driver/JobQueue.h"

#include <cstring>
#include <memory>

#include "driver/JobComposition.h"
#include "driver/TJobList.h"

namespace kestrane {

bool CommitPendingJob() {
    TFIFOBuffer* buffer = ComposeBuffer();
    if (buffer == nullptr)
        return false;
    const uint32_t size = buffer->FSize;
    // DataLen cannot count more: refuse the job whole and leave the composition as it is.
    if (size > MaxJobBytes)
        return false;
    std::unique_ptr<uint8_t[]> data;
    if (size > 0) {
        data = std::make_unique<uint8_t[]>(size);
        std::memcpy(data.get(), buffer->FData, size);
    }
    auto job = std::make_unique<TPrintJob>(PendingJob());
    job->Data = data.get();
    job->DataLen = static_cast<uint16_t>(size);
    if (!JobList().Add(job.get()))
        return false;
    // Queued: the list owns record and block now. The bytes leave the composing buffer only
    // here, so a refused commit loses nothing and can be tried again.
    job.release();
    data.release();
    buffer->Read(nullptr, TMemoryBuffer::ReadAll);
    return true;
}

}  // namespace kestrane

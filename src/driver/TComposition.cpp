#include "driver/TComposition.h"

#include <cstring>

#include "device/EscPos.h"
#include "rtl/Tick.h"

namespace kestrane {

uint32_t ComputeExpireTick(uint32_t startTick, uint16_t hours) {
    if (hours < 2)
        return 0;
    // A product past 32 bits would wrap into a validity of minutes; take the longest the
    // tick counter can express instead.
    const uint32_t validity = uint32_t{hours > MaxValidHours ? MaxValidHours : hours} * MsPerHour;
    const uint32_t expire = startTick + validity;
    return expire == 0 ? 1 : expire;
}

void TComposition::Begin(uint16_t printerNo, uint16_t backupNo, int32_t jobId, uint16_t jobType,
                         uint16_t hours) {
    TPrintJob& job = FPending;
    job.PrinterNo = printerNo;
    job.BackupNo = backupNo;
    job.JobId = jobId;
    job.JobType = jobType;
    job.Waiting = 1;
    job.StartTick = rtl::TickCount();
    job.ExpireTick = ComputeExpireTick(job.StartTick, hours);
    if (FBuffer)
        FBuffer->Read(nullptr, TMemoryBuffer::ReadAll);
    else
        FBuffer = std::make_unique<TFIFOBuffer>();
}

bool TComposition::Text(const uint8_t* text, uint16_t len, uint16_t mode, uint16_t red,
                        bool lineFeed) {
    if (!FBuffer || (text == nullptr && len != 0))
        return false;
    return lineFeed ? EncodeTextLn(*FBuffer, text, len, mode, red)
                    : EncodeText(*FBuffer, text, len, mode, red);
}

bool TComposition::Feed(uint16_t lines) {
    if (lines == 0)
        return true;  // nothing to append, with or without a buffer
    return FBuffer && EncodeFeed(*FBuffer, lines);
}

bool TComposition::NewPage() {
    return FBuffer && EncodeNewPage(*FBuffer);
}

bool TComposition::Commit(TJobList& jobs) {
    if (!FBuffer)
        return false;
    const uint32_t size = FBuffer->FSize;
    // DataLen cannot count more: refuse the job whole and leave the composition as it is.
    if (size > MaxJobBytes)
        return false;
    std::unique_ptr<uint8_t[]> data;
    if (size > 0) {
        data = std::make_unique<uint8_t[]>(size);
        std::memcpy(data.get(), FBuffer->FData, size);
    }
    auto job = std::make_unique<TPrintJob>(FPending);
    job->Data = data.get();
    job->DataLen = static_cast<uint16_t>(size);
    if (!jobs.Add(job.get()))
        return false;
    // Queued: the list owns record and block now. The bytes leave the composing buffer only
    // here, so a refused commit loses nothing and can be tried again.
    job.release();
    data.release();
    FBuffer->Read(nullptr, TMemoryBuffer::ReadAll);
    return true;
}

}  // namespace kestrane

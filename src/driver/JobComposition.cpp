#include "driver/JobComposition.h"

#include "device/EscPos.h"
#include "driver/Guard.h"
#include "kestrane.h"
#include "rtl/Tick.h"
#include "trace/Trace.h"

namespace kestrane {

namespace {
TPrintJob g_pendingJob{};
// Owned from the first BeginJob to the unload. A plain pointer, not a smart one: at process
// exit the C runtime runs static destructors before the library's own unload.
TFIFOBuffer* g_composeBuffer = nullptr;
}  // namespace

TPrintJob& PendingJob() {
    return g_pendingJob;
}
TFIFOBuffer* ComposeBuffer() {
    return g_composeBuffer;
}
void FreeComposeBuffer() {
    delete g_composeBuffer;
    g_composeBuffer = nullptr;
}

uint32_t ComputeExpireTick(uint32_t startTick, uint16_t hours) {
    if (hours < 2)
        return 0;
    // A product past 32 bits would wrap into a validity of minutes; take the longest the
    // tick counter can express instead.
    const uint32_t validity = uint32_t{hours > MaxValidHours ? MaxValidHours : hours} * MsPerHour;
    const uint32_t expire = startTick + validity;
    return expire == 0 ? 1 : expire;
}

}  // namespace kestrane

using namespace kestrane;

extern "C" {

int32_t KESTRANE_CALL BeginJob(uint32_t printerNo, uint32_t backupNo, int32_t jobId,
                               uint32_t jobType, uint32_t hours) {
    const int32_t result = Guarded([&] {
        TPrintJob& job = g_pendingJob;
        job.PrinterNo = Low16(printerNo);
        job.BackupNo = Low16(backupNo);
        job.JobId = jobId;
        job.JobType = Low16(jobType);
        job.Waiting = 1;
        job.StartTick = rtl::TickCount();
        job.ExpireTick = ComputeExpireTick(job.StartTick, Low16(hours));
        if (g_composeBuffer)
            g_composeBuffer->Read(nullptr, TMemoryBuffer::ReadAll);
        else
            g_composeBuffer = new TFIFOBuffer;
        return HostTrue;
    });
    KTRACE("BeginJob(printer %u, backup %u, job %ld, type %u, hours %u) -> %ld", Low16(printerNo),
           Low16(backupNo), static_cast<long>(jobId), Low16(jobType), Low16(hours),
           static_cast<long>(result));
    return result;
}

int32_t KESTRANE_CALL PrintLine(const char* text, uint32_t len, uint32_t mode, uint32_t red) {
    const int32_t result = Guarded([&] {
        if (!g_composeBuffer || (text == nullptr && Low16(len) != 0))
            return HostFalse;
        return HostBool(EncodeText(*g_composeBuffer, reinterpret_cast<const uint8_t*>(text),
                                   Low16(len), Low16(mode), Low16(red)));
    });
    KTRACE_TEXT(text, Low16(len), "PrintLine(len %u, mode %u, red %u) -> %ld", Low16(len),
                Low16(mode), Low16(red), static_cast<long>(result));
    return result;
}

int32_t KESTRANE_CALL PrintLineLn(const char* text, uint32_t len, uint32_t mode, uint32_t red) {
    const int32_t result = Guarded([&] {
        if (!g_composeBuffer || (text == nullptr && Low16(len) != 0))
            return HostFalse;
        return HostBool(EncodeTextLn(*g_composeBuffer, reinterpret_cast<const uint8_t*>(text),
                                     Low16(len), Low16(mode), Low16(red)));
    });
    KTRACE_TEXT(text, Low16(len), "PrintLineLn(len %u, mode %u, red %u) -> %ld", Low16(len),
                Low16(mode), Low16(red), static_cast<long>(result));
    return result;
}

int32_t KESTRANE_CALL FeedPaper(uint32_t lines) {
    const int32_t result = Guarded([&] {
        const uint16_t n = Low16(lines);
        if (n == 0)
            return HostTrue;  // nothing to append, with or without a buffer
        if (!g_composeBuffer)
            return HostFalse;
        return HostBool(EncodeFeed(*g_composeBuffer, n));
    });
    KTRACE("FeedPaper(%u) -> %ld", Low16(lines), static_cast<long>(result));
    return result;
}

int32_t KESTRANE_CALL NewPage(void) {
    const int32_t result = Guarded([&] {
        if (!g_composeBuffer)
            return HostFalse;
        return HostBool(EncodeNewPage(*g_composeBuffer));
    });
    KTRACE("NewPage() -> %ld", static_cast<long>(result));
    return result;
}

}  // extern "C"

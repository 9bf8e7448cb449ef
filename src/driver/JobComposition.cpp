/*
 * Builds one print job at a time in library-wide state: a header record and a byte buffer.
 * BeginComposition has to come first, because it fills the header and creates or drains the
 * buffer. The text, feed and page calls then append encoded bytes to that buffer.
 */
#include "driver/JobComposition.h"

#include "device/EscPos.h"
#include "rtl/LibraryGlobal.h"
#include "rtl/Tick.h"

namespace kestrane {

namespace {
TPrintJob g_pendingJob{};
// From the first BeginJob to the unload.
constinit rtl::TLibraryGlobal<TFIFOBuffer> g_composeBuffer;
}  // namespace

TPrintJob& PendingJob() {
    return g_pendingJob;
}
TFIFOBuffer* ComposeBuffer() {
    return g_composeBuffer.Find();
}
void FreeComposeBuffer() {
    g_composeBuffer.Free();
}

uint32_t ComputeExpireTick(uint32_t startTick, uint16_t hours) {
    // Validities of 0 and 1 hour both yield 0, the value for a job that never expires; 2 hours
    // yield startTick + 7,200,000.
    if (hours < 2)
        return 0;
    // A product past 32 bits would wrap into a validity of minutes; take the longest the
    // tick counter can express instead.
    const uint32_t validity = uint32_t{hours > MaxValidHours ? MaxValidHours : hours} * MsPerHour;
    const uint32_t expire = startTick + validity;
    // The sum may wrap, and JobExpired detects that by an expiry below the start tick. A sum of
    // exactly 0 would read as never, so it moves one tick on to 1.
    return expire == 0 ? 1 : expire;
}

void BeginComposition(uint16_t printerNo, uint16_t backupNo, int32_t jobId, uint16_t jobType,
                      uint16_t hours) {
    TPrintJob& job = g_pendingJob;
    job.PrinterNo = printerNo;
    job.BackupNo = backupNo;
    job.JobId = jobId;
    job.JobType = jobType;
    job.Waiting = 1;
    job.StartTick = rtl::TickCount();
    job.ExpireTick = ComputeExpireTick(job.StartTick, hours);
    // An existing buffer is drained and reused, which discards whatever an earlier, uncommitted
    // job had composed.
    if (TFIFOBuffer* buffer = g_composeBuffer.Find())
        buffer->Read(nullptr, TMemoryBuffer::ReadAll);
    else
        g_composeBuffer.Get();
}

bool ComposeText(const uint8_t* text, uint16_t len, uint16_t mode, uint16_t red, bool lineFeed) {
    TFIFOBuffer* buffer = g_composeBuffer.Find();
    if (buffer == nullptr || (text == nullptr && len != 0))
        return false;
    return lineFeed ? EncodeTextLn(*buffer, text, len, mode, red)
                    : EncodeText(*buffer, text, len, mode, red);
}

bool ComposeFeed(uint16_t lines) {
    if (lines == 0)
        return true;  // nothing to append, with or without a buffer
    TFIFOBuffer* buffer = g_composeBuffer.Find();
    return buffer != nullptr && EncodeFeed(*buffer, lines);
}

bool ComposeNewPage() {
    TFIFOBuffer* buffer = g_composeBuffer.Find();
    return buffer != nullptr && EncodeNewPage(*buffer);
}

}  // namespace kestrane

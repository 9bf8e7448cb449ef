// TComposition: the pending job header and the composing buffer that BeginJob, PrintLine,
// PrintLineLn, FeedPaper and NewPage fill and CommitJob empties into the job list. Owner
// thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "common/Buffers.h"
#include "driver/TJobList.h"
#include "driver/TPrintJob.h"

namespace kestrane {

constexpr uint32_t MsPerHour = 3600000u;
// The longest validity the 32-bit tick can express: 1193 h x 3,600,000 ms < 2^32.
constexpr uint16_t MaxValidHours = 1193;

// Expiry tick for a job begun at startTick with the given validity; 0 means never.
uint32_t ComputeExpireTick(uint32_t startTick, uint16_t hours);

class TComposition {
  public:
    TPrintJob& PendingJob() { return FPending; }
    const TPrintJob& PendingJob() const { return FPending; }
    // The composing buffer, or null before the first successful Begin.
    TFIFOBuffer* Buffer() const { return FBuffer.get(); }
    // Frees the composing buffer; bytes never committed are lost.
    void FreeBuffer() { FBuffer.reset(); }

    // Starts a new composition: the pending job header, and an empty composing buffer (made on
    // the first call; throws when it cannot be).
    void Begin(uint16_t printerNo, uint16_t backupNo, int32_t jobId, uint16_t jobType,
               uint16_t hours);

    // Appends to the composition; false before the first Begin, for a null text of non-zero
    // length, and when the encoder refuses. lineFeed ends the text with a line feed.
    bool Text(const uint8_t* text, uint16_t len, uint16_t mode, uint16_t red, bool lineFeed);
    // Zero lines succeed with or without a composition.
    bool Feed(uint16_t lines);
    bool NewPage();

    // Queues the pending job with the composed bytes (their one copy on the way to the
    // printer) and empties the composing buffer. False, with the composition left as it is so
    // that it can be tried again, before the first Begin, for more bytes than one record
    // carries, and when the list cannot grow.
    bool Commit(TJobList& jobs);

  private:
    TPrintJob FPending{};
    std::unique_ptr<TFIFOBuffer> FBuffer;
};

}  // namespace kestrane

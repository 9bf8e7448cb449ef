// The one composition of the library: the pending job header and the composing buffer that
// BeginJob, PrintLine, PrintLineLn, FeedPaper and NewPage fill and CommitJob empties. Owner
// thread only.
#pragma once

#include <cstdint>

#include "common/Buffers.h"
#include "driver/TPrintJob.h"

namespace kestrane {

constexpr uint32_t MsPerHour = 3600000u;
// The longest validity the 32-bit tick can express: 1193 h x 3,600,000 ms < 2^32.
constexpr uint16_t MaxValidHours = 1193;

// Expiry tick for a job begun at startTick with the given validity; 0 means never.
uint32_t ComputeExpireTick(uint32_t startTick, uint16_t hours);

TPrintJob& PendingJob();
// The composing buffer, or null before the first successful BeginJob.
TFIFOBuffer* ComposeBuffer();
// Unload: frees the composing buffer; bytes never committed are lost.
void FreeComposeBuffer();

}  // namespace kestrane

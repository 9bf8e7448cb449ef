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

// Starts a new composition: the pending job header, and an empty composing buffer (made on
// the first call; throws when it cannot be).
void BeginComposition(uint16_t printerNo, uint16_t backupNo, int32_t jobId, uint16_t jobType,
                      uint16_t hours);

// Appends to the composition; false before the first BeginComposition, for a null text of
// non-zero length, and when the encoder refuses. lineFeed ends the text with a line feed.
bool ComposeText(const uint8_t* text, uint16_t len, uint16_t mode, uint16_t red, bool lineFeed);
// Zero lines succeed with or without a composition.
bool ComposeFeed(uint16_t lines);
bool ComposeNewPage();

}  // namespace kestrane

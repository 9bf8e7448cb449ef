/*
 * Runs a single loop that feeds each byte read to the ledger until nothing is owed or a limit ends
 * the wait. The loop has two phases: while quietFrom is empty it watches the output queue shrink,
 * and once quietFrom is set it measures silence from there. Each pass checks the limits first,
 * then reads for no longer than the nearest one allows.
 */
#include "device/AnswerWait.h"

#include <algorithm>

namespace kestrane {

namespace {

// A read that gives up this much sooner than it was asked to wait has not waited at all: the
// line is gone (a port closed under us returns at once, and would spin the wait).
constexpr uint32_t GaveUpAtOnceMs = 10;
// Shorter waits are exempt from the early-return test: a 40 ms read back after 3 ms is a plain
// timeout, a 250 ms one a failed line.
constexpr uint32_t WorthCheckingMs = 50;

}  // namespace

TAnswerWaitResult WaitForAnswers(TAnswerLine& line, TAnswerLedger& ledger,
                                 const TAnswerWaitLimits& limits) {
    TAnswerWaitResult result;
    const uint32_t start = line.Tick();
    // Unsigned subtraction stays right when the tick wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
    auto since = [&](uint32_t tick) { return line.Tick() - tick; };
    auto finish = [&](TAnswerWaitEnd end) {
        result.End = end;
        result.TookMs = since(start);
        return result;
    };

    std::optional<uint32_t> unsent = line.Unsent();
    uint32_t progressAt = start;
    std::optional<uint32_t> quietFrom;
    // While quietFrom is empty, unsent holds a nonzero count; the comparison at the end of the
    // loop dereferences it on that ground.
    if (!unsent || *unsent == 0)
        quietFrom = start;

    for (;;) {
        // Tested before the limits, so a last answer that arrives as the deadline passes still
        // ends as Balanced.
        if (ledger.Owed() == 0)
            return finish(TAnswerWaitEnd::Balanced);
        const uint32_t now = line.Tick();
        uint32_t waitMs = 0;
        if (!quietFrom) {
            const uint32_t still = now - progressAt;
            if (still >= limits.StallMs)
                return finish(TAnswerWaitEnd::Stalled);
            // With the default limits and 4900 ms without progress, this waits 100 ms, not 250.
            waitMs = std::min(limits.StepMs, limits.StallMs - still);
        } else {
            const uint32_t quiet = now - *quietFrom;
            if (quiet >= limits.QuietMs)
                return finish(TAnswerWaitEnd::Silent);
            waitMs = limits.QuietMs - quiet;
        }
        if (limits.DeadlineMs) {
            const uint32_t used = now - start;
            if (used >= *limits.DeadlineMs)
                return finish(TAnswerWaitEnd::Deadline);
            waitMs = std::min(waitMs, *limits.DeadlineMs - used);
        }

        uint8_t byte = 0;
        const uint32_t asked = line.Tick();
        const TAnswerLine::TRead read = line.ReadByte(byte, waitMs);
        if (read == TAnswerLine::TRead::Byte) {
            ++result.Bytes;
            ledger.Received(byte);
            // The printer is at work: a printer that answers is not silent, nor stalled.
            progressAt = line.Tick();
            if (quietFrom)
                quietFrom = progressAt;
            // Skips the queue check, so an emptied queue is noticed only after a read that brings
            // no byte.
            continue;
        }
        if (read == TAnswerLine::TRead::Over)
            return finish(TAnswerWaitEnd::Silent);
        if (read == TAnswerLine::TRead::Failed ||
            (waitMs >= WorthCheckingMs && since(asked) < GaveUpAtOnceMs))
            return finish(TAnswerWaitEnd::Failed);
        if (!quietFrom) {
            const std::optional<uint32_t> unsentNow = line.Unsent();
            if (!unsentNow || *unsentNow == 0) {
                quietFrom = line.Tick();
                // Stays 0 when the queue was empty or unknown from the start.
                result.TakenAfterMs = *quietFrom - start;
            } else if (*unsentNow < *unsent) {
                progressAt = line.Tick();
                unsent = unsentNow;
            } else {
                // The higher count becomes the new mark: after 100 then 160, a fall to 150 is
                // progress.
                unsent = unsentNow;  // more written meanwhile counts as no progress
            }
        }
    }
}

const char* AnswerWaitEndWords(TAnswerWaitEnd end) {
    switch (end) {
        case TAnswerWaitEnd::Balanced:
            return "answered";
        case TAnswerWaitEnd::Silent:
            return "no answer";
        case TAnswerWaitEnd::Stalled:
            return "stalled: takes no byte";
        case TAnswerWaitEnd::Deadline:
            return "deadline passed";
        case TAnswerWaitEnd::Failed:
            return "the line failed";
    }
    return "?";
}

}  // namespace kestrane

// How long a status exchange waits for the answers a printer owes (TAnswerLedger), measured
// from the moment the printer has taken every byte, not from when a write returned.
//
// While bytes wait on our side (the serial line's output queue, the socket's unacknowledged
// bytes) the printer is still taking them and is never silent: the wait goes on as long as the
// queue shrinks. A printer that takes no byte and sends none for StallMs while bytes wait is
// stalled. Once the queue is empty (or cannot be known) the quiet wait starts: QuietMs for the
// printer to print what it holds and answer. Every answer that comes restarts it, since the
// printer is plainly at work. A deadline, when given, bounds the whole exchange whatever the
// line holds.
//
// The line is an interface, so that the port reaches it through the serial library and a test
// through a script on a clock of its own.
#pragma once

#include <cstdint>
#include <optional>

#include "device/TAnswerLedger.h"

namespace kestrane {

class TAnswerLine {
  public:
    virtual ~TAnswerLine() = default;
    // Bytes written that the printer has not taken yet; nullopt when the line cannot say.
    virtual std::optional<uint32_t> Unsent() = 0;
    // Over: a line that cannot wait for less than its own time-out waited that and got
    // nothing; the quiet wait is over.
    enum class TRead { Byte, Timeout, Over, Failed };
    // One byte within ms.
    virtual TRead ReadByte(uint8_t& byte, uint32_t ms) = 0;
    virtual uint32_t Tick() = 0;  // milliseconds, wrapping
};

struct TAnswerWaitLimits {
    uint32_t QuietMs = 30000;
    uint32_t StallMs = 5000;
    uint32_t StepMs = 250;  // how often the output queue is looked at while it is not empty
    // Milliseconds from the start that the whole exchange may take; nullopt: no bound.
    std::optional<uint32_t> DeadlineMs;
};

enum class TAnswerWaitEnd {
    Balanced,  // every owed answer came (whether they can be trusted is the ledger's to say)
    Silent,    // the quiet wait ran out with answers owed
    Stalled,   // bytes waited and none was taken or sent for StallMs
    Deadline,  // the exchange's deadline came first
    Failed,    // the line failed (closed, hung up)
};

struct TAnswerWaitResult {
    TAnswerWaitEnd End = TAnswerWaitEnd::Silent;
    uint32_t Bytes = 0;         // answers received
    uint32_t TakenAfterMs = 0;  // when the output queue was empty, from the start
    uint32_t TookMs = 0;
};

// Reads answers into ledger until nothing is owed or the wait ends.
TAnswerWaitResult WaitForAnswers(TAnswerLine& line, TAnswerLedger& ledger,
                                 const TAnswerWaitLimits& limits);

const char* AnswerWaitEndWords(TAnswerWaitEnd end);

}  // namespace kestrane

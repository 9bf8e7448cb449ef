// The printer's behaviour without any I/O: decodes what it receives, keeps the receipt,
// decides what ESC v answers and when. Time comes in from the caller so that pacing and
// delays can be driven by a real clock or by a test.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "decoder/Commands.h"
#include "decoder/Decoder.h"
#include "decoder/ReceiptBuilder.h"

namespace vprinter {

using TClock = std::chrono::steady_clock;

// Where the printer tells what it did: transcript lines, and event lines for a controller.
class TReporter {
  public:
    virtual ~TReporter() = default;
    virtual void Transcript(const std::string& line) = 0;
    virtual void Announce(const std::string& line) = 0;
    // A ticket came off the printer: the paper from the previous cut to this one.
    virtual void Cut(const TTicket& ticket) { (void)ticket; }
};

// Line time of one byte at 9600 baud with 8N1 framing: ten bits.
inline constexpr TClock::duration ByteTime = std::chrono::nanoseconds(1'000'000'000 / 960);

class TPrinter {
  public:
    explicit TPrinter(TReporter& reporter) : FReporter(reporter) {}

    // Settings commands; hangup and quit belong to whoever owns the line.
    void Apply(const TCommand& command);

    // One byte taken off the line at now. While pacing, it is printed one byte time after
    // the previous one ended, and the caller should take the next byte no earlier than
    // BusyUntil(), so that the writer meets the real line speed.
    void Receive(std::uint8_t byte, TClock::time_point now);
    bool Pacing() const { return FPace; }
    TClock::time_point BusyUntil() const { return FBusyUntil; }

    // Status answers waiting for their time, oldest first.
    std::optional<TClock::time_point> NextAnswerDue() const;
    // Sends the answers due at now, in order, and reports each once it has gone out, so a
    // controller that saw the report can count on the byte being on the line.
    void SendAnswers(TClock::time_point now, const std::function<void(std::uint8_t)>& send);
    // Answers meant for a line that is gone.
    void DropAnswers() { FAnswers.clear(); }
    bool OwesAnswers() const { return !FAnswers.empty(); }
    // The power goes: unanswered requests, the line not yet printed and the print modes are
    // lost, and the printer starts afresh (its paper state and script stay). Bytes that
    // arrive while it is dark are the caller's to throw away.
    void PowerOff();

    const TReceiptBuilder& Receipt() const { return FReceipt; }
    // Text received that no LF has printed yet.
    const TLine& PendingLine() const { return FDecoder.PendingLine(); }
    TPaperState State() const { return FState; }

  private:
    struct TAnswer {
        TClock::time_point Due;
        std::uint8_t Byte;
    };

    void Handle(const TEvent& event, TClock::time_point printedAt);
    void SetState(TPaperState state);

    TReporter& FReporter;
    TDecoder FDecoder;
    TReceiptBuilder FReceipt;
    std::deque<TAnswer> FAnswers;
    std::vector<TEvent> FEvents;  // reused for each byte

    TPaperState FState = TPaperState::Ready;
    bool FSilent = false;
    std::chrono::milliseconds FDelay{0};
    std::optional<std::uint8_t> FGarbage;
    std::optional<long> FPaperOutAfter;
    std::optional<TClock::duration> FLateNext;
    bool FPace = false;
    TClock::time_point FBusyUntil{};
    long FCuts = 0;
};

}  // namespace vprinter

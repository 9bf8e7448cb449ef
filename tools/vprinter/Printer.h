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

#include "Commands.h"
#include "Decoder.h"
#include "ReceiptBuilder.h"

namespace vprinter {

using Clock = std::chrono::steady_clock;

// Where the printer tells what it did: transcript lines, and event lines for a controller.
class Reporter {
  public:
    virtual ~Reporter() = default;
    virtual void Transcript(const std::string& line) = 0;
    virtual void Announce(const std::string& line) = 0;
    // A ticket came off the printer: the paper from the previous cut to this one.
    virtual void Cut(const Ticket& ticket) { (void)ticket; }
};

// Line time of one byte at 9600 baud with 8N1 framing: ten bits.
inline constexpr Clock::duration kByteTime = std::chrono::nanoseconds(1'000'000'000 / 960);

class Printer {
  public:
    explicit Printer(Reporter& reporter) : reporter_(reporter) {}

    // Settings commands; hangup and quit belong to whoever owns the line.
    void Apply(const Command& command);

    // One byte taken off the line at now. While pacing, it is printed one byte time after
    // the previous one ended, and the caller should take the next byte no earlier than
    // BusyUntil(), so that the writer meets the real line speed.
    void Receive(std::uint8_t byte, Clock::time_point now);
    bool Pacing() const { return pace_; }
    Clock::time_point BusyUntil() const { return busyUntil_; }

    // Status answers waiting for their time, oldest first.
    std::optional<Clock::time_point> NextAnswerDue() const;
    // Sends the answers due at now, in order, and reports each once it has gone out, so a
    // controller that saw the report can count on the byte being on the line.
    void SendAnswers(Clock::time_point now, const std::function<void(std::uint8_t)>& send);
    // Answers meant for a line that is gone.
    void DropAnswers() { answers_.clear(); }

    const ReceiptBuilder& Receipt() const { return receipt_; }
    // Text received that no LF has printed yet.
    const Line& PendingLine() const { return decoder_.PendingLine(); }
    PaperState State() const { return state_; }

  private:
    struct Answer {
        Clock::time_point due;
        std::uint8_t byte;
    };

    void Handle(const Event& event, Clock::time_point printedAt);
    void SetState(PaperState state);

    Reporter& reporter_;
    Decoder decoder_;
    ReceiptBuilder receipt_;
    std::deque<Answer> answers_;
    std::vector<Event> events_;  // reused for each byte

    PaperState state_ = PaperState::kReady;
    bool silent_ = false;
    std::chrono::milliseconds delay_{0};
    std::optional<std::uint8_t> garbage_;
    std::optional<long> paperOutAfter_;
    bool pace_ = false;
    Clock::time_point busyUntil_{};
    long cuts_ = 0;
};

}  // namespace vprinter

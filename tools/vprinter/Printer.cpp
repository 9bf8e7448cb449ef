/*
 * Simulates the printer one byte at a time: Receive works out when the byte is printed, the
 * decoder turns it into events, and Handle passes each to the receipt and the reporter. Status
 * requests only queue an answer with a due time; the caller asks NextAnswerDue when to wake and
 * then calls SendAnswers.
 */
#include "Printer.h"

#include <algorithm>

#include "TranscriptFormat.h"

namespace vprinter {

void Printer::Apply(const Command& command) {
    switch (command.kind) {
        case Command::Kind::kState:
            SetState(command.state);
            break;
        case Command::Kind::kSilent:
            silent_ = command.on;
            break;
        case Command::Kind::kDelay:
            delay_ = std::chrono::milliseconds(command.number);
            break;
        case Command::Kind::kGarbage:
            // While set, this byte replaces the real status in answers; off restores the real one.
            garbage_ = command.on ? std::optional<std::uint8_t>(command.garbage) : std::nullopt;
            break;
        case Command::Kind::kPaperOutAfter:
            paperOutAfter_ = command.number;
            // Zero must act at once: the countdown in Receive decrements before it compares, so
            // from 0 it would go to -1 and miss the end.
            if (command.number == 0) {
                paperOutAfter_.reset();
                SetState(PaperState::kPaperOut);
            }
            break;
        case Command::Kind::kPace:
            pace_ = command.on;
            break;
        case Command::Kind::kHangup:
        case Command::Kind::kQuit:
        case Command::Kind::kDrop:
        case Command::Kind::kRefuse:
        case Command::Kind::kUnplug:
        case Command::Kind::kUnplugAfter:
        case Command::Kind::kPlug:
        case Command::Kind::kStall:
        case Command::Kind::kStallAfter:
            break;  // the line's, not the printer's
    }
}

void Printer::Receive(std::uint8_t byte, Clock::time_point now) {
    Clock::time_point printedAt = now;
    if (pace_) {
        // Bytes queue behind each other: three taken at the same moment by an idle printer end
        // about 1.04, 2.08 and 3.12 ms later. After a pause, max starts again from now, so idle
        // time is not saved up.
        busyUntil_ = std::max(busyUntil_, now) + kByteTime;
        printedAt = busyUntil_;
    }
    // A reporter must not call Receive from its callbacks, since this would clear the list the
    // loop below is walking.
    events_.clear();
    decoder_.Feed(byte, events_);
    for (const Event& event : events_) {
        Handle(event, printedAt);
    }
    // The byte that uses up the count is still taken with the old state.
    if (paperOutAfter_ && --*paperOutAfter_ == 0) {
        paperOutAfter_.reset();
        SetState(PaperState::kPaperOut);
        reporter_.Announce(std::string("STATE ") + StateName(state_));
    }
}

void Printer::Handle(const Event& event, Clock::time_point printedAt) {
    // The receipt goes first, so that on a cut its last ticket is the one just closed, which is
    // then handed to the reporter.
    receipt_.Apply(event);
    if (const auto* printed = std::get_if<PrintedLine>(&event)) {
        reporter_.Transcript(FormatLine(printed->line));
    } else if (std::holds_alternative<CutEvent>(event)) {
        reporter_.Transcript(kCutLine);
        reporter_.Announce("CUT " + std::to_string(++cuts_));
        reporter_.Cut(receipt_.Tickets().back());
    } else if (std::holds_alternative<InitEvent>(event)) {
        reporter_.Transcript(kInitLine);
    } else if (const auto* unknown = std::get_if<UnknownBytes>(&event)) {
        reporter_.Transcript(FormatUnknown(unknown->bytes));
    } else if (std::holds_alternative<StatusRequest>(event)) {
        if (silent_) {
            reporter_.Transcript(kNoAnswerLine);
            reporter_.Announce("STATUS none");
            return;
        }
        // The answer reflects the paper at the time the request is printed.
        answers_.push_back({printedAt + delay_, garbage_.value_or(StatusByte(state_))});
    }
}

std::optional<Clock::time_point> Printer::NextAnswerDue() const {
    if (answers_.empty()) {
        return std::nullopt;
    }
    return answers_.front().due;
}

void Printer::SendAnswers(Clock::time_point now, const std::function<void(std::uint8_t)>& send) {
    // Answers leave in the order of their requests. If the delay is lowered between two requests,
    // the second may fall due first but still waits behind the front one.
    while (!answers_.empty() && answers_.front().due <= now) {
        const std::uint8_t byte = answers_.front().byte;
        answers_.pop_front();
        // The transcript line goes first, so whoever has read the answer off the line finds
        // it recorded; the event follows the byte.
        reporter_.Transcript("[status? -> " + FormatHex(byte) + "]");
        send(byte);
        reporter_.Announce("STATUS " + FormatHex(byte));
    }
}

// Writes a transcript line even if the state stays the same; the STATE event comes only from the
// countdown in Receive.
void Printer::SetState(PaperState state) {
    state_ = state;
    reporter_.Transcript(std::string("[state ") + StateName(state) + "]");
}

}  // namespace vprinter

#include "decoder/Printer.h"

#include <algorithm>

#include "decoder/TranscriptFormat.h"

namespace vprinter {

void TPrinter::Apply(const TCommand& command) {
    switch (command.Kind) {
        case TCommand::TKind::State:
            SetState(command.State);
            break;
        case TCommand::TKind::Silent:
            FSilent = command.On;
            break;
        case TCommand::TKind::Delay:
            FDelay = std::chrono::milliseconds(command.Number);
            break;
        case TCommand::TKind::Garbage:
            FGarbage = command.On ? std::optional<std::uint8_t>(command.Garbage) : std::nullopt;
            break;
        case TCommand::TKind::PaperOutAfter:
            FPaperOutAfter = command.Number;
            if (command.Number == 0) {
                FPaperOutAfter.reset();
                SetState(TPaperState::PaperOut);
            }
            break;
        case TCommand::TKind::Pace:
            FPace = command.On;
            break;
        case TCommand::TKind::Late:
            FLateNext = std::chrono::milliseconds(command.Number);
            break;
        case TCommand::TKind::Hangup:
        case TCommand::TKind::Quit:
        case TCommand::TKind::Drop:
        case TCommand::TKind::Refuse:
        case TCommand::TKind::Unplug:
        case TCommand::TKind::UnplugAfter:
        case TCommand::TKind::Plug:
        case TCommand::TKind::Stall:
        case TCommand::TKind::StallAfter:
        case TCommand::TKind::Replug:
        case TCommand::TKind::PowerCycle:
        case TCommand::TKind::PowerCycleAfter:
            break;  // the line's, not the printer's
    }
}

void TPrinter::Receive(std::uint8_t byte, TClock::time_point now) {
    TClock::time_point printedAt = now;
    if (FPace) {
        FBusyUntil = std::max(FBusyUntil, now) + ByteTime;
        printedAt = FBusyUntil;
    }
    FEvents.clear();
    FDecoder.Feed(byte, FEvents);
    for (const TEvent& event : FEvents) {
        Handle(event, printedAt);
    }
    // The byte that uses up the count is still taken with the old state.
    if (FPaperOutAfter && --*FPaperOutAfter == 0) {
        FPaperOutAfter.reset();
        SetState(TPaperState::PaperOut);
        FReporter.Announce(std::string("STATE ") + StateName(FState));
    }
}

void TPrinter::Handle(const TEvent& event, TClock::time_point printedAt) {
    FReceipt.Apply(event);
    if (const auto* printed = std::get_if<TPrintedLine>(&event)) {
        FReporter.Transcript(FormatLine(printed->Line));
    } else if (std::holds_alternative<TCutEvent>(event)) {
        FReporter.Transcript(CutLine);
        FReporter.Announce("CUT " + std::to_string(++FCuts));
        FReporter.Cut(FReceipt.Tickets().back());
    } else if (std::holds_alternative<TInitEvent>(event)) {
        FReporter.Transcript(InitMark);
    } else if (const auto* unknown = std::get_if<TUnknownBytes>(&event)) {
        FReporter.Transcript(FormatUnknown(unknown->Bytes));
    } else if (std::holds_alternative<TStatusRequest>(event)) {
        if (FSilent) {
            FReporter.Transcript(NoAnswerLine);
            FReporter.Announce("STATUS none");
            return;
        }
        // The answer reflects the paper at the time the request is printed. A late one holds
        // back those behind it: the printer answers in order.
        const TClock::duration late = FLateNext.value_or(std::chrono::milliseconds(0));
        FLateNext.reset();
        if (late.count() > 0) {
            // Its answer line will come after paper printed since: this one marks where on
            // the paper the request stood, so a reader can match the answer to it.
            FReporter.Transcript(LateLine);
        }
        FAnswers.push_back({printedAt + FDelay + late, FGarbage.value_or(StatusByte(FState))});
    }
}

std::optional<TClock::time_point> TPrinter::NextAnswerDue() const {
    if (FAnswers.empty()) {
        return std::nullopt;
    }
    return FAnswers.front().Due;
}

void TPrinter::SendAnswers(TClock::time_point now, const std::function<void(std::uint8_t)>& send) {
    while (!FAnswers.empty() && FAnswers.front().Due <= now) {
        const std::uint8_t byte = FAnswers.front().Byte;
        FAnswers.pop_front();
        // The transcript line goes first, so whoever has read the answer off the line finds
        // it recorded; the event follows the byte.
        FReporter.Transcript("[status? -> " + FormatHex(byte) + "]");
        send(byte);
        FReporter.Announce("STATUS " + FormatHex(byte));
    }
}

void TPrinter::PowerOff() {
    // Whatever was in the printer's memory goes: the answers it owed, the line it was
    // composing, the modes. The paper it printed stays printed.
    FAnswers.clear();
    FDecoder.Reset();
    FBusyUntil = {};
    FLateNext.reset();
    FReporter.Transcript(PowerOffLine);
}

void TPrinter::SetState(TPaperState state) {
    FState = state;
    FReporter.Transcript(std::string("[state ") + StateName(state) + "]");
}

}  // namespace vprinter

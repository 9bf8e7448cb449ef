/*
 * Carries what does not depend on the line: commands go to quit, the line or the printer, and
 * received bytes go to the raw file, the printer and then the counts. Start commands are applied
 * in two steps, as the line's own need virtual methods that the base constructor cannot reach; the
 * derived class calls ApplyStartLine once its line is up. BiteSize before a read and Received
 * after it work as a pair, so that a read stops at the byte where a count runs out.
 */
#include "session/Session.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace vprinter {
namespace {

// Commands about the line rather than the printer: at start they wait until there is a line.
bool IsLineCommand(const TCommand& command) {
    switch (command.Kind) {
        case TCommand::TKind::Refuse:
        case TCommand::TKind::UnplugAfter:
        case TCommand::TKind::Stall:
        case TCommand::TKind::StallAfter:
        case TCommand::TKind::PowerCycleAfter:
            return true;
        default:
            return false;
    }
}

}  // namespace

TSession::TSession(TOptions options) : FOptions(std::move(options)), FPrinter(*this) {
    if (!FOptions.Transcript.empty()) {
        FTranscript = TAppendFile(FOptions.Transcript);
    }
    if (!FOptions.Raw.empty()) {
        FRaw = TAppendFile(FOptions.Raw);
    }
    for (const TCommand& command : FOptions.Start) {
        if (!IsLineCommand(command)) {
            FPrinter.Apply(command);
        }
    }
    if (!FOptions.Pictures.empty()) {
        try {
            FPictures.emplace(FOptions.Pictures, FOptions.HostLog);
        } catch (const std::runtime_error& e) {
            // Turned into the type the constructor promises for a failed start.
            throw std::system_error(std::make_error_code(std::errc::io_error), e.what());
        }
    }
}

int TSession::Run() {
    const int status = Loop();
    // Also done when Loop reports an error, whose status is still the one returned.
    FinishPictures(FPictures, FPrinter, [this](const std::string& line) { Announce(line); });
    return status;
}

void TSession::Transcript(const std::string& line) {
    FTranscript.Write(line + "\n");
}

void TSession::Announce(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void TSession::Cut(const TTicket& ticket) {
    PictureOfCut(FPictures, FPrinter, ticket, [this](const std::string& line) { Announce(line); });
}

void TSession::ApplyStartLine() {
    for (const TCommand& command : FOptions.Start) {
        if (IsLineCommand(command) && !ApplyLine(command)) {
            FPrinter.Apply(command);
        }
    }
}

void TSession::Execute(const std::string& text) {
    RunCommandLine(
        text,
        [this](const TCommand& command) {
            if (command.Kind == TCommand::TKind::Quit) {
                FQuit = true;
            } else if (!ApplyLine(command)) {
                FPrinter.Apply(command);
            }
        },
        [this](const std::string& line) { Announce(line); });
}

bool TSession::ApplyCount(const TCommand& command) {
    switch (command.Kind) {
        case TCommand::TKind::Plug:
            // Cleared first, so a count left from before cannot unplug the line that is just
            // coming back.
            FUnplugAfter.reset();
            Plug();
            return true;
        case TCommand::TKind::UnplugAfter:
            FUnplugAfter = command.Number;
            // Counting no bytes makes a count of 0 run out at once, while 5 stays 5.
            CountLine(0);
            return true;
        case TCommand::TKind::StallAfter:
            FStallAfter = command.Number;
            CountLine(0);
            return true;
        case TCommand::TKind::Stall:
            FStalled = command.On;
            // On or off, an explicit stall replaces a count still running.
            FStallAfter.reset();
            return true;
        default:
            return false;
    }
}

void TSession::CountLine(long n) {
    // The test itself subtracts: 100 less a read of 32 leaves 68. A count is cleared when it runs
    // out, so it fires once.
    if (FStallAfter && (*FStallAfter -= n) <= 0) {
        FStallAfter.reset();
        FStalled = true;
        Announce("STALLED");
    }
    if (FUnplugAfter && (*FUnplugAfter -= n) <= 0) {
        FUnplugAfter.reset();
        Unplug();
        Announce("UNPLUGGED");
    }
}

size_t TSession::BiteSize(bool paced) const {
    size_t want = paced ? PacedBite : Bite;
    // A count that is set has not run out, so it is at least 1.
    for (const auto& count : {FStallAfter, FUnplugAfter}) {
        if (count) {
            // While pacing with 10 bytes left to a count, the smaller of 32 and 10 is read.
            want = std::min(want, static_cast<size_t>(std::max(*count, 1L)));
        }
    }
    return want;
}

void TSession::Received(const std::uint8_t* bytes, size_t n, TClock::time_point now) {
    FRaw.Write(std::string_view(reinterpret_cast<const char*>(bytes), n));
    for (size_t i = 0; i < n; ++i) {
        FPrinter.Receive(bytes[i], now);
    }
    // Counted last, so the printer still receives the byte that runs a count out.
    CountLine(static_cast<long>(n));
}

}  // namespace vprinter

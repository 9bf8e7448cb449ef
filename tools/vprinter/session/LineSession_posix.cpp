#include "session/LineSession_posix.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

#include "decoder/TranscriptFormat.h"

namespace vprinter {
namespace {

// After an error on the master (nobody can have the slave open while we hold it, but a
// kernel may still say so), look again a little later instead of spinning.
constexpr auto MasterRetry = std::chrono::milliseconds(50);

int MillisecondsUntil(TClock::time_point when, TClock::time_point now) {
    if (when <= now) {
        return 0;
    }
    // Round up, so the loop does not wake a moment early and spin.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(when - now).count();
    return static_cast<int>(std::min<long long>(wait, 60'000));
}

}  // namespace

TLineSession::TLineSession(TOptions options) : TSession(std::move(options)) {
    // A background job of an interactive shell that reads the terminal is stopped by the
    // shell, and a stopped printer answers nothing: as a daemon, stdin is never touched.
    FStdinOpen = !FOptions.Daemon;
    if (!FOptions.Control.empty()) {
        FFifo.emplace(FOptions.Control);
    }
    if (!FOptions.Link.empty()) {
        FLink.emplace(FOptions.Link);
    }
    if (FOptions.Usb >= 0) {
        FUsb.emplace(FOptions.DevRoot, FOptions.SysRoot, FOptions.Usb, FOptions.UsbIdentity);
        Announce("USB " + FUsb->DevicePath());
    } else if (!FOptions.Tcp.empty()) {
        FTcp.emplace(FOptions.Tcp);
        Announce("TCP " + FTcp->Address());
    } else {
        FPty.emplace();
        Publish();
    }
    ApplyStartLine();
}

int TLineSession::LineFd() const {
    if (FUsb) {
        return FUsb->SessionFd();
    }
    if (FTcp) {
        return FTcp->Connection();
    }
    return FPty ? FPty->Master() : -1;
}

void TLineSession::Drop() {
    FPrinter.DropAnswers();
    FTcp->Drop();
    Transcript("[drop]");
}

void TLineSession::AcceptCaller() {
    if (FTcp->Accept()) {
        Announce("CONNECT");
    }
}

void TLineSession::Publish() {
    if (FLink) {
        FLink->PointAt(FPty->SlavePath());
    }
    Announce("PTY " + FPty->SlavePath());
}

void TLineSession::Hangup() {
    // The new terminal comes first, so it cannot get the number of the old one, and the link
    // moves to it before the old one closes: the kernel removes a slave's path as soon as its
    // master closes, and an opener must never follow the link to nothing.
    TPty fresh;
    if (FLink) {
        FLink->PointAt(fresh.SlavePath());
    }
    FPrinter.DropAnswers();
    FPty.reset();  // the driver's descriptor now sees the line hang up
    FPty.emplace(std::move(fresh));
    Transcript("[hangup]");
    Announce("PTY " + FPty->SlavePath());
}

void TLineSession::Unplug() {
    if (FUsb) {
        // Off the bus: the node, the sysfs entry and whatever was on its way are gone.
        if (FUsb->Plugged()) {
            FPrinter.DropAnswers();
            FUsb->Unplug();
            Transcript("[unplugged]");
        }
        return;
    }
    if (FTcp) {
        // A network printer that went away: its connection drops and nobody answers a new one.
        if (!FTcp->Refusing()) {
            Drop();
            FTcp->Refuse(true);
            Transcript("[unplugged]");
        }
        return;
    }
    if (!FPty) {
        return;
    }
    if (FLink) {
        FLink->PointAt("/nonexistent/kestrane-vprinter-unplugged");
    }
    FPrinter.DropAnswers();
    FPty.reset();
    Transcript("[unplugged]");
}

void TLineSession::Replug(int number) {
    Unplug();
    FUsb->Plug(number);
    Transcript("[plugged]");
    Announce("USB " + FUsb->DevicePath());
}

void TLineSession::Plug() {
    if (FUsb) {
        if (!FUsb->Plugged()) {
            Replug(FUsb->Number());
        }
        return;
    }
    if (FTcp) {
        if (FTcp->Refusing()) {
            FTcp->Refuse(false);
            Transcript("[plugged]");
        }
        return;
    }
    if (FPty) {
        return;
    }
    FPty.emplace();
    Transcript("[plugged]");
    Publish();
}

void TLineSession::PowerOff(TClock::time_point now, long ms) {
    FPrinter.PowerOff();
    FLostBytes = 0;
    FPowerOnAt = now + std::chrono::milliseconds(ms);
    Announce("POWER OFF");
    if (FTcp) {
        // A network printer's stack goes down with it: the connection is gone, and nobody
        // answers a new one until it is back.
        if (LineFd() >= 0) {
            Drop();
        }
        if (!FTcp->Refusing()) {
            FTcp->Refuse(true);
            FPowerRefused = true;
        }
    }
}

void TLineSession::PowerOn() {
    FPowerOnAt.reset();
    if (FPowerRefused) {
        FTcp->Refuse(false);
        FPowerRefused = false;
    }
    Transcript("[power on: " + std::to_string(FLostBytes) + " bytes lost]");
    Announce("POWER ON");
}

bool TLineSession::ApplyLine(const TCommand& command) {
    switch (command.Kind) {
        case TCommand::TKind::Hangup:
            if (FUsb) {
                Replug(FUsb->Number());  // out and in again, at once
            } else if (FTcp) {
                Drop();
            } else {
                Hangup();
            }
            return true;
        case TCommand::TKind::Drop:
        case TCommand::TKind::Refuse:
            if (!FTcp) {
                throw std::system_error(std::make_error_code(std::errc::operation_not_supported),
                                        "only for a printer on --tcp");
            }
            if (command.Kind == TCommand::TKind::Drop) {
                Drop();
            } else {
                FTcp->Refuse(command.On);
            }
            return true;
        case TCommand::TKind::Unplug:
            Unplug();
            return true;
        case TCommand::TKind::Replug:
            if (!FUsb) {
                throw std::system_error(std::make_error_code(std::errc::operation_not_supported),
                                        "only for a printer on --usb");
            }
            FUnplugAfter.reset();
            Replug(static_cast<int>(command.Number));
            return true;
        case TCommand::TKind::PowerCycle:
            PowerOff(TClock::now(), command.Number);
            return true;
        case TCommand::TKind::PowerCycleAfter:
            FPowerCycleAfter = command.Number;
            CountLine(0);
            return true;
        default:
            return ApplyCount(command);
    }
}

void TLineSession::CountLine(long n) {
    TSession::CountLine(n);
    if (FPowerCycleAfter && (*FPowerCycleAfter -= n) <= 0) {
        FPowerCycleAfter.reset();
        PowerOff(TClock::now(), PowerCycleMs);
    }
}

void TLineSession::SendByte(std::uint8_t byte) {
    if (LineFd() < 0) {
        return;
    }
    for (;;) {
        const ssize_t n = LineFd() >= 0 ? ::write(LineFd(), &byte, 1) : -1;
        if (n == 1) {
            return;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // The slave's input queue is full (nobody reads it): the byte is lost, as on a line.
        std::fprintf(stderr, "kestrane-vprinter: status byte not sent\n");
        return;
    }
}

void TLineSession::ReadMaster(TClock::time_point now) {
    std::uint8_t buffer[Bite];
    // Dark, nothing is printed, so nothing holds the line back.
    size_t want = BiteSize(FPrinter.Pacing() && !Dark());
    if (FPowerCycleAfter) {
        want = std::min(want, static_cast<size_t>(*FPowerCycleAfter));
    }
    const ssize_t n = ::read(LineFd(), buffer, want);
    if (FTcp && (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))) {
        // The caller closed (or reset) the connection; a real printer waits for the next.
        if (FPrinter.OwesAnswers()) {
            Transcript("[disconnected: answers dropped]");
        }
        FPrinter.DropAnswers();
        FTcp->Drop();
        Announce("DISCONNECT");
        return;
    }
    if (n <= 0) {
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            FMasterQuietUntil = now + MasterRetry;
        }
        return;
    }
    if (Dark()) {
        FLostBytes += n;  // nobody is there to take them
        return;
    }
    Received(buffer, static_cast<size_t>(n), now);
}

void TLineSession::ReadStdin() {
    char buffer[1024];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        return;
    }
    if (n <= 0) {
        Execute(FStdinLines.TakeRest());
        FStdinOpen = false;
        // Without another way to be told to stop, the end of stdin is the end of the run.
        if (FOptions.Control.empty() && !FOptions.Daemon) {
            FQuit = true;
        }
        return;
    }
    for (const std::string& line : FStdinLines.Add({buffer, static_cast<size_t>(n)})) {
        Execute(line);
    }
}

void TLineSession::ReadFifo() {
    char buffer[1024];
    const ssize_t n = ::read(FFifo->Get(), buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        return;
    }
    if (n <= 0) {
        Execute(FFifoLines.TakeRest());
        FFifo->Reopen();
        return;
    }
    for (const std::string& line : FFifoLines.Add({buffer, static_cast<size_t>(n)})) {
        Execute(line);
    }
}

int TLineSession::Loop() {
    while (!FQuit) {
        TClock::time_point now = TClock::now();
        if (FPowerOnAt && *FPowerOnAt <= now) {
            PowerOn();
        }
        FPrinter.SendAnswers(now, [this](std::uint8_t byte) { SendByte(byte); });

        std::vector<pollfd> fds;
        fds.push_back({FSignals.Get(), POLLIN, 0});
        const size_t stdinAt = FStdinOpen ? fds.size() : SIZE_MAX;
        if (FStdinOpen) {
            fds.push_back({STDIN_FILENO, POLLIN, 0});
        }
        const size_t fifoAt = FFifo ? fds.size() : SIZE_MAX;
        if (FFifo) {
            fds.push_back({FFifo->Get(), POLLIN, 0});
        }
        // Not reading while the printer is busy is what makes the writer wait.
        std::optional<TClock::time_point> wake = FPrinter.NextAnswerDue();
        if (FPowerOnAt) {
            wake = wake ? std::min(*wake, *FPowerOnAt) : *FPowerOnAt;
        }
        TClock::time_point readFrom = FMasterQuietUntil;
        if (FPrinter.Pacing() && !Dark()) {
            readFrom = std::max(readFrom, FPrinter.BusyUntil());
        }
        const bool lineUp = LineFd() >= 0;
        const bool reading = lineUp && !FStalled;
        const size_t masterAt = reading && readFrom <= now ? fds.size() : SIZE_MAX;
        if (masterAt != SIZE_MAX) {
            fds.push_back({LineFd(), POLLIN, 0});
        } else if (reading) {
            wake = wake ? std::min(*wake, readFrom) : readFrom;
        }

        // One caller at a time: the next is taken once the connection is gone.
        const size_t listenerAt = FTcp && !lineUp && !FTcp->Refusing() ? fds.size() : SIZE_MAX;
        if (listenerAt != SIZE_MAX) {
            fds.push_back({FTcp->Listener(), POLLIN, 0});
        }

        const int timeout = wake ? MillisecondsUntil(*wake, now) : -1;
        if (poll(fds.data(), fds.size(), timeout) < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::perror("kestrane-vprinter: poll");
            return 1;
        }
        now = TClock::now();
        if (fds[0].revents != 0 && FSignals.Take() != 0) {
            break;  // SIGTERM, SIGINT or SIGHUP
        }
        if (masterAt != SIZE_MAX && fds[masterAt].revents != 0) {
            ReadMaster(now);
        }
        if (listenerAt != SIZE_MAX && fds[listenerAt].revents != 0) {
            AcceptCaller();
        }
        if (stdinAt != SIZE_MAX && fds[stdinAt].revents != 0) {
            ReadStdin();
        }
        if (fifoAt != SIZE_MAX && !FQuit && fds[fifoAt].revents != 0) {
            ReadFifo();
        }
    }
    return 0;
}

}  // namespace vprinter

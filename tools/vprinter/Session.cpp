#include "Session.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

#include "TranscriptFormat.h"

namespace vprinter {
namespace {

// While pacing, bytes are taken in small bites so the printer never runs far ahead of the
// line time it shows the writer.
constexpr size_t kPacedBite = 32;
constexpr size_t kBite = 4096;
// After an error on the master (nobody can have the slave open while we hold it, but a
// kernel may still say so), look again a little later instead of spinning.
constexpr auto kMasterRetry = std::chrono::milliseconds(50);

int MillisecondsUntil(Clock::time_point when, Clock::time_point now) {
    if (when <= now) {
        return 0;
    }
    // Round up, so the loop does not wake a moment early and spin.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(when - now).count();
    return static_cast<int>(std::min<long long>(wait, 60'000));
}

}  // namespace

Session::Session(Options options) : options_(std::move(options)), printer_(*this) {
    // A background job of an interactive shell that reads the terminal is stopped by the
    // shell, and a stopped printer answers nothing: as a daemon, stdin is never touched.
    stdinOpen_ = !options_.daemon;
    if (!options_.transcript.empty()) {
        transcript_ = AppendFile(options_.transcript);
    }
    if (!options_.raw.empty()) {
        raw_ = AppendFile(options_.raw);
    }
    for (const Command& command : options_.start) {
        printer_.Apply(command);
    }
    if (!options_.control.empty()) {
        fifo_.emplace(options_.control);
    }
    if (!options_.link.empty()) {
        link_.emplace(options_.link);
    }
    if (!options_.pictures.empty()) {
        try {
            pictures_.emplace(options_.pictures, options_.hostLog);
        } catch (const std::runtime_error& e) {
            throw std::system_error(std::make_error_code(std::errc::io_error), e.what());
        }
    }
    if (!options_.tcp.empty()) {
        tcp_.emplace(options_.tcp);
        Announce("TCP " + tcp_->Address());
        return;
    }
    pty_.emplace();
    Publish();
}

int Session::LineFd() const {
    if (tcp_) {
        return tcp_->Connection();
    }
    return pty_ ? pty_->Master() : -1;
}

void Session::Drop() {
    printer_.DropAnswers();
    tcp_->Drop();
    Transcript("[drop]");
}

void Session::AcceptCaller() {
    if (tcp_->Accept()) {
        Announce("CONNECT");
    }
}

void Session::Cut(const Ticket& ticket) {
    AddPicture(ticket);
}

void Session::AddPicture(const Ticket& ticket) {
    if (!pictures_) {
        return;
    }
    // Pictures are a view of the paper: a failure to draw one never stops the printer.
    try {
        const std::string path = pictures_->Add(ticket);
        if (!path.empty()) {
            Announce("PICTURE " + std::to_string(printer_.Receipt().Tickets().size()) + " " + path);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestrane-vprinter: %s\n", e.what());
    }
}

void Session::FinishPictures() {
    if (!pictures_) {
        return;
    }
    // Paper printed since the last cut is still a ticket, one that nobody has torn off yet.
    const auto& tickets = printer_.Receipt().Tickets();
    if (!tickets.empty() && !tickets.back().cut) {
        AddPicture(tickets.back());
    }
    try {
        const Line& pending = printer_.PendingLine();
        pictures_->WritePage(pending.runs.empty() ? std::string() : FormatLine(pending));
        Announce("PAGE " + pictures_->PagePath());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestrane-vprinter: %s\n", e.what());
    }
}

void Session::Transcript(const std::string& line) {
    transcript_.Write(line + "\n");
}

void Session::Announce(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void Session::Publish() {
    if (link_) {
        link_->PointAt(pty_->SlavePath());
    }
    Announce("PTY " + pty_->SlavePath());
}

void Session::Hangup() {
    // The new terminal comes first, so it cannot get the number of the old one, and the link
    // moves to it before the old one closes: the kernel removes a slave's path as soon as its
    // master closes, and an opener must never follow the link to nothing.
    Pty fresh;
    if (link_) {
        link_->PointAt(fresh.SlavePath());
    }
    printer_.DropAnswers();
    pty_.reset();  // the driver's descriptor now sees the line hang up
    pty_.emplace(std::move(fresh));
    Transcript("[hangup]");
    Announce("PTY " + pty_->SlavePath());
}

void Session::Unplug() {
    if (tcp_) {
        // A network printer that went away: its connection drops and nobody answers a new one.
        if (!tcp_->Refusing()) {
            Drop();
            tcp_->Refuse(true);
            Transcript("[unplugged]");
        }
        return;
    }
    if (!pty_) {
        return;
    }
    if (link_) {
        link_->PointAt("/nonexistent/kestrane-vprinter-unplugged");
    }
    printer_.DropAnswers();
    pty_.reset();
    Transcript("[unplugged]");
}

void Session::Plug() {
    if (tcp_) {
        if (tcp_->Refusing()) {
            tcp_->Refuse(false);
            Transcript("[plugged]");
        }
        return;
    }
    if (pty_) {
        return;
    }
    pty_.emplace();
    Transcript("[plugged]");
    Publish();
}

bool Session::ApplyLine(const Command& command) {
    switch (command.kind) {
        case Command::Kind::kHangup:
            if (tcp_) {
                Drop();
            } else {
                Hangup();
            }
            return true;
        case Command::Kind::kDrop:
        case Command::Kind::kRefuse:
            if (!tcp_) {
                throw std::system_error(std::make_error_code(std::errc::operation_not_supported),
                                        "only for a printer on --tcp");
            }
            if (command.kind == Command::Kind::kDrop) {
                Drop();
            } else {
                tcp_->Refuse(command.on);
            }
            return true;
        case Command::Kind::kUnplug:
            Unplug();
            return true;
        case Command::Kind::kPlug:
            unplugAfter_.reset();
            Plug();
            return true;
        case Command::Kind::kUnplugAfter:
            unplugAfter_ = command.number;
            CountLine(0);
            return true;
        case Command::Kind::kStallAfter:
            stallAfter_ = command.number;
            CountLine(0);
            return true;
        case Command::Kind::kStall:
            stalled_ = command.on;
            stallAfter_.reset();
            return true;
        default:
            return false;
    }
}

void Session::CountLine(long n) {
    if (stallAfter_ && (*stallAfter_ -= n) <= 0) {
        stallAfter_.reset();
        stalled_ = true;
        Announce("STALLED");
    }
    if (unplugAfter_ && (*unplugAfter_ -= n) <= 0) {
        unplugAfter_.reset();
        Unplug();
        Announce("UNPLUGGED");
    }
}

void Session::SendByte(std::uint8_t byte) {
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

void Session::ReadMaster(Clock::time_point now) {
    std::uint8_t buffer[kBite];
    size_t want = printer_.Pacing() ? kPacedBite : kBite;
    // Exactly up to a count that runs out, so that what follows stays on the line.
    for (const auto& count : {stallAfter_, unplugAfter_}) {
        if (count) {
            want = std::min(want, static_cast<size_t>(*count));
        }
    }
    const ssize_t n = ::read(LineFd(), buffer, want);
    if (tcp_ && (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))) {
        // The caller closed (or reset) the connection; a real printer waits for the next.
        printer_.DropAnswers();
        tcp_->Drop();
        Announce("DISCONNECT");
        return;
    }
    if (n <= 0) {
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            masterQuietUntil_ = now + kMasterRetry;
        }
        return;
    }
    raw_.Write(std::string_view(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n)));
    for (ssize_t i = 0; i < n; ++i) {
        printer_.Receive(buffer[i], now);
    }
    CountLine(n);
}

void Session::Execute(const std::string& text) {
    const std::string line = Trim(text);
    if (line.empty()) {
        return;
    }
    std::string error;
    const auto command = ParseCommand(line, error);
    if (!command) {
        Announce("ERR " + line + ": " + error);
        return;
    }
    if (command->kind == Command::Kind::kQuit) {
        quit_ = true;
    } else {
        try {
            if (!ApplyLine(*command)) {
                printer_.Apply(*command);
            }
        } catch (const std::system_error& e) {
            Announce("ERR " + line + ": " + e.what());
            return;
        }
    }
    Announce("OK " + line);
}

void Session::ReadStdin() {
    char buffer[1024];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        return;
    }
    if (n <= 0) {
        Execute(stdinLines_.TakeRest());
        stdinOpen_ = false;
        // Without another way to be told to stop, the end of stdin is the end of the run.
        if (options_.control.empty() && !options_.daemon) {
            quit_ = true;
        }
        return;
    }
    for (const std::string& line : stdinLines_.Add({buffer, static_cast<size_t>(n)})) {
        Execute(line);
    }
}

void Session::ReadFifo() {
    char buffer[1024];
    const ssize_t n = ::read(fifo_->Get(), buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        return;
    }
    if (n <= 0) {
        Execute(fifoLines_.TakeRest());
        fifo_->Reopen();
        return;
    }
    for (const std::string& line : fifoLines_.Add({buffer, static_cast<size_t>(n)})) {
        Execute(line);
    }
}

int Session::Run() {
    const int status = Loop();
    FinishPictures();
    return status;
}

int Session::Loop() {
    while (!quit_) {
        Clock::time_point now = Clock::now();
        printer_.SendAnswers(now, [this](std::uint8_t byte) { SendByte(byte); });

        std::vector<pollfd> fds;
        fds.push_back({signals_.Get(), POLLIN, 0});
        const size_t stdinAt = stdinOpen_ ? fds.size() : SIZE_MAX;
        if (stdinOpen_) {
            fds.push_back({STDIN_FILENO, POLLIN, 0});
        }
        const size_t fifoAt = fifo_ ? fds.size() : SIZE_MAX;
        if (fifo_) {
            fds.push_back({fifo_->Get(), POLLIN, 0});
        }
        // Not reading while the printer is busy is what makes the writer wait.
        std::optional<Clock::time_point> wake = printer_.NextAnswerDue();
        Clock::time_point readFrom = masterQuietUntil_;
        if (printer_.Pacing()) {
            readFrom = std::max(readFrom, printer_.BusyUntil());
        }
        const bool lineUp = LineFd() >= 0;
        const bool reading = lineUp && !stalled_;
        const size_t masterAt = reading && readFrom <= now ? fds.size() : SIZE_MAX;
        if (masterAt != SIZE_MAX) {
            fds.push_back({LineFd(), POLLIN, 0});
        } else if (reading) {
            wake = wake ? std::min(*wake, readFrom) : readFrom;
        }

        // One caller at a time: the next is taken once the connection is gone.
        const size_t listenerAt = tcp_ && !lineUp && !tcp_->Refusing() ? fds.size() : SIZE_MAX;
        if (listenerAt != SIZE_MAX) {
            fds.push_back({tcp_->Listener(), POLLIN, 0});
        }

        const int timeout = wake ? MillisecondsUntil(*wake, now) : -1;
        if (poll(fds.data(), fds.size(), timeout) < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::perror("kestrane-vprinter: poll");
            return 1;
        }
        now = Clock::now();
        if (fds[0].revents != 0 && signals_.Take() != 0) {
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
        if (fifoAt != SIZE_MAX && !quit_ && fds[fifoAt].revents != 0) {
            ReadFifo();
        }
    }
    return 0;
}

}  // namespace vprinter

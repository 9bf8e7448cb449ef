#include "session/NetworkSession_win32.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <system_error>
#include <thread>
#include <vector>

#include "decoder/TranscriptFormat.h"

namespace vprinter {
namespace {

// While pacing, bytes are taken in small bites so the printer never runs far ahead of the
// line time it shows the writer.
constexpr size_t PacedBite = 32;
constexpr size_t Bite = 4096;
// How often the loop looks at the command inbox and the stop request between socket events.
constexpr auto InboxPoll = std::chrono::milliseconds(20);

std::atomic<bool> g_stopRequested{false};

BOOL WINAPI OnConsoleControl(DWORD) {
    g_stopRequested = true;
    return TRUE;
}

[[noreturn]] void Fail(int error, const std::string& what) {
    throw std::system_error(error, std::system_category(), what);
}

std::string Describe(const sockaddr_storage& addr, int length) {
    char host[NI_MAXHOST] = {};
    char port[NI_MAXSERV] = {};
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&addr), length, host, sizeof host, port,
                    sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return "?";
    }
    std::string text = host;
    if (addr.ss_family == AF_INET6) {
        text = "[" + text + "]";
    }
    return text + ":" + port;
}

void CloseSocket(SOCKET& s) {
    if (s != INVALID_SOCKET) {
        closesocket(s);
        s = INVALID_SOCKET;
    }
}

void SetNonBlocking(SOCKET s) {
    u_long on = 1;
    ioctlsocket(s, FIONBIO, &on);
}

}  // namespace

TNetworkSession::TNetworkSession(TOptions options)
    : FOptions(std::move(options)), FPrinter(*this), FInbox(std::make_shared<TInbox>()) {
    WSADATA data;
    if (const int error = WSAStartup(MAKEWORD(2, 2), &data); error != 0) {
        Fail(error, "WSAStartup");
    }
    SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
    if (!FOptions.Transcript.empty()) {
        FTranscript = TAppendFile(FOptions.Transcript);
    }
    if (!FOptions.Raw.empty()) {
        FRaw = TAppendFile(FOptions.Raw);
    }
    std::vector<TCommand> lineCommands;
    for (const TCommand& command : FOptions.Start) {
        if (!ApplyLine(command)) {
            FPrinter.Apply(command);
        } else {
            lineCommands.push_back(command);
        }
    }
    FUnplugAfter.reset();
    FStallAfter.reset();
    FStalled = false;
    if (!FOptions.Pictures.empty()) {
        try {
            FPictures.emplace(FOptions.Pictures, FOptions.HostLog);
        } catch (const std::runtime_error& e) {
            throw std::system_error(std::make_error_code(std::errc::io_error), e.what());
        }
    }

    const std::string& hostPort = FOptions.Tcp;
    std::string host;
    std::string port;
    if (hostPort.starts_with("[")) {
        const size_t close = hostPort.find("]:");
        if (close == std::string::npos) {
            Fail(WSAEINVAL, "--tcp " + hostPort);
        }
        host = hostPort.substr(1, close - 1);
        port = hostPort.substr(close + 2);
    } else {
        const size_t colon = hostPort.rfind(':');
        if (colon == std::string::npos) {
            Fail(WSAEINVAL, "--tcp " + hostPort + " (HOST:PORT)");
        }
        host = hostPort.substr(0, colon);
        port = hostPort.substr(colon + 1);
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) {
        Fail(WSAEINVAL, "--tcp " + hostPort);
    }
    std::memcpy(&FBound, found->ai_addr, found->ai_addrlen);
    FBoundLength = int(found->ai_addrlen);
    freeaddrinfo(found);
    Listen();
    // From now on the same port, also after "refuse off".
    if (getsockname(FListener, reinterpret_cast<sockaddr*>(&FBound), &FBoundLength) != 0) {
        Fail(WSAGetLastError(), "getsockname");
    }
    FAddress = Describe(FBound, FBoundLength);
    Announce("TCP " + FAddress);
    // After the line's own announcement, as on POSIX.
    for (const TCommand& command : lineCommands) {
        ApplyLine(command);
    }

    if (!FOptions.Daemon) {
        std::thread([inbox = FInbox] {
            std::string line;
            while (std::getline(std::cin, line)) {
                std::lock_guard<std::mutex> lock(inbox->Lock);
                inbox->Lines.push_back(line);
            }
            std::lock_guard<std::mutex> lock(inbox->Lock);
            inbox->Ended = true;
        }).detach();
    }
}

TNetworkSession::~TNetworkSession() {
    CloseSocket(FConnection);
    CloseSocket(FListener);
    SetConsoleCtrlHandler(&OnConsoleControl, FALSE);
    WSACleanup();
}

void TNetworkSession::Listen() {
    SOCKET s = ::socket(FBound.ss_family, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        Fail(WSAGetLastError(), "socket");
    }
    // One listener per port: without this Windows lets a second program bind the same port.
    const BOOL exclusive = TRUE;
    setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
               sizeof exclusive);
    if (::bind(s, reinterpret_cast<const sockaddr*>(&FBound), FBoundLength) != 0 ||
        ::listen(s, 4) != 0) {
        const int error = WSAGetLastError();
        closesocket(s);
        Fail(error, "listen on " + Describe(FBound, FBoundLength));
    }
    SetNonBlocking(s);
    FListener = s;
}

void TNetworkSession::Accept() {
    if (FListener == INVALID_SOCKET) {
        return;
    }
    SOCKET s = ::accept(FListener, nullptr, nullptr);
    if (s == INVALID_SOCKET) {
        return;
    }
    SetNonBlocking(s);
    const BOOL on = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    FConnection = s;
    Announce("CONNECT");
}

void TNetworkSession::Drop() {
    FPrinter.DropAnswers();
    CloseSocket(FConnection);
    Transcript("[drop]");
}

void TNetworkSession::Refuse(bool on) {
    if (on) {
        CloseSocket(FListener);
    } else if (FListener == INVALID_SOCKET) {
        Listen();
    }
}

void TNetworkSession::Unplug() {
    if (FListener != INVALID_SOCKET) {
        Drop();
        Refuse(true);
        Transcript("[unplugged]");
    }
}

void TNetworkSession::Plug() {
    if (FListener == INVALID_SOCKET) {
        Refuse(false);
        Transcript("[plugged]");
    }
}

bool TNetworkSession::ApplyLine(const TCommand& command) {
    // Before the listener exists (start options), only the counts are noted.
    const bool up = FListener != INVALID_SOCKET || !FAddress.empty();
    switch (command.Kind) {
        case TCommand::TKind::KHangup:
        case TCommand::TKind::KDrop:
            if (up) {
                Drop();
            }
            return true;
        case TCommand::TKind::KRefuse:
            if (up) {
                Refuse(command.On);
            }
            return true;
        case TCommand::TKind::KUnplug:
            if (up) {
                Unplug();
            }
            return true;
        case TCommand::TKind::KPlug:
            FUnplugAfter.reset();
            if (up) {
                Plug();
            }
            return true;
        case TCommand::TKind::UnplugAfter:
            FUnplugAfter = command.Number;
            if (up) {
                CountLine(0);
            }
            return true;
        case TCommand::TKind::StallAfter:
            FStallAfter = command.Number;
            if (up) {
                CountLine(0);
            }
            return true;
        case TCommand::TKind::Stall:
            FStalled = command.On;
            FStallAfter.reset();
            return true;
        default:
            return false;
    }
}

void TNetworkSession::CountLine(long n) {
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

void TNetworkSession::SendByte(std::uint8_t byte) {
    if (FConnection == INVALID_SOCKET) {
        return;
    }
    const char c = static_cast<char>(byte);
    if (::send(FConnection, &c, 1, 0) != 1) {
        std::fprintf(stderr, "kestrane-vprinter: status byte not sent\n");
    }
}

void TNetworkSession::ReadConnection(TClock::time_point now) {
    char buffer[Bite];
    size_t want = FPrinter.Pacing() ? PacedBite : Bite;
    // Exactly up to a count that runs out, so that what follows stays on the line.
    for (const auto& count : {FStallAfter, FUnplugAfter}) {
        if (count) {
            want = std::min(want, static_cast<size_t>(std::max(*count, 1L)));
        }
    }
    const int n = ::recv(FConnection, buffer, int(want), 0);
    if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
        return;
    }
    if (n <= 0) {
        // The caller closed (or reset) the connection; a real printer waits for the next.
        FPrinter.DropAnswers();
        CloseSocket(FConnection);
        Announce("DISCONNECT");
        return;
    }
    FRaw.Write(std::string_view(buffer, static_cast<size_t>(n)));
    for (int i = 0; i < n; ++i) {
        FPrinter.Receive(static_cast<std::uint8_t>(buffer[i]), now);
    }
    CountLine(n);
}

void TNetworkSession::Execute(const std::string& text) {
    RunCommandLine(
        text,
        [this](const TCommand& command) {
            if (command.Kind == TCommand::TKind::KQuit) {
                FQuit = true;
            } else if (!ApplyLine(command)) {
                FPrinter.Apply(command);
            }
        },
        [this](const std::string& line) { Announce(line); });
}

void TNetworkSession::TakeCommands() {
    std::deque<std::string> lines;
    bool ended = false;
    {
        std::lock_guard<std::mutex> lock(FInbox->Lock);
        lines.swap(FInbox->Lines);
        ended = FInbox->Ended;
    }
    for (const std::string& line : lines) {
        Execute(line);
    }
    // Without another way to be told to stop, the end of stdin is the end of the run.
    if (ended && !FOptions.Daemon) {
        FQuit = true;
    }
}

void TNetworkSession::Transcript(const std::string& line) {
    FTranscript.Write(line + "\n");
}

void TNetworkSession::Announce(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void TNetworkSession::Cut(const TTicket& ticket) {
    PictureOfCut(FPictures, FPrinter, ticket, [this](const std::string& line) { Announce(line); });
}

int TNetworkSession::Run() {
    const int status = Loop();
    FinishPictures(FPictures, FPrinter, [this](const std::string& line) { Announce(line); });
    return status;
}

int TNetworkSession::Loop() {
    while (!FQuit && !g_stopRequested.load()) {
        TClock::time_point now = TClock::now();
        FPrinter.SendAnswers(now, [this](std::uint8_t byte) { SendByte(byte); });
        TakeCommands();
        if (FQuit) {
            break;
        }

        fd_set readable;
        FD_ZERO(&readable);
        TClock::time_point wake = now + InboxPoll;
        if (auto due = FPrinter.NextAnswerDue()) {
            wake = std::min(wake, *due);
        }
        // Not reading while the printer is busy is what makes the writer wait.
        const bool lineUp = FConnection != INVALID_SOCKET;
        const TClock::time_point readFrom =
            FPrinter.Pacing() ? FPrinter.BusyUntil() : TClock::time_point{};
        const bool reading = lineUp && !FStalled;
        if (reading && readFrom <= now) {
            FD_SET(FConnection, &readable);
        } else if (reading) {
            wake = std::min(wake, readFrom);
        }
        // One caller at a time: the next is taken once the connection is gone.
        if (!lineUp && FListener != INVALID_SOCKET) {
            FD_SET(FListener, &readable);
        }
        const auto waitUs = std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::microseconds>(wake - now).count());
        timeval timeout{long(waitUs / 1000000), long(waitUs % 1000000)};
        if (readable.fd_count == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(waitUs));
            continue;
        }
        if (::select(0, &readable, nullptr, nullptr, &timeout) == SOCKET_ERROR) {
            std::fprintf(stderr, "kestrane-vprinter: select: error %d\n", WSAGetLastError());
            return 1;
        }
        now = TClock::now();
        if (FConnection != INVALID_SOCKET && FD_ISSET(FConnection, &readable)) {
            ReadConnection(now);
        }
        if (FListener != INVALID_SOCKET && FD_ISSET(FListener, &readable)) {
            Accept();
        }
    }
    return 0;
}

}  // namespace vprinter

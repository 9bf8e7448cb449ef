/*
 * Runs the printer behind a listening socket, with one thread looping over select and a second one
 * only to read stdin. A pass of the loop sends the answers that are due, carries out queued
 * commands, then waits for the connection or, without one, for the listener; what is read goes
 * through Received to the printer. The constructor must listen and announce the address before the
 * start commands run, since these may close the listener again. FBound keeps the address and port,
 * so that Listen can reopen them later.
 */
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
#include "line/HostPort.h"

namespace vprinter {
namespace {

// How often the loop looks at the command inbox and the stop request between socket events.
constexpr auto InboxPoll = std::chrono::milliseconds(20);

// Atomic because Windows runs the console handler on a thread of its own while the loop reads
// this.
std::atomic<bool> GStopRequested{false};

// TRUE marks the event as handled; otherwise Ctrl+C would end the process before the picture page
// is written.
BOOL WINAPI OnConsoleControl(DWORD) {
    GStopRequested = true;
    return TRUE;
}

[[noreturn]] void Fail(int error, const std::string& what) {
    throw std::system_error(error, std::system_category(), what);
}

// Numeric on both sides, so no name lookup can hold it up. The brackets keep an IPv6 address apart
// from its port: ::1 and 9100 give [::1]:9100.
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

// Resets the caller's variable too, because INVALID_SOCKET is how the other methods see that there
// is no listener or connection. A second call does nothing.
void CloseSocket(SOCKET& s) {
    if (s != INVALID_SOCKET) {
        closesocket(s);
        s = INVALID_SOCKET;
    }
}

// A socket that select called ready may have nothing left when it is used; a blocking accept or
// recv would then hold up answers and commands.
void SetNonBlocking(SOCKET s) {
    u_long on = 1;
    ioctlsocket(s, FIONBIO, &on);
}

}  // namespace

TNetworkSession::TNetworkSession(TOptions options)
    : TSession(std::move(options)), FInbox(std::make_shared<TInbox>()) {
    WSADATA data;
    if (const int error = WSAStartup(MAKEWORD(2, 2), &data); error != 0) {
        Fail(error, "WSAStartup");
    }
    SetConsoleCtrlHandler(&OnConsoleControl, TRUE);

    const std::string& hostPort = FOptions.Tcp;
    std::string host;
    std::string port;
    if (std::string error; !SplitHostPort(hostPort, host, port, error)) {
        Fail(WSAEINVAL, error);
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) {
        Fail(WSAEINVAL, "--tcp " + hostPort);
    }
    // The first address found is the one used. It is copied because freeaddrinfo releases the
    // whole list.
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
    ApplyStartLine();

    // Detached because a blocked getline cannot be joined at the end of the run. It captures the
    // inbox and not the session, and takes the lock only after a line has come, so the loop never
    // waits for the keyboard.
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

// Call it only while FListener is invalid, or the old handle is lost. FListener is set last, so
// when this throws it still says that nothing listens.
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
        // Fetched before closesocket, which may change the last error.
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
    // Answers leave one byte at a time; without this the stack may hold a small write back until
    // earlier data is acknowledged.
    const BOOL on = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    FConnection = s;
    Announce("CONNECT");
}

// Ends the connection from the printer's side, so no DISCONNECT is announced. The listener stays
// as it is, and a new caller can be taken if it is open.
void TNetworkSession::Drop() {
    FPrinter.DropAnswers();
    CloseSocket(FConnection);
    Transcript("[drop]");
}

// Touches the listener alone: a connection already taken goes on. Repeating either setting changes
// nothing.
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
    switch (command.Kind) {
        // With no terminal to hang up, hangup does the same as drop.
        case TCommand::TKind::Hangup:
        case TCommand::TKind::Drop:
            Drop();
            return true;
        case TCommand::TKind::Refuse:
            Refuse(command.On);
            return true;
        case TCommand::TKind::Unplug:
            Unplug();
            return true;
        default:
            return ApplyCount(command);
    }
}

// Without a connection the byte is discarded silently. A failed send is reported but not tried
// again.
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
    const size_t want = BiteSize(FPrinter.Pacing());
    const int n = ::recv(FConnection, buffer, int(want), 0);
    // Must come before the test below: SOCKET_ERROR is negative too, and an empty read would pass
    // for a closed connection.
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
    Received(reinterpret_cast<const std::uint8_t*>(buffer), static_cast<size_t>(n), now);
}

void TNetworkSession::TakeCommands() {
    std::deque<std::string> lines;
    bool ended = false;
    {
        // The lines and the end flag are taken together, so lines read before the end of stdin are
        // carried out before the run stops. Execute then works without the lock, and the reader
        // can go on adding.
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

int TNetworkSession::Loop() {
    while (!FQuit && !GStopRequested.load()) {
        TClock::time_point now = TClock::now();
        FPrinter.SendAnswers(now, [this](std::uint8_t byte) { SendByte(byte); });
        TakeCommands();
        if (FQuit) {
            break;
        }

        fd_set readable;
        FD_ZERO(&readable);
        // The earliest of three times wins: with an answer due in 5 ms the wait is 5 ms, not the
        // 20 ms of InboxPoll.
        TClock::time_point wake = now + InboxPoll;
        if (auto due = FPrinter.NextAnswerDue()) {
            wake = std::min(wake, *due);
        }
        // Not reading while the printer is busy is what makes the writer wait.
        const bool lineUp = FConnection != INVALID_SOCKET;
        const TClock::time_point readFrom =
            FPrinter.Pacing() ? FPrinter.BusyUntil() : TClock::time_point{};
        // A stalled printer keeps its connection but leaves the bytes unread; the caller's closing
        // also goes unnoticed until the stall ends.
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
        // An answer that is already overdue gives a negative wait, which is raised to 0. A wait of
        // 20 ms becomes 0 seconds and 20000 microseconds.
        const auto waitUs = std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::microseconds>(wake - now).count());
        timeval timeout{long(waitUs / 1000000), long(waitUs % 1000000)};
        // Winsock's select fails when it is given no socket at all, as happens while stalled,
        // busy, or refusing with no caller; so this sleeps instead.
        if (readable.fd_count == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(waitUs));
            continue;
        }
        if (::select(0, &readable, nullptr, nullptr, &timeout) == SOCKET_ERROR) {
            std::fprintf(stderr, "kestrane-vprinter: select: error %d\n", WSAGetLastError());
            return 1;
        }
        // Taken again because the wait has made the old value stale, and the printer is given the
        // time of arrival.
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

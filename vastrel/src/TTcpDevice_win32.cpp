// Windows: a Winsock stream socket in non-blocking mode, its network events on an event of
// its own; every wait is on that event together with the connection's abort event, so that
// ClosePort from another thread ends a call in progress at once.
#include "WindowsApi_win32.h"
#include <ws2tcpip.h>
#include <mstcpip.h>

#include <atomic>

#include "PortConfig.h"
#include "SystemError.h"
#include "TTcpDevice.h"
#include "TcpConnect.h"
#include "Vastrel.h"

namespace vastrel {

namespace {

// A peer that vanished is noticed after about 30 s of silence plus the system's probes.
constexpr ULONG KeepIdleMs = 30000;
constexpr ULONG KeepIntervalMs = 5000;

DWORD MillisecondsLeft(TClock::time_point deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - TClock::now()).count();
    return left > 0 ? static_cast<DWORD>(left) : 0;
}

bool WouldBlock() {
    const int error = WSAGetLastError();
    return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS;
}

// One non-blocking connect bounded by the deadline; the socket or INVALID_SOCKET, with the
// system's error set.
SOCKET ConnectOne(const addrinfo& ai, TClock::time_point deadline) {
    SOCKET s = socket(ai.ai_family, ai.ai_socktype, ai.ai_protocol);
    if (s == INVALID_SOCKET)
        return s;
    u_long nonBlocking = 1;
    // The header's FIONBIO is unsigned, the parameter signed.
    ioctlsocket(s, static_cast<long>(FIONBIO), &nonBlocking);
    if (connect(s, ai.ai_addr, static_cast<int>(ai.ai_addrlen)) == 0)
        return s;
    int error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK) {
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, &writable);
        FD_SET(s, &failed);
        const DWORD ms = MillisecondsLeft(deadline);
        timeval wait = {static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
        const int n = select(0, nullptr, &writable, &failed, &wait);
        int soError = 0;
        int len = sizeof soError;
        if (n == 0) {
            error = WSAETIMEDOUT;
        } else if (n > 0 && FD_ISSET(s, &writable)) {
            return s;
        } else if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &len) ==
                       0 &&
                   soError != 0) {
            error = soError;
        }
    }
    closesocket(s);
    WSASetLastError(error);
    return INVALID_SOCKET;
}

}  // namespace

struct TTcpDevice::TConnection {
    bool Started = false;  // WSAStartup done
    SOCKET Socket = INVALID_SOCKET;
    WSAEVENT Network = WSA_INVALID_EVENT;
    HANDLE AbortEvent = nullptr;
    // The error that ended the connection (the peer closed it, or it failed); 0 while it
    // stands. Every later step fails with it.
    std::atomic<int> Ended{0};

    ~TConnection() {
        if (Socket != INVALID_SOCKET)
            closesocket(Socket);
        if (Network != WSA_INVALID_EVENT)
            WSACloseEvent(Network);
        if (AbortEvent)
            CloseHandle(AbortEvent);
        if (Started)
            WSACleanup();
    }

    bool Aborted() const { return WaitForSingleObject(AbortEvent, 0) == WAIT_OBJECT_0; }

    // The error a closing connection reported (a reset), else otherwise. Reading the network
    // events also resets Network for the next wait.
    int CloseError(int otherwise) {
        WSANETWORKEVENTS events{};
        if (WSAEnumNetworkEvents(Socket, Network, &events) == 0 &&
            (events.lNetworkEvents & FD_CLOSE) && events.iErrorCode[FD_CLOSE_BIT] != 0)
            return events.iErrorCode[FD_CLOSE_BIT];
        // A send of nothing tells a reset connection from one the peer only closed (Wine's
        // recv reports a reset as a plain end of stream).
        if (otherwise != 0 && send(Socket, "", 0, 0) == SOCKET_ERROR && !WouldBlock())
            return WSAGetLastError();
        return otherwise;
    }

    TStep End(int error) {
        int expected = 0;
        Ended.compare_exchange_strong(expected, error);
        return {0, TStepEnd::Failed, Ended.load()};
    }

    // One step: move() is one non-blocking send or recv; whenever it would block, waits for
    // the socket's network events together with the abort event.
    template <typename Move>
    TStep Step(bool receiving, TClock::time_point deadline, Move move) {
        for (;;) {
            if (const int ended = Ended.load(); ended != 0)
                return {0, TStepEnd::Failed, ended};
            if (Aborted())
                return {0, TStepEnd::Aborted, 0};
            const int n = move();
            if (n > 0)
                return {static_cast<uint32_t>(n), TStepEnd::Moved, 0};
            if (n == 0 && receiving)  // under Wine also after a reset: FD_CLOSE says which
                return End(CloseError(ErrorFor(TFailure::PeerClosed)));
            if (n == SOCKET_ERROR && !WouldBlock())
                return End(WSAGetLastError());
            const HANDLE waits[2] = {AbortEvent, Network};
            const DWORD waited =
                WaitForMultipleObjects(2, waits, FALSE, MillisecondsLeft(deadline));
            if (waited == WAIT_OBJECT_0)
                return {0, TStepEnd::Aborted, 0};
            if (waited != WAIT_OBJECT_0 + 1)
                return {0, TStepEnd::TimedOut, 0};
            if (const int error = CloseError(0); error != 0)
                return End(error);
        }
    }
};

TTcpDevice::TTcpDevice(std::unique_ptr<TConnection> connection)
    : FConnection(std::move(connection)) {}
TTcpDevice::~TTcpDevice() = default;

std::unique_ptr<TDevice> TTcpDevice::Open(const std::string& path, int& error) {
    const auto address = ParseTcpPath(path);
    if (!address) {
        error = ERROR_BAD_NETPATH;
        return nullptr;
    }
    auto connection = std::make_unique<TConnection>();
    WSADATA data;
    if (const int started = WSAStartup(MAKEWORD(2, 2), &data); started != 0) {
        error = started;
        return nullptr;
    }
    connection->Started = true;
    connection->Socket = ConnectFirst(
        *address, TClock::now() + ConnectBound, INVALID_SOCKET, ConnectOne,
        [] { return WSAGetLastError(); }, {WSAHOST_NOT_FOUND, WSAETIMEDOUT}, error);
    if (connection->Socket == INVALID_SOCKET)
        return nullptr;
    BOOL on = TRUE;
    setsockopt(connection->Socket, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<char*>(&on),
               sizeof on);
    tcp_keepalive keep = {1, KeepIdleMs, KeepIntervalMs};
    DWORD returned = 0;
    WSAIoctl(connection->Socket, SIO_KEEPALIVE_VALS, &keep, sizeof keep, nullptr, 0, &returned,
             nullptr, nullptr);
    // A status request is two bytes that must go out now, not wait for the last job's ACK.
    setsockopt(connection->Socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&on),
               sizeof on);
    // Winsock cannot say how much of what we sent the printer has acknowledged (Wine least of
    // all): a small send buffer keeps a send waiting until the printer has taken all but a
    // few kilobytes, so the wait for its answer starts close to when it took the last byte.
    int small = SendBufferBytes;
    setsockopt(connection->Socket, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<char*>(&small),
               sizeof small);
    connection->Network = WSACreateEvent();
    connection->AbortEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (connection->Network == WSA_INVALID_EVENT || !connection->AbortEvent ||
        WSAEventSelect(connection->Socket, connection->Network, FD_READ | FD_WRITE | FD_CLOSE) !=
            0) {
        error = static_cast<int>(GetLastError());
        return nullptr;
    }
    return std::make_unique<TTcpDevice>(std::move(connection));
}

int32_t TTcpDevice::Handle() const {
    return static_cast<int32_t>(static_cast<uint32_t>(FConnection->Socket));
}

bool TTcpDevice::Setup(uint32_t /*InQueue*/, uint32_t /*OutQueue*/) {
    return true;
}

bool TTcpDevice::Purge(uint32_t flags) {
    // Bytes already sent cannot be called back from a socket: only the receive clear counts.
    if ((flags & VastrelPurgeRxclear) == 0)
        return true;
    char discard[512];
    const auto now = TClock::now();  // no waiting: what has arrived, and nothing more
    for (;;) {
        const TStep step = FConnection->Step(
            true, now, [&] { return recv(FConnection->Socket, discard, sizeof discard, 0); });
        if (step.End == TStepEnd::Moved)
            continue;
        if (step.End == TStepEnd::Failed) {
            SetSystemError(step.Error);
            return false;
        }
        return true;
    }
}

TStep TTcpDevice::Write(const uint8_t* data, uint32_t count, TClock::time_point deadline) {
    return FConnection->Step(false, deadline, [&] {
        return send(FConnection->Socket, reinterpret_cast<const char*>(data),
                    static_cast<int>(count), 0);
    });
}

TStep TTcpDevice::Read(uint8_t* data, uint32_t count, TClock::time_point deadline) {
    return FConnection->Step(true, deadline, [&] {
        return recv(FConnection->Socket, reinterpret_cast<char*>(data), static_cast<int>(count), 0);
    });
}

void TTcpDevice::Abort() {
    SetEvent(FConnection->AbortEvent);
}

bool TTcpDevice::Aborted() const {
    return FConnection->Aborted();
}

std::optional<uint32_t> TTcpDevice::Unsent() const {
    return std::nullopt;
}

}  // namespace vastrel

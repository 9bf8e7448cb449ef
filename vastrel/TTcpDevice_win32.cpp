// Windows: a Winsock stream socket in non-blocking mode, its network events on an event of
// its own; every wait is on that event together with the connection's abort event, so that
// ClosePort from another thread ends a call in progress at once.
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX  // the C++ headers may have set it already
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
#include <windows.h>

#include <atomic>

#include "PortConfig.h"
#include "TTcpDevice.h"
#include "TcpConnect.h"

namespace vastrel {

namespace {

constexpr uint32_t PurgeRxClear = 0x0008;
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
    std::atomic<bool> Broken{false};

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

    bool Usable() const {
        return !Broken.load() && WaitForSingleObject(AbortEvent, 0) != WAIT_OBJECT_0;
    }

    // Whether something happened on the socket before the deadline (not aborted).
    bool Wait(TClock::time_point deadline) {
        const HANDLE waits[2] = {AbortEvent, Network};
        if (WaitForMultipleObjects(2, waits, FALSE, MillisecondsLeft(deadline)) !=
            WAIT_OBJECT_0 + 1)
            return false;
        WSANETWORKEVENTS events{};
        WSAEnumNetworkEvents(Socket, Network, &events);  // also resets Network
        return true;
    }

    // Moves until Count bytes went, the deadline passed, the connection ended or Abort;
    // transfer(done) is one send or recv from offset done.
    template <typename Transfer>
    uint32_t TransferAll(uint32_t count, bool receiving, TClock::time_point deadline,
                         Transfer transfer) {
        uint32_t done = 0;
        while (done < count && Usable()) {
            const int n = transfer(done);
            if (Moved(n, receiving))
                done += static_cast<uint32_t>(n);
            else if (Broken.load() || !Wait(deadline))
                break;
        }
        return done;
    }

    // Whether one recv or send moved bytes; marks the connection broken when it ended.
    bool Moved(int n, bool receiving) {
        if (n > 0)
            return true;
        if ((n == 0 && receiving) || (n == SOCKET_ERROR && !WouldBlock()))
            Broken = true;
        return false;
    }
};

TTcpDevice::TTcpDevice(std::unique_ptr<TConnection> connection)
    : FConnection(std::move(connection)) {}
TTcpDevice::~TTcpDevice() = default;

std::unique_ptr<TDevice> TTcpDevice::Open(const std::string& path) {
    const auto address = ParseTcpPath(path);
    if (!address) {
        SetLastError(ERROR_BAD_NETPATH);
        return nullptr;
    }
    auto connection = std::make_unique<TConnection>();
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return nullptr;
    connection->Started = true;
    int error = 0;
    connection->Socket = ConnectFirst(
        *address, TClock::now() + ConnectBound, INVALID_SOCKET, ConnectOne,
        [] { return WSAGetLastError(); }, {WSAHOST_NOT_FOUND, WSAETIMEDOUT}, error);
    if (connection->Socket == INVALID_SOCKET) {
        connection.reset();  // its WSACleanup may overwrite the error
        WSASetLastError(error);
        return nullptr;
    }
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
    connection->Network = WSACreateEvent();
    connection->AbortEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (connection->Network == WSA_INVALID_EVENT || !connection->AbortEvent ||
        WSAEventSelect(connection->Socket, connection->Network, FD_READ | FD_WRITE | FD_CLOSE) != 0)
        return nullptr;
    return std::make_unique<TTcpDevice>(std::move(connection));
}

int32_t TTcpDevice::Handle() const {
    return static_cast<int32_t>(static_cast<uint32_t>(FConnection->Socket));
}

bool TTcpDevice::Setup(uint32_t /*InQueue*/, uint32_t /*OutQueue*/) {
    return true;
}

bool TTcpDevice::Purge(uint32_t flags) {
    if ((flags & PurgeRxClear) == 0)
        return true;
    char discard[512];
    while (FConnection->Moved(recv(FConnection->Socket, discard, sizeof discard, 0), true)) {
    }
    return !FConnection->Broken.load();
}

uint32_t TTcpDevice::Send(const uint8_t* data, uint32_t count, TClock::time_point deadline) {
    return FConnection->TransferAll(count, false, deadline, [&](uint32_t done) {
        return send(FConnection->Socket, reinterpret_cast<const char*>(data + done),
                    static_cast<int>(count - done), 0);
    });
}

uint32_t TTcpDevice::Receive(uint8_t* data, uint32_t count, TClock::time_point deadline) {
    return FConnection->TransferAll(count, true, deadline, [&](uint32_t done) {
        return recv(FConnection->Socket, reinterpret_cast<char*>(data + done),
                    static_cast<int>(count - done), 0);
    });
}

void TTcpDevice::Abort() {
    SetEvent(FConnection->AbortEvent);
}

}  // namespace vastrel

// The address list both platforms' network printers walk: getaddrinfo and freeaddrinfo are
// the same calls in the POSIX sockets and in Winsock. Only where they are declared differs:
// VASTREL_SOCKET_API names the platform's header (SocketApi_posix.h, SocketApi_win32.h),
// chosen by the build as it chooses the platform's sources.
#include "TcpConnect.h"

#include VASTREL_SOCKET_API

namespace vastrel {

TResolved::TResolved(const TTcpAddress& address) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV;
    if (getaddrinfo(address.Host.c_str(), address.Service.c_str(), &hints, &FFirst) != 0)
        FFirst = nullptr;
}

TResolved::~TResolved() {
    if (FFirst != nullptr)
        freeaddrinfo(FFirst);
}

const addrinfo* TResolved::Next(const addrinfo* ai) {
    return ai->ai_next;
}

}  // namespace vastrel

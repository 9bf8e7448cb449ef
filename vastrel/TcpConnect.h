// What both platforms' network printers share in connecting: resolve the configured address
// and try each of its addresses in turn until one accepts, all within one deadline.
#pragma once

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include "PortConfig.h"
#include "TDevice.h"

namespace vastrel {

// The system's error codes a failed connect reports when nothing more telling is known.
struct TConnectErrors {
    int Unresolved;  // the name does not resolve
    int TimedOut;    // no address accepted before the deadline
};

// The socket of the first address that accepts, or invalid with the reason in error.
// connectOne(addrinfo, deadline) makes one attempt; lastError() reads why it failed.
template <typename Socket, typename ConnectOne, typename LastError>
Socket ConnectFirst(const TTcpAddress& address, TClock::time_point deadline, Socket invalid,
                    ConnectOne connectOne, LastError lastError, const TConnectErrors& errors,
                    int& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(address.Host.c_str(), address.Service.c_str(), &hints, &found) != 0) {
        error = errors.Unresolved;
        return invalid;
    }
    error = errors.TimedOut;
    Socket connected = invalid;
    for (const addrinfo* ai = found; ai != nullptr && connected == invalid; ai = ai->ai_next) {
        if (TClock::now() >= deadline)
            break;
        connected = connectOne(*ai, deadline);
        if (connected == invalid)
            error = lastError();
    }
    freeaddrinfo(found);
    return connected;
}

}  // namespace vastrel

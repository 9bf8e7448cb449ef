// Windows: the DCB read with GetCommState, the printer's fields written over it, and
// SetCommState's verdict. Fields not named here (XonLim, XoffLim, XonChar, XoffChar, EvtChar)
// keep what the port had.
#include "device/LineSettings.h"

#include "WindowsApi_win32.h"
#include <ws2tcpip.h>

#include <cstddef>
#include <cstring>

namespace kestrane {

namespace {

// The bit fields fBinary ... fDummy2 share the 32-bit word right after BaudRate.
constexpr size_t FlagWordOffset = offsetof(DCB, BaudRate) + sizeof(DWORD);
static_assert(offsetof(DCB, wReserved) == FlagWordOffset + sizeof(DWORD));

// A socket is a pipe to GetFileType; a COM port is a character device.
bool IsSocket(HANDLE handle) {
    return GetFileType(handle) == FILE_TYPE_PIPE;
}

}  // namespace

std::string NetworkPeer(int32_t portHandle) {
    const HANDLE handle = reinterpret_cast<HANDLE>(static_cast<intptr_t>(portHandle));
    sockaddr_storage peer{};
    int len = sizeof peer;
    if (!IsSocket(handle) ||
        getpeername(static_cast<SOCKET>(static_cast<uintptr_t>(static_cast<uint32_t>(portHandle))),
                    reinterpret_cast<sockaddr*>(&peer), &len) != 0)
        return {};
    char host[NI_MAXHOST] = {};
    char service[NI_MAXSERV] = {};
    if (getnameinfo(reinterpret_cast<sockaddr*>(&peer), len, host, sizeof host, service,
                    sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return {};
    const bool v6 = peer.ss_family == AF_INET6;
    std::string address = v6 ? "[" : "";
    address += host;
    address += v6 ? "]:" : ":";
    address += service;
    return address;
}

bool ApplyLineSettings(int32_t handle) {
    const HANDLE port = reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle));
    if (IsSocket(port))
        return true;
    // Zeroed first: should GetCommState fail, the fields it did not fill are 0, not garbage.
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    GetCommState(port, &dcb);  // its verdict is SetCommState's to give
    dcb.BaudRate = LineBaudRate;
    const uint32_t flags = LineFlags;
    std::memcpy(reinterpret_cast<unsigned char*>(&dcb) + FlagWordOffset, &flags, sizeof flags);
    dcb.ByteSize = LineByteSize;
    dcb.Parity = LineParity;
    dcb.StopBits = LineStopBits;
    dcb.ErrorChar = LineErrorChar;
    dcb.EofChar = LineEofChar;
    return SetCommState(port, &dcb) != FALSE;
}

}  // namespace kestrane

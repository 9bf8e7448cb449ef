// Windows: the DCB read with GetCommState, the printer's fields written over it, and
// SetCommState's verdict. Fields not named here (XonLim, XoffLim, XonChar, XoffChar, EvtChar)
// keep what the port had.
#include "device/LineSettings.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX  // the C++ headers above may have set it already
#endif
#include <windows.h>

#include <cstddef>
#include <cstring>

namespace kestrane {

namespace {

// The bit fields fBinary ... fDummy2 share the 32-bit word right after BaudRate.
constexpr size_t FlagWordOffset = offsetof(DCB, BaudRate) + sizeof(DWORD);
static_assert(offsetof(DCB, wReserved) == FlagWordOffset + sizeof(DWORD));

}  // namespace

bool ApplyLineSettings(int32_t Handle) {
    const HANDLE port = reinterpret_cast<HANDLE>(static_cast<intptr_t>(Handle));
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

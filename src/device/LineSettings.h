// The printer's fixed line settings, applied to an open port through the handle the serial
// library's OpenPort returned: 9600 bits per second, 8 data bits, no parity, one stop bit,
// no XON/XOFF, binary data; DTR and RTS handshaking with DSR output flow control.
// True when the device accepted them. One implementation per platform:
//  - Windows (LineSettings_win32.cpp): GetCommState, the DCB fields below, SetCommState.
//  - Linux (LineSettings_posix.cpp): tcgetattr / tcsetattr on the descriptor.
#pragma once

#include <cstdint>
#include <string>

namespace kestrane {

// The DCB as the printer wants it. The flag word after BaudRate is replaced as a whole.
constexpr uint32_t LineBaudRate = 9600;
constexpr uint32_t LineFlagBinary = 0x0001;        // fBinary
constexpr uint32_t LineFlagOutxDsrFlow = 0x0008;   // fOutxDsrFlow: output waits for DSR
constexpr uint32_t LineFlagDtrHandshake = 0x0020;  // fDtrControl = DTR_CONTROL_HANDSHAKE
constexpr uint32_t LineFlagErrorChar = 0x0400;     // fErrorChar
constexpr uint32_t LineFlagRtsHandshake = 0x2000;  // fRtsControl = RTS_CONTROL_HANDSHAKE
constexpr uint32_t LineFlags = LineFlagBinary | LineFlagOutxDsrFlow | LineFlagDtrHandshake |
                               LineFlagErrorChar | LineFlagRtsHandshake;
static_assert(LineFlags == 0x2429);
constexpr uint8_t LineByteSize = 8;
constexpr uint8_t LineParity = 0;    // NOPARITY
constexpr uint8_t LineStopBits = 0;  // ONESTOPBIT
constexpr char LineErrorChar = 0x3F;
constexpr char LineEofChar = static_cast<char>(0xFF);

// A handle that is a network connection (a printer on TCP behind the COM number) or, on Linux,
// a device that is no terminal (a USB printer's printer-class device, or a file that plays one)
// has no line: it is accepted as it is. A pipe is refused.
bool ApplyLineSettings(int32_t handle);

// The far end of a network connection as "ADDRESS:PORT" ("[ADDRESS]:PORT" for IPv6), for the
// trace; empty for a serial line.
std::string NetworkPeer(int32_t handle);

}  // namespace kestrane

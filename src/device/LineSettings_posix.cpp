// Linux: the same settings in termios terms.
//   BaudRate 9600             -> cfsetispeed / cfsetospeed B9600
//   ByteSize 8, no parity, 1  -> CS8, PARENB and CSTOPB off, INPCK off
//   fBinary                   -> raw: no ICANON/ECHO/ISIG/IEXTEN, no OPOST, no CR/NL mapping,
//                                no ISTRIP; VMIN 1, VTIME 0
//   fOutX = fInX = 0          -> IXON, IXOFF, IXANY off
//   fDsrSensitivity = 0       -> CLOCAL on: the modem lines do not gate reading, and a missing
//                                carrier does not hang the line up
//   RTS handshake             -> CRTSCTS, only where the device has modem lines (TIOCMGET
//                                works; a pseudo-terminal has none and refuses it). CRTSCTS
//                                also holds output on CTS, which the Windows flags leave off.
//   DTR handshake, DSR flow   -> no termios counterpart; Linux flow-controls only on RTS/CTS.
//   ErrorChar, EofChar        -> no counterpart: no parity checking to replace errors of, and
//                                raw mode has no end-of-input character.
// Accepted means the device reports speed, framing and raw mode back as written.
#include "device/LineSettings.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>

#include <cerrno>

namespace kestrane {

namespace {

bool HasModemLines(int fd) {
    int lines = 0;
    return ioctl(fd, TIOCMGET, &lines) == 0;
}

bool IsSocket(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool IsDeviceWithoutLine(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && (S_ISCHR(st.st_mode) || S_ISREG(st.st_mode));
}

}  // namespace

std::string NetworkPeer(int32_t handle) {
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    if (!IsSocket(handle) || getpeername(handle, reinterpret_cast<sockaddr*>(&peer), &len) != 0)
        return {};
    char text[INET6_ADDRSTRLEN] = {};
    if (peer.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(peer);
        inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
        std::string address = "[";
        address += text;
        address += "]:";
        address += std::to_string(ntohs(in6.sin6_port));
        return address;
    }
    if (peer.ss_family != AF_INET)
        return {};
    const auto& in4 = reinterpret_cast<const sockaddr_in&>(peer);
    inet_ntop(AF_INET, &in4.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(in4.sin_port));
}

bool ApplyLineSettings(int32_t handle) {
    const int fd = handle;
    if (IsSocket(fd))
        return true;
    termios tio{};
    // A device that is no terminal (a USB printer's printer-class device, or a file that plays
    // one) has no line to set: the serial library opened it as what the port's configuration
    // names. A pipe or anything else that is no device stays refused.
    if (tcgetattr(fd, &tio) != 0)
        return errno == ENOTTY && IsDeviceWithoutLine(fd);
    tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF | IXANY | INPCK | IMAXBEL);
    tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    if (HasModemLines(fd))
        tio.c_cflag |= CRTSCTS;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (cfsetispeed(&tio, B9600) != 0 || cfsetospeed(&tio, B9600) != 0)
        return false;
    // tcsetattr succeeds when any part was taken; read back what counts.
    if (tcsetattr(fd, TCSANOW, &tio) != 0)
        return false;
    termios now{};
    if (tcgetattr(fd, &now) != 0)
        return false;
    const tcflag_t frame = CSIZE | PARENB | CSTOPB;
    return cfgetispeed(&now) == B9600 && cfgetospeed(&now) == B9600 &&
           (now.c_cflag & frame) == (tio.c_cflag & frame) &&
           (now.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP)) == 0 &&
           (now.c_lflag & (ICANON | ECHO | ISIG)) == 0 && (now.c_oflag & OPOST) == 0;
}

}  // namespace kestrane

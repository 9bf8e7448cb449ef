/*
 * Opens a pseudo-terminal pair, keeps both ends, and sets them raw so that printer bytes pass
 * unchanged. A failure at any step throws, and the descriptors opened so far close themselves.
 */
#include "line/Pty.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>

#include <cerrno>
#include <system_error>

namespace vprinter {
namespace {

[[noreturn]] void Fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// No echo, no line editing, no CR/LF translation, no XON/XOFF, no signal characters: every
// byte passes as it is, in both directions.
void MakeRaw(int fd, const char* what) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) {
        Fail(what);
    }
    cfmakeraw(&tio);
    // CLOCAL ignores modem control lines and CREAD enables receiving.
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        Fail(what);
    }
}

}  // namespace

TPty::TPty() : FMaster(posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
    if (!FMaster.Valid()) {
        Fail("posix_openpt");
    }
    // The slave cannot be opened until unlockpt has released it, so this precedes the open below.
    if (grantpt(FMaster.Get()) != 0 || unlockpt(FMaster.Get()) != 0) {
        Fail("grantpt/unlockpt");
    }
    char name[128];
    if (ptsname_r(FMaster.Get(), name, sizeof name) != 0) {
        Fail("ptsname_r");
    }
    FSlavePath = name;
    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal.
    FSlave.Reset(::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!FSlave.Valid()) {
        Fail("open pty slave");
    }
    MakeRaw(FSlave.Get(), "raw mode of pty slave");
    MakeRaw(FMaster.Get(), "raw mode of pty master");
}

}  // namespace vprinter

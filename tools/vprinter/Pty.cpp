/*
 * Opens a pseudo-terminal pair as a raw 9600 baud line and records the slave's path for others to
 * open. A step that fails throws, and the descriptors opened so far are closed by their Fd
 * members.
 */
#include "Pty.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>

#include <cerrno>
#include <system_error>

namespace vprinter {
namespace {

// Reads errno, so call it straight after the failed call.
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

Pty::Pty() : master_(posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
    if (!master_.Valid()) {
        Fail("posix_openpt");
    }
    if (grantpt(master_.Get()) != 0 || unlockpt(master_.Get()) != 0) {
        Fail("grantpt/unlockpt");
    }
    char name[128];
    if (ptsname_r(master_.Get(), name, sizeof name) != 0) {
        Fail("ptsname_r");
    }
    slavePath_ = name;
    // Holding our own slave descriptor keeps the master from reporting a hang-up when another
    // program closes its end. O_NOCTTY keeps the terminal from becoming our controlling one.
    slave_.Reset(::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!slave_.Valid()) {
        Fail("open pty slave");
    }
    MakeRaw(slave_.Get(), "raw mode of pty slave");
    MakeRaw(master_.Get(), "raw mode of pty master");
}

}  // namespace vprinter

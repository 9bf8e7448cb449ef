/*
 * Plays the printer on the master side of a Linux pseudo-terminal while the driver opens the slave
 * side by its COM number. The constructor makes the pty and puts the slave's path in the
 * environment, so an end must exist before its port is opened; the destructor removes that name
 * and closes the master. Writing and reading go straight to the master descriptor. The two
 * constant tables give the shared tests this platform's limits and errno values.
 */
#include "TPrinterEnd.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include <gtest/gtest.h>

namespace kestrane::test {

const TTransport Transport = {
    .MissingPort = 4001,
    .SendCanBlock = true,
    .TimeoutSlackMs = 5,
    .ParallelRounds = 200,
    .SettleMs = 50,
    .DevicePathsConfigurable = true,
    .DefaultName = [](uint16_t port) { return "/dev/ttyS" + std::to_string(port - 1); }};

const TErrorCodes Codes = {.TimedOut = ETIMEDOUT,
                           .Aborted = ECANCELED,
                           .NotOpen = EBADF,
                           .InUse = EBUSY,
                           .BadArgument = EINVAL,
                           .Missing = ENOENT,
                           .Reset = ECONNRESET,
                           .PeerClosed = EPIPE};

void SetEnvironment(const std::string& name, const std::string& value) {
    if (value.empty())
        unsetenv(name.c_str());
    else
        setenv(name.c_str(), value.c_str(), 1);
}

// The master of a pty whose slave is published as VASTREL_COM<port>.
struct TPrinterEnd::TImpl {
    uint16_t Port = 0;
    int Master = -1;
    std::string Variable() const { return "VASTREL_COM" + std::to_string(Port); }
};

TPrinterEnd::TPrinterEnd(int line) : FImpl(std::make_unique<TImpl>()) {
    FImpl->Port = static_cast<uint16_t>(201 + line);
    FImpl->Master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128] = {};
    // The order matters: the slave can be opened only after grantpt and unlockpt. If a step fails,
    // the variable stays unset, and the destructor still closes a master that was opened.
    if (FImpl->Master < 0 || grantpt(FImpl->Master) != 0 || unlockpt(FImpl->Master) != 0 ||
        ptsname_r(FImpl->Master, name, sizeof name) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return;
    }
    setenv(FImpl->Variable().c_str(), name, 1);
}

TPrinterEnd::~TPrinterEnd() {
    unsetenv(FImpl->Variable().c_str());
    if (FImpl->Master >= 0)
        close(FImpl->Master);
}

uint16_t TPrinterEnd::Port() const {
    return FImpl->Port;
}

void TPrinterEnd::Write(const std::vector<uint8_t>& bytes) const {
    ASSERT_EQ(write(FImpl->Master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

std::vector<uint8_t> TPrinterEnd::Read(size_t count, std::chrono::milliseconds within) const {
    using TClock = std::chrono::steady_clock;
    std::vector<uint8_t> got;
    const auto end = TClock::now() + within;
    while (got.size() < count && TClock::now() < end) {
        pollfd fd = {FImpl->Master, POLLIN, 0};
        // Each wait lasts at most 20 ms, so the deadline is checked often. A hang-up without data
        // does not end the loop.
        if (poll(&fd, 1, 20) <= 0 || !(fd.revents & POLLIN))
            continue;
        uint8_t chunk[4096];
        const ssize_t n = read(FImpl->Master, chunk, std::min(sizeof chunk, count - got.size()));
        if (n <= 0)
            break;
        got.insert(got.end(), chunk, chunk + n);
    }
    return got;
}

}  // namespace kestrane::test

/*
 * Answers the test's questions about the system with POSIX calls and Linux's /proc. For a device,
 * ProbeDevice yields an errno value, IsMissingError and IsRefusedError sort it, and RefusedAdvice
 * reads the same node again for its group. DescribeSerialPort finds its function in the serial
 * library once and keeps the pointer for later calls.
 */
#include "Platform.h"

#include <dlfcn.h>
#include <grp.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kestrane.h"

namespace kestrane::cli {

const char* const VirtualPrinterFile = "kestrane-vprinter";
const char* const SiteFileName = "(none)";
const char* const SiteFileAdvice = "";
const char* const ExampleDevice = "/dev/ttyUSB0";

uint32_t MonotonicTick() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The sum is made in 64 bits and then cut to 32, so the tick wraps after about 49.7 days;
    // unsigned differences stay right across the wrap. 5 s and 250000000 ns give 5250.
    return uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

void SleepMs(uint32_t ms) {
    // Split because tv_nsec must stay below one billion: 1500 ms becomes 1 s and 500000000 ns.
    const timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

void ServeOwnerThread() {
    KestraneDispatch();
}

void SetVariable(const std::string& name, const std::string& value) {
    setenv(name.c_str(), value.c_str(), 1);
}

void UnsetVariable(const std::string& name) {
    unsetenv(name.c_str());
}

std::string MakeTempFolder(const std::string& prefix) {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp writes the final name over the X characters in this
    // same string, so it must be writable.
    std::string folder =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + prefix + ".XXXXXX";
    return mkdtemp(folder.data()) != nullptr ? folder : std::string();
}

int RunSelfAgain(char** argv) {
    // By its own path, so that it keeps its name in the process list.
    char self[4096] = {};
    // readlink adds no terminating zero; the cleared buffer with one byte held back supplies it.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    execv(n > 0 ? self : "/proc/self/exe", argv);
    return -1;
}

std::string ProgramFolder() {
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, n > 0 ? size_t(n) : 0);
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string DefaultDevice(uint16_t port) {
    return "/dev/ttyS" + std::to_string(port - 1);
}

bool IsMissingError(int error) {
    return error == ENOENT || error == ENXIO || error == ENODEV;
}

bool IsRefusedError(int error) {
    return error == EACCES || error == EPERM;
}

int ProbeDevice(const std::string& device, std::string& note) {
    struct stat st {};
    int error = 0;
    // stat comes first, so an absent node is told from one this user may not read and write. On
    // success note keeps what the caller put there.
    if (stat(device.c_str(), &st) != 0)
        error = errno;
    else if (access(device.c_str(), R_OK | W_OK) != 0)
        error = errno;
    if (error != 0) {
        char text[160];
        std::snprintf(text, sizeof text, "system error %d (%s)", error, std::strerror(error));
        note = text;
    }
    return error;
}

std::string RefusedAdvice(const std::string& device) {
    std::string group;
    struct stat st {};
    if (stat(device.c_str(), &st) == 0) {
        const struct group* g = getgrgid(st.st_gid);
        group = g != nullptr ? g->gr_name : std::to_string(st.st_gid);
    }
    return "the device belongs to group " + group + ": add this user to it (usermod -aG " + group +
           " USER) and log in again";
}

int DescribeSerialPort(uint16_t port, std::string& text) {
    // The serial library the driver uses: libVastrel.so.0 beside libKestrane.so.0 (the driver
    // opened it already; this takes the same one).
    using TDescribePort = int32_t (*)(uint32_t, char*, uint32_t);
    // Initialised on the first call only; a failed lookup is kept as well, and every later call
    // then returns -1.
    static const TDescribePort Describe = [] {
        Dl_info info{};
        std::string path = "libVastrel.so.0";
        // The address of AddPrinter tells which file the driver was loaded from:
        // /opt/k/libKestrane.so.0 leads to /opt/k/libVastrel.so.0. Without a folder in that name,
        // the loader's own search decides.
        if (dladdr(reinterpret_cast<void*>(&AddPrinter), &info) != 0 && info.dli_fname != nullptr) {
            const std::string driver = info.dli_fname;
            const size_t slash = driver.rfind('/');
            if (slash != std::string::npos)
                path = driver.substr(0, slash + 1) + path;
        }
        void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        return library == nullptr ? nullptr
                                  : reinterpret_cast<TDescribePort>(dlsym(library, "DescribePort"));
    }();
    if (Describe == nullptr)
        return -1;
    char buffer[512] = {};
    const int32_t result = Describe(port, buffer, sizeof buffer);
    text = buffer;
    return result;
}

}  // namespace kestrane::cli

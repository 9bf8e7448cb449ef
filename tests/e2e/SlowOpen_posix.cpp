// The program exports open() (see e2e.cmake), so the serial library's calls land here first.
// No fortified inline open from the headers: it would clash with this definition.
#undef _FORTIFY_SOURCE
#include "SlowOpen.h"

#include <dlfcn.h>
#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

std::mutex GLock;
std::string GPath;
int GHoldMs = 0;
std::atomic<bool> GEntered{false};

using TOpen = int (*)(const char*, int, ...);

}  // namespace

namespace kestrane::e2e {

void SlowOpenArm(int port, int ms) {
    const char* path = std::getenv(("VASTREL_COM" + std::to_string(port)).c_str());
    std::lock_guard<std::mutex> lock(GLock);
    GPath = path != nullptr ? path : "";
    GHoldMs = ms;
    GEntered = false;
}

bool SlowOpenEntered() {
    return GEntered.load();
}

}  // namespace kestrane::e2e

extern "C" int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    int holdMs = 0;
    {
        std::lock_guard<std::mutex> lock(GLock);
        if (!GPath.empty() && GPath == path) {
            holdMs = GHoldMs;
            GPath.clear();
        }
    }
    if (holdMs > 0) {
        GEntered = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
    }
    static const auto Next = reinterpret_cast<TOpen>(dlsym(RTLD_NEXT, "open"));
    return Next(path, flags, mode);
}

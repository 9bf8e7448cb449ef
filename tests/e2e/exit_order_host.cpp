// A host that ends the process with a printer still added, after it has taken the serial
// library in first its own way. Built linked to neither library (it loads the driver as a host
// does; with "first" it loads the serial library itself before, globally on Linux) and, on
// Linux, linked to both in either order (both then come in with the program). Usage:
//   exit_order_host [first] LEAD_MS
// adds printer 1, gives it a job, serves the library for LEAD_MS and calls exit(0).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Host.h"

#ifdef _WIN32
#include "WindowsApi_win32.h"
#else
#include <dlfcn.h>
#endif

#ifdef KESTRANE_EXIT_LINKED
#include "Vastrel.h"
#endif

namespace {

bool LoadSerialLibraryFirst() {
#ifdef _WIN32
    return LoadLibraryA("Vastrel.dll") != nullptr;
#else
    return dlopen(KESTRANE_SERIAL_LIBRARY, RTLD_NOW | RTLD_GLOBAL) != nullptr;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    const bool first = argc > 2 && std::strcmp(argv[1], "first") == 0;
    const int lead = argc > 1 ? std::atoi(argv[argc - 1]) : 0;
    if (first && !LoadSerialLibraryFirst())
        return 4;
#ifdef KESTRANE_EXIT_LINKED
    // A call of the host's own, as a customer display on another port would make.
    char name[64] = {};
    if (DescribePort(7, name, sizeof name) == 0)
        return 5;
#endif
    static kestrane::e2e::THost GHost;  // never destroyed before exit: the library stays loaded
    if (!GHost.Load() || GHost.Add(1) != -1)
        return 3;
    GHost.Begin(1, 0, 1, 1, 0);
    GHost.Line("exit with a printer added");
    GHost.Feed(200);
    GHost.Commit();
    GHost.Pump(lead);
    std::exit(0);
}

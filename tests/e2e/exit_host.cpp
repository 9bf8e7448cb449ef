// A host that exits with the library loaded and its workers busy: it adds printers 1 and 2,
// gives each a long job, serves the library for the milliseconds given, and calls exit().
#include <cstdint>
#include <cstdlib>

#include "Host.h"

int main(int argc, char** argv) {
    const int lead = argc > 1 ? std::atoi(argv[1]) : 0;
    static kestrane::e2e::THost GHost;  // never destroyed before exit: the library stays loaded
    if (!GHost.Load() || GHost.Add(1) != -1 || GHost.Add(2) != -1)
        return 3;
    for (uint16_t n : {1, 2}) {
        GHost.Begin(n, 0, 1, 1, 0);
        GHost.Feed(6000);
        GHost.Commit();
    }
    GHost.Pump(lead);
    std::exit(0);
}

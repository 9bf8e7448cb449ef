// kestrane-wakebench: only the wake-up measurement, for the Windows build under Wine (where
// the rest of kestrane-bench does not run). Prints its table; never fails on a figure.
//
//   kestrane-wakebench [TICKETS]     default 10 per printer
#include <cstdio>
#include <cstdlib>

#include "WakeBench.h"

int main(int argc, char** argv) {
    const int tickets = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 10;
    kestrane::bench::TTable table;
    kestrane::bench::RunWakeBenchmark(table, tickets);
    std::printf("\nkestrane-wakebench (%s)\n\n",
#if defined(_WIN32)
                "Windows build"
#else
                "native build"
#endif
    );
    table.Print();
    return 0;
}

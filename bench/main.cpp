// kestrane-bench: measures the driver against what a kitchen printer allows and prints one
// table. It reports; it never fails on a figure.
//
//   kestrane-bench           the full run (a few minutes: 100 tickets at 9600 baud, 60 s idle)
//   kestrane-bench --short   the same measurements, scaled down to seconds, to prove they run
//   kestrane-bench --idle S  only the idle host, for S seconds (to attach a profiler to it)
//   kestrane-bench --timings only the waits a host sees (AddPrinter on a silent printer, an
//                            idle printer's start, a silent printer's jobs to its backup)
//   kestrane-bench --answers [CASE]  which answer confirms a ticket and the waits around it
//                            (late, powercycle, longnet, stopread, stopread-now,
//                            stopread-small, silent, trickle, trickle-net, escv)
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "CoreBench.h"
#include "HostBench.h"
#include "Table.h"
#include "WakeBench.h"

using namespace kestrane::bench;

namespace {

// 255 printers cost the host two descriptors each (port and wake-up) and the test rig a few
// more per virtual printer; take whatever the hard limit allows.
void RaiseDescriptorLimit() {
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
        r.rlim_cur = r.rlim_max;
        setrlimit(RLIMIT_NOFILE, &r);
    }
}

std::string CpuModel() {
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("model name", 0) == 0)
            return line.substr(line.find(':') + 2);
    return "unknown";
}

int PtyMax() {
    std::ifstream in("/proc/sys/kernel/pty/max");
    int n = 0;
    in >> n;
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    RaiseDescriptorLimit();
    if (argc == 5 && std::strcmp(argv[1], "--idle-host") == 0)
        return IdleHostMain(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    const bool quick = argc > 1 && std::strcmp(argv[1], "--short") == 0;
    // --idle SECONDS: only the idle host, for a profiler to attach to.
    const int idleOnly = argc > 2 && std::strcmp(argv[1], "--idle") == 0 ? std::atoi(argv[2]) : 0;

    const int printers = 255;
    if (PtyMax() > 0 && PtyMax() < printers + 16)
        std::fprintf(stderr, "kestrane-bench: only %d pseudo-terminals allowed\n", PtyMax());
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);

    TTable table;
    // --timings: only the waits a host sees (minutes, set by the library's time-outs).
    if (argc > 1 && std::strcmp(argv[1], "--timings") == 0) {
        RunHostTimings(table, 10);
        table.Print();
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--answers") == 0) {
        RunAnswerTimings(table, argc > 2 ? argv[2] : "");
        table.Print();
        return 0;
    }
    if (idleOnly > 0) {
        RunIdleBenchmark(table, "/proc/self/exe", printers, idleOnly, 10000);
        table.Print();
        return 0;
    }
    std::fprintf(stderr, "kestrane-bench: encoder and job list\n");
    RunCoreBenchmarks(table, quick);
    std::fprintf(stderr, "kestrane-bench: owner-thread hold\n");
    RunHoldBenchmark(table, quick ? 100 : 1000);
    std::fprintf(stderr, "kestrane-bench: line utilisation\n");
    RunLineBenchmark(table, quick ? 3 : 100);
    std::fprintf(stderr, "kestrane-bench: wake-up on commit\n");
    RunWakeBenchmark(table, quick ? 3 : 10);
    std::fprintf(stderr, "kestrane-bench: idle printers, AddPrinter, memory\n");
    RunIdleBenchmark(table, "/proc/self/exe", printers, quick ? 3 : 60, 10000);
    if (!quick) {
        std::fprintf(stderr, "kestrane-bench: host timings (minutes: the library's time-outs)\n");
        RunHostTimings(table, 10);
    }

    std::printf("\nkestrane-bench (%s) on %ld x %s, fd limit %llu\n\n",
                quick ? "short run" : "full run", sysconf(_SC_NPROCESSORS_ONLN), CpuModel().c_str(),
                static_cast<unsigned long long>(files.rlim_cur));
    table.Print();
    return 0;
}

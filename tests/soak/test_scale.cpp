// Scale: many printers on as many pseudo-terminals, a long queue committed before any worker
// is served, then everything printed and accounted for (Ledger.h).
//
//   KESTRANE_SCALE_PRINTERS=N   printers on COM1..COMN (default 16, at most 255)
//   KESTRANE_SCALE_JOBS=J       jobs queued up front (default 800)
//   KESTRANE_SCALE_SECONDS=S    bound for printing them all (default 240)
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>

#include "Host.h"
#include "Ledger.h"
#include "ProcessCounts.h"
#include "Rig.h"

using namespace kestrane::e2e;
using namespace kestrane::e2e::soak;
using Clock = std::chrono::steady_clock;

namespace {

// Runs one load test from start to ledger check. The test starts the rig's printers, registers
// each with the host, and commits jobs spread evenly over them while noting each in a ledger.
// Pumping the host then lets the callback feed events into that same ledger until each job counts
// as done or the time is up. After unloading, the ledger is checked against what the printers
// printed.
uint64_t EnvNumber(const char* name, uint64_t fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::strtoull(v, nullptr, 0) : fallback;
}

// The callback is a plain function pointer and can capture nothing, so it reaches the test's
// ledger through this. It must be set before the callback is registered and stay valid until the
// host is unloaded.
Ledger* GLedger = nullptr;
int32_t KESTRANE_CALL Record(int32_t, int32_t value, const char* name) {
    GLedger->Event(name, value);
    return 0;
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

}  // namespace

TEST(Scale, ManyPrintersAndALongQueueAllPrinted) {
    // Base 0 parsing takes 0x10 as 16 and 010 as 8; text without a number gives 0, which the lower
    // bound below rejects.
    const int printers = int(EnvNumber("KESTRANE_SCALE_PRINTERS", 16));
    const int jobs = int(EnvNumber("KESTRANE_SCALE_JOBS", 800));
    const int bound = int(EnvNumber("KESTRANE_SCALE_SECONDS", 240));
    ASSERT_GE(printers, 1);
    ASSERT_LE(printers, 255);
    // Each printer costs the test a few descriptors (its pipes, the driver's port).
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    // A process may raise its soft limit as far as the hard one without privileges.
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    Ledger ledger;
    GLedger = &ledger;
    TRig rig;
    const auto t0 = Clock::now();
    for (int n = 1; n <= printers; ++n)
        ASSERT_TRUE(rig.Start(n)) << n;
    THost host;
    ASSERT_TRUE(host.Load());
    host.Callback(1, &Record);
    for (int n = 1; n <= printers; ++n)
        ASSERT_EQ(host.Add(uint16_t(n)), -1) << n;
    const auto t1 = Clock::now();
    for (int i = 0; i < jobs; ++i) {
        Job job;
        job.Id = i + 1;
        job.Type = uint16_t(1 + i % 8);
        job.Printer = uint16_t(1 + i % printers);
        // The next printer round the ring: with 16 printers, i = 15 gives printer 16 and backup 1.
        // With a single printer both come out as 1, so the backup becomes 0.
        job.Backup = uint16_t(1 + (i + 1) % printers);
        if (job.Backup == job.Printer)
            job.Backup = 0;
        job.Empty = false;
        ASSERT_EQ(ComposeAndCommit(host, job), -1) << job.Id;
        ledger.Add(job);
    }
    const auto t2 = Clock::now();
    size_t done = 0;
    const bool all = host.PumpUntil(
        [&] {
            // The predicate can run many times, so the count starts afresh; a job reported done
            // twice still adds one.
            done = 0;
            for (auto& [id, job] : ledger.Jobs())
                done += job.Done > 0;
            return done == size_t(jobs);
        },
        bound * 1000);
    const auto t3 = Clock::now();
    // Taken before unloading, while the library is still loaded.
    const size_t threads = ThreadCount();
    host.Unload();
    std::map<int, std::vector<std::string>> transcripts;
    for (int n = 1; n <= printers; ++n)
        transcripts[n] = rig.Transcript(n);
    const std::vector<std::string> bad = ledger.Check(transcripts);
    const Figures& f = ledger.Result();
    std::cout << "scale: " << printers << " printers started and added in " << Seconds(t1 - t0)
              << " s; " << jobs << " jobs committed in " << Seconds(t2 - t1) << " s, printed in "
              << Seconds(t3 - t2) << " s; threads while printing " << threads << "\n"
              << "scale: jobs committed " << f.Committed << ", printed " << f.Printed << ", lost "
              << f.Lost << "; copies on paper " << f.Copies << " (confirmed " << f.Confirmed
              << ")\n";
    // Does not stop the test, so the ledger's findings below are reported after a timeout too.
    EXPECT_TRUE(all) << done << " of " << jobs << " printed within " << bound << " s";
    for (size_t i = 0; i < bad.size() && i < 30; ++i)
        ADD_FAILURE() << bad[i];
    GLedger = nullptr;
}

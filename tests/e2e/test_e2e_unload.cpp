// Unloading the library while its workers are in every state: pausing, blocked in a serial
// call on a silent or slow printer, waiting for an owner-thread step that will never be
// served. Nothing may hang, crash, or go on running library code, over and over.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

#include "Host.h"
#include "ProcessCounts.h"
#include "Rig.h"
#include "SlowOpen.h"

using namespace kestrane::e2e;
using namespace std::chrono_literals;

namespace {

// How long the host lets the workers run before it unloads, cycle by cycle.
const int Lead[] = {0, 40, 300, 2700, 10, 1200};
// KESTRANE_UNLOAD_CYCLES=N for a longer run (scripts/soak.sh makes 100).
int Cycles() {
    const char* v = std::getenv("KESTRANE_UNLOAD_CYCLES");
    return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : 20;
}

// Loads the library for a cycle; in the first, what a bare load and unload leave is taken as
// the baseline first.
::testing::AssertionResult LoadCycle(THost& host, int cycle, size_t& threads, size_t& handles) {
    if (!host.Load())
        return ::testing::AssertionFailure() << "the library did not load";
    if (cycle == 0) {
        host.Unload();
        threads = SteadyThreadCount();
        handles = HandleCount();
        if (!host.Load())
            return ::testing::AssertionFailure() << "the library did not load again";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(Unload, WithWorkersInFlightOverAndOver) {
    TRig rig;
    ASSERT_TRUE(rig.Start(1));
    ASSERT_TRUE(rig.Start(2, {"state paperout"}));
    ASSERT_TRUE(rig.Start(3));
    ASSERT_TRUE(rig.Start(4, {"pace on"}));
    rig.Missing(5);
    size_t threads = 0, handles = 0;
    const int cycles = Cycles();
    for (int cycle = 0; cycle < cycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        {
            THost host;
            ASSERT_TRUE(LoadCycle(host, cycle, threads, handles));
            // Printer 3 answers at first and then falls silent, so that its next poll blocks in
            // a read. Printer 4 drops what the last cycle left on its slow line.
            ASSERT_TRUE(rig.Command(3, "silent off"));
            ASSERT_TRUE(rig.Command(4, "hangup"));
            for (uint16_t n : {1, 2, 3, 4})
                EXPECT_EQ(host.Add(n), -1) << n;
            EXPECT_EQ(host.Add(5), 0);  // an offline worker that ends by itself
            ASSERT_TRUE(rig.Command(3, "silent on"));
            for (int id = 0; id < 4; ++id) {
                for (uint16_t n : {1, 4}) {
                    ASSERT_EQ(host.Begin(n, 0, id, 1, 0), -1);
                    ASSERT_EQ(host.Line("kitchen"), -1);
                    ASSERT_EQ(host.Feed(n == 4 ? 6000 : 1), -1);  // printer 4: a long send
                    ASSERT_EQ(host.Commit(), -1);
                }
            }
            host.Pump(Lead[cycle % std::size(Lead)]);
            const auto start = std::chrono::steady_clock::now();
            host.Unload();  // no more pumping: workers may be waiting for the owner thread
            // Well inside the bound of the wait for the workers: none had to be given up on.
            EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        }
        EXPECT_FALSE(THost::LibraryMapped());
    }
    // Nothing of the library is left running or open.
    EXPECT_EQ(ThreadCountDownTo(threads), threads);
    EXPECT_EQ(HandleCount(), handles);
    std::cout << "unload: " << cycles << " load/unload cycles; threads " << ThreadCount()
              << " (baseline " << threads << "), descriptors " << HandleCount() << " (baseline "
              << handles << ")\n";
}

// KESTRANE_UNLOAD_OPEN_CYCLES=N for a longer run; each cycle waits out a 10 s reconnect pause.
int OpenCycles() {
    const char* v = std::getenv("KESTRANE_UNLOAD_OPEN_CYCLES");
    return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : 2;
}

// The unload comes while a worker reconnects: inside its device open, or just after it, to a
// printer that then says nothing. The open cannot be cut short, so the worker closes the
// port itself once it returns; none may stay behind in a status read.
TEST(Unload, WhileAWorkerOpensItsPort) {
    TRig rig;
    ASSERT_TRUE(rig.Start(6));
    const int holds[] = {1000, 50, 400};
    size_t threads = 0, handles = 0;
    const int cycles = OpenCycles();
    for (int cycle = 0; cycle < cycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        {
            THost host;
            ASSERT_TRUE(LoadCycle(host, cycle, threads, handles));
            ASSERT_TRUE(rig.Command(6, "silent off"));
            ASSERT_EQ(host.Add(6), -1);
            const int hold = holds[cycle % std::size(holds)];
            SlowOpenArm(6, hold);
            // The line drops (offline at the next poll), and the printer on the new line is
            // silent: a worker that went on after its open would wait in a read.
            ASSERT_TRUE(rig.Command(6, "hangup"));
            ASSERT_TRUE(rig.Command(6, "silent on"));
            ASSERT_TRUE(host.PumpUntil([] { return SlowOpenEntered(); }, 20000));
            const auto start = std::chrono::steady_clock::now();
            host.Unload();
            const auto took = std::chrono::steady_clock::now() - start;
            // The open's own hold, then at once: the wait for the workers was not given up.
            EXPECT_LT(took, std::chrono::milliseconds(hold) + 1500ms);
            std::cout << "unload during an open held " << hold << " ms took "
                      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                      << " ms\n";
        }
        EXPECT_FALSE(THost::LibraryMapped());
    }
    EXPECT_EQ(ThreadCountDownTo(threads), threads);
    EXPECT_EQ(HandleCount(), handles);
}

#if !defined(_WIN32)
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// A host that exits with the library loaded and its workers busy (static destructors run
// before the library's own unload there): exit must neither hang nor crash.
TEST(Unload, ProcessExitWithWorkersBusy) {
    TRig rig;
    ASSERT_TRUE(rig.Start(1));
    ASSERT_TRUE(rig.Start(2, {"pace on"}));
    for (const char* lead : {"0", "200", "2700"}) {
        char* argv[] = {const_cast<char*>(KESTRANE_EXIT_HOST), const_cast<char*>(lead), nullptr};
        pid_t child = -1;
        ASSERT_EQ(posix_spawn(&child, KESTRANE_EXIT_HOST, nullptr, nullptr, argv, environ), 0);
        int status = -1;
        const auto start = std::chrono::steady_clock::now();
        while (waitpid(child, &status, WNOHANG) == 0 &&
               std::chrono::steady_clock::now() - start < 10s)
            usleep(10000);
        if (std::chrono::steady_clock::now() - start >= 10s) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        EXPECT_TRUE(WIFEXITED(status)) << "lead " << lead;
        EXPECT_EQ(WEXITSTATUS(status), 0) << "lead " << lead;
        ASSERT_TRUE(rig.Command(2, "hangup"));
    }
}
#endif

// The field trace on the real library, loaded as a host loads it: switched on by the
// environment, it records one printed and one given-back job, a port that does not open and
// the unload, holds no ticket text unless asked to, and does not keep the library loaded.
// Switched off it creates nothing. The same suite runs on the Windows build under Wine.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Fixture.h"
#include "ProcessCounts.h"

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using namespace kestrane::e2e;
using namespace std::chrono_literals;

namespace {

int ProcessId() {
#ifdef _WIN32
    return _getpid();
#else
    return ::getpid();
#endif
}

// What a host must never see in a trace unless it asked for ticket text.
const std::string Secret = "GUEST-SECRET 8848";
const std::string Gb2312Dish = "\xB9\xAC\xB1\xA3\xBC\xA6\xB6\xA1";  // 宫保鸡丁
const std::string Utf8Dish = "\u5BAB\u4FDD\u9E21\u4E01";

// The device the trace names for a COM number: the system's name on Windows, the link the rig
// published on Linux.
std::string DeviceOf(int port) {
#ifdef _WIN32
    return "\\\\.\\COM" + std::to_string(port);
#else
    const char* link = std::getenv(("VASTREL_COM" + std::to_string(port)).c_str());
    return link != nullptr ? link : "/dev/ttyS" + std::to_string(port - 1);
#endif
}

fs::path FreshDir(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() /
                         ("kestrane-e2e-trace-" + name + "-" + std::to_string(ProcessId()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The environment the library reads at load, for one load.
struct TraceEnvironment {
    TraceEnvironment(const fs::path& file, bool text) {
        if (!file.empty())
            SetVariable("KESTRANE_TRACE", file.string());
        if (text)
            SetVariable("KESTRANE_TRACE_TEXT", "1");
    }
    ~TraceEnvironment() {
        ClearVariable("KESTRANE_TRACE");
        ClearVariable("KESTRANE_TRACE_TEXT");
    }
};

void ComposeTicket(THost& host, int32_t id) {
    ASSERT_EQ(host.Begin(1, 0, id, 2, 0), -1);
    ASSERT_EQ(host.Line(Secret), -1);
    ASSERT_EQ(host.Line(Gb2312Dish, 1), -1);
    ASSERT_EQ(host.Cut(), -1);
    ASSERT_EQ(host.Commit(), -1);
}

// One printed job, then one the printer runs out of paper on, and a port that is missing.
void PrintedAndFailed(THost& host, TRig& rig) {
    ASSERT_EQ(host.Add(1), -1);
    EXPECT_EQ(host.Add(5), 0);
    ComposeTicket(host, 1);
    ASSERT_TRUE(host.WaitFor("ue_donetckjob", 1, 10000));
    // Paper runs out in the middle of the next job: its status answer is paper out.
    ASSERT_TRUE(rig.Command(1, "paperout-after 3"));
    ComposeTicket(host, 2);
    ASSERT_TRUE(host.WaitFor("ue_canceljob", 1, 10000));
    EXPECT_EQ(host.Status(1), 4);
}

void ExpectInOrder(const std::string& trace, const std::vector<std::string>& parts) {
    size_t at = 0;
    for (const auto& part : parts) {
        const size_t found = trace.find(part, at);
        ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << part << "\n"
                                            << trace;
        at = found + part.size();
    }
}

}  // namespace

TEST(E2eTrace, RecordsAPrintedAndAFailedJobWithoutTicketText) {
    const fs::path dir = FreshDir("on");
    const fs::path file = dir / "kitchen.trace";
    TRig rig;
    ASSERT_TRUE(rig.Start(1));
    rig.Missing(5);
    {
        THost host;
        {
            TraceEnvironment env(file, false);
            ASSERT_TRUE(host.Load());
        }
        PrintedAndFailed(host, rig);
        host.Unload();
    }
    EXPECT_FALSE(THost::LibraryMapped());
    const std::string trace = ReadFile(file);
    ExpectInOrder(trace, {
                             "[main] trace on: Kestrane ",
                             "ticket text off",
                             "[main] InitCallbackEx(",
                             "[main] COM1 = " + DeviceOf(1) + "\n",
                             "[main] COM1 opened",
                             "[main] COM1 status 99 -> 0 (offline / no answer -> ready)\n",
                             "[main] event ue_statuschanged 1",
                             "[main] AddPrinter(1) -> -1",
                             "[main] COM5 = " + DeviceOf(5) + "\n",
                             "[main] COM5 open failed: OpenPort -> -1, system error 2 (",
                             "[main] AddPrinter(5) -> 0",
                             "[main] BeginJob(printer 1, backup 0, job 1, type 2, hours 0) -> -1",
                             "PrintLineLn(len 17, mode 16, red 0) -> -1\n",
                             "PrintLineLn(len 8, mode 16, red 1) -> -1\n",
                             "NewPage() -> -1",
                             "CommitJob() -> -1 (job 1 type 2 for printer 1, backup 0, ",
                             "[main] COM1 takes job 1 type 2 (printer 1, backup 0, ",
                             "[main] event ue_getjob 1",
                             "[main] COM1 finished job 1 type 2",
                             "[main] event ue_donetckjob 1",
                             "[main] event ue_statuschanged 1",
                             "CommitJob() -> -1 (job 2 type 2 for printer 1, backup 0, ",
                             "[main] COM1 takes job 2 type 2",
                             "] COM1 status 0 -> 4 (ready -> paper out)\n",
                             "[main] event ue_statuschanged 1",
                             "[main] COM1 gives back job 2 type 2: printer not ready after "
                             "sending, status 4 (paper out)\n",
                             "[main] event ue_canceljob 1",
                             "[main] TransmitPrinterStatus(1) -> 4 (paper out)\n",
                             "[main] library unload",
                         });
    // The unload's own line and the worker's last one come from two threads, in either order.
    const size_t unload = trace.find("[main] library unload");
    EXPECT_NE(trace.find("[main] unload stops the COM1 worker", unload), std::string::npos);
    EXPECT_NE(trace.find("] COM1 worker ends", unload), std::string::npos);
    // The open port is closed, by the unload under its worker or by the worker as it ends; the
    // port that never opened is not named.
    EXPECT_TRUE(trace.find("[main] unload closes COM1: ClosePort -> 1", unload) !=
                    std::string::npos ||
                trace.find("] COM1 closed: ClosePort -> 1", unload) != std::string::npos)
        << trace;
    EXPECT_EQ(trace.find("closes COM5"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("COM5 closed"), std::string::npos) << trace;
    EXPECT_TRUE(trace.ends_with("[main] trace off\n")) << trace;
    EXPECT_EQ(trace.find("GUEST"), std::string::npos);
    EXPECT_EQ(trace.find("8848"), std::string::npos);
    EXPECT_EQ(trace.find(Gb2312Dish), std::string::npos);
    EXPECT_EQ(trace.find("\"\n"), std::string::npos);  // no quoted text at all
    fs::remove_all(dir);
}

TEST(E2eTrace, TicketTextWhenAskedFor) {
    const fs::path dir = FreshDir("text");
    const fs::path file = dir / "kitchen.trace";
    TRig rig;
    ASSERT_TRUE(rig.Start(1));
    {
        THost host;
        {
            TraceEnvironment env(file, true);
            ASSERT_TRUE(host.Load());
        }
        ASSERT_EQ(host.Add(1), -1);
        ComposeTicket(host, 1);
        ASSERT_TRUE(host.WaitFor("ue_donetckjob", 1, 10000));
        host.Unload();
    }
    EXPECT_FALSE(THost::LibraryMapped());
    const std::string trace = ReadFile(file);
    ExpectInOrder(trace, {
                             "ticket text on",
                             "PrintLineLn(len 17, mode 16, red 0) -> -1 \"" + Secret + "\"\n",
                             "PrintLineLn(len 8, mode 16, red 1) -> -1 \"" + Utf8Dish + "\"\n",
                             "[main] COM1 finished job 1 type 2",
                             "[main] trace off\n",
                         });
    EXPECT_EQ(trace.find(Gb2312Dish), std::string::npos);  // UTF-8 only, never the raw bytes
    fs::remove_all(dir);
}

TEST(E2eTrace, OffCreatesNoFile) {
    const fs::path dir = FreshDir("off");
    TRig rig;
    ASSERT_TRUE(rig.Start(1));
    // Only the second setting: without a file named nothing is switched on.
    SetVariable("KESTRANE_TRACE_TEXT", "1");
    SetVariable("KESTRANE_TRACE_MAX", "4096");
    {
        THost host;
        ASSERT_TRUE(host.Load());
        ClearVariable("KESTRANE_TRACE_TEXT");
        ClearVariable("KESTRANE_TRACE_MAX");
        const fs::path cwd = fs::current_path();
        fs::current_path(dir);  // where a relative file would land
        ASSERT_EQ(host.Add(1), -1);
        ComposeTicket(host, 1);
        ASSERT_TRUE(host.WaitFor("ue_donetckjob", 1, 10000));
        host.Unload();
        fs::current_path(cwd);
    }
    EXPECT_FALSE(THost::LibraryMapped());
    EXPECT_TRUE(fs::is_empty(dir));
    fs::remove_all(dir);
}

TEST(E2eTrace, UnloadWithTheTraceOnLeavesNothingRunning) {
    const fs::path dir = FreshDir("cycles");
    const fs::path file = dir / "kitchen.trace";
    TRig rig;
    ASSERT_TRUE(rig.Start(1));
    size_t baseline = 0;
    for (int cycle = 0; cycle < 5; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        {
            THost host;
            {
                TraceEnvironment env(file, false);
                ASSERT_TRUE(host.Load());
            }
            if (cycle == 0) {
                host.Unload();
                baseline = SteadyThreadCount();
                TraceEnvironment env(file, false);
                ASSERT_TRUE(host.Load());
            }
            ASSERT_EQ(host.Add(1), -1);
            ComposeTicket(host, cycle + 1);
            host.Pump(cycle * 150);
            host.Unload();
        }
        EXPECT_FALSE(THost::LibraryMapped());
        EXPECT_EQ(ThreadCountDownTo(baseline), baseline);
    }
    // Five loads appended to one file, each closed properly.
    const std::string trace = ReadFile(file);
    size_t closes = 0;
    for (size_t at = 0; (at = trace.find("trace off\n", at)) != std::string::npos; ++at)
        ++closes;
    EXPECT_EQ(closes, 6u);
    fs::remove_all(dir);
}

// The trace's own thread ends as the library unloads: once the unload has waited for it, it
// must run no more of the library's code, which is unmapped straight after. Many short loads
// give a thread that lingered in our code the chance to fault in the unmapped library.
TEST(E2eTrace, ManyShortLoadsWithTheTraceOn) {
    const fs::path dir = FreshDir("short");
    const fs::path file = dir / "kitchen.trace";
    constexpr int Loads = 300;
    for (int load = 0; load < Loads; ++load) {
        THost host;
        {
            TraceEnvironment env(file, false);
            ASSERT_TRUE(host.Load()) << "load " << load;
        }
        host.Unload();
        ASSERT_FALSE(THost::LibraryMapped()) << "load " << load;
    }
    const std::string trace = ReadFile(file);
    size_t closes = 0;
    for (size_t at = 0; (at = trace.find("[main] trace off\n", at)) != std::string::npos; ++at)
        ++closes;
    EXPECT_EQ(closes, size_t(Loads));
    fs::remove_all(dir);
}

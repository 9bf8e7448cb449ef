// Process exit with a printer still added, whatever the host took in first: the serial library
// before the driver or not at all, by dlopen, by LD_PRELOAD or linked in either order, with a
// printer that answers and one that has gone silent (its worker waits in a status read). Each
// host must end with its own status within 3 s: the two libraries' finalisers run in whatever
// order the system picks, and neither may use what the other has already freed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "Rig.h"

#ifdef _WIN32
#include "WindowsApi_win32.h"
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
extern char** environ;
#endif

using namespace kestrane::e2e;
using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

namespace {

constexpr auto ExitBound = 3s;
// Past it the host is taken for hung and killed.
constexpr auto GiveUp = 15s;

struct TLoadOrder {
    const char* Name;
    const char* Program;
    std::vector<std::string> Args;
    bool Preload;  // the serial library in LD_PRELOAD
};

struct TOutcome {
    bool Exited = false;  // by itself, with a status
    int Status = -1;
    int64_t Ms = 0;
};

#ifdef _WIN32
TOutcome RunHost(const TLoadOrder& order, const std::string& lead) {
    std::string line = std::string("\"") + order.Program + "\"";
    for (const std::string& arg : order.Args)
        line += " " + arg;
    line += " " + lead;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    TOutcome out;
    const auto start = TClock::now();
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi))
        return out;
    const DWORD waited = WaitForSingleObject(
        pi.hProcess, static_cast<DWORD>(std::chrono::milliseconds(GiveUp).count()));
    out.Ms = std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start).count();
    DWORD code = 0;
    if (waited == WAIT_OBJECT_0 && GetExitCodeProcess(pi.hProcess, &code)) {
        out.Exited = true;
        out.Status = static_cast<int>(code);
    } else {
        TerminateProcess(pi.hProcess, 9);
        WaitForSingleObject(pi.hProcess, INFINITE);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return out;
}

const std::vector<TLoadOrder> Orders = {
    {"driver alone", "exit_order_host.exe", {}, false},
    {"serial library loaded first", "exit_order_host.exe", {"first"}, false},
    {"serial library imported by the host", "exit_order_host_linked.exe", {}, false},
};
#else
TOutcome RunHost(const TLoadOrder& order, const std::string& lead) {
    std::vector<std::string> args = {order.Program};
    args.insert(args.end(), order.Args.begin(), order.Args.end());
    args.push_back(lead);
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (order.Preload &&
            (entry.starts_with("LD_PRELOAD=") || entry.starts_with("ASAN_OPTIONS=")))
            continue;
        env.push_back(entry);
    }
    if (order.Preload) {
        env.push_back(std::string("LD_PRELOAD=") + KESTRANE_SERIAL_LIBRARY);
        // A sanitizer runtime wants to come first among the preloads; ours is not instrumented
        // against it in a way that matters here.
        const char* asan = std::getenv("ASAN_OPTIONS");
        env.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
                      (asan != nullptr && *asan != '\0' ? ":" : "") + "verify_asan_link_order=0");
    }
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    TOutcome out;
    pid_t child = -1;
    const auto start = TClock::now();
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        return out;
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(child, &status, WNOHANG)) == 0 && TClock::now() - start < GiveUp)
        usleep(5000);
    out.Ms = std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start).count();
    if (done == child && WIFEXITED(status)) {
        out.Exited = true;
        out.Status = WEXITSTATUS(status);
    } else if (done == child) {
        out.Status = 128 + WTERMSIG(status);  // a crash
    } else {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    return out;
}

const std::vector<TLoadOrder> Orders = {
    {"driver alone", KESTRANE_EXIT_ORDER_HOST, {}, false},
    {"serial library dlopened globally first", KESTRANE_EXIT_ORDER_HOST, {"first"}, false},
    {"serial library preloaded", KESTRANE_EXIT_ORDER_HOST, {}, true},
    {"linked -lVastrel -lKestrane", KESTRANE_EXIT_ORDER_HOST_VK, {}, false},
    {"linked -lKestrane -lVastrel", KESTRANE_EXIT_ORDER_HOST_KV, {}, false},
};
#endif

struct TPrinterState {
    const char* Name;
    int LeadMs;       // how long the host serves the library before it calls exit()
    int SilenceAtMs;  // when the printer stops answering (-1: never), counted from the start
};

// A printer must answer while AddPrinter asks for its status; the silent one falls silent
// later, so that its worker waits in a status read when the host exits.
const TPrinterState States[] = {
    {"ready printer", 300, -1},
    {"ready printer, exit at once", 0, -1},
    {"silent printer", 1500, 700},
};

}  // namespace

TEST(ExitOrder, EveryLoadOrderExitsWithinThreeSeconds) {
    TRig rig;
    ASSERT_TRUE(rig.Start(1));
    for (const TPrinterState& state : States) {
        for (const TLoadOrder& order : Orders) {
            SCOPED_TRACE(std::string(order.Name) + ", " + state.Name);
            ASSERT_TRUE(rig.Command(1, "silent off"));
            std::thread silencer;
            if (state.SilenceAtMs >= 0)
                silencer = std::thread([&rig, &state] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(state.SilenceAtMs));
                    rig.Command(1, "silent on");
                });
            const TOutcome out = RunHost(order, std::to_string(state.LeadMs));
            if (silencer.joinable())
                silencer.join();
            // From the host's exit() on: its start and lead do not count.
            const int64_t exitMs = out.Ms - state.LeadMs;
            std::printf("[ exit   ] %-40s %-28s status %3d, exit took %5lld ms\n", order.Name,
                        state.Name, out.Status, static_cast<long long>(exitMs));
            EXPECT_TRUE(out.Exited) << "hung or crashed (status " << out.Status << ")";
            EXPECT_EQ(out.Status, 0);
            EXPECT_LT(exitMs, std::chrono::milliseconds(ExitBound).count());
            // The next host finds the line as a fresh one.
            ASSERT_TRUE(rig.Command(1, "hangup"));
        }
    }
}

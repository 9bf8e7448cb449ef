/*
 * Measures the library as a host program sees it: how long each job holds the owner thread, how
 * full a 9600 baud line is kept, and what idle printers and a long queue cost in CPU and memory.
 * Each run starts virtual printers through TRig, loads the library through THost, and leaves its
 * figures as rows in a TTable. The hold and idle runs drive the library through TDispatcher, which
 * must be resolved after the host has loaded. The idle run starts this program again as separate
 * host processes; IdleHostMain prints keyword lines there and RunIdleBenchmark reads them in the
 * same order, so the two must change together.
 */
#include "HostBench.h"

#include <dirent.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Host.h"
#include "Rig.h"
#include "TicketText.h"

// POSIX leaves this declaration to the program. TChild hands it to posix_spawn so that a child
// host gets the same environment as this process.
extern char** environ;

namespace kestrane::bench {

namespace {

using TClock = std::chrono::steady_clock;
using e2e::THost;
using e2e::TRig;

double Seconds(TClock::duration d) {
    return std::chrono::duration<double>(d).count();
}

constexpr uint16_t TicketType = 2;  // done event "ue_donetckjob"

// A ticket of lineCount text lines (the first one red), two feeds and a cut.
bool QueueTicket(THost& host, uint16_t printer, int32_t id, size_t lineCount) {
    // Begin and Commit both answer -1 for success; any other value means the ticket is not queued.
    if (host.Begin(printer, 0, id, TicketType, 0) != -1)
        return false;
    for (size_t i = 0; i < lineCount; ++i)
        host.Line(std::string(TicketLines[i % TicketLineCount]), uint16_t(i == 0));
    host.Feed(2);
    host.Cut();
    return host.Commit() == -1;
}

// The owner thread's side: the library's descriptor and dispatch call, reached as a host
// reaches them.
struct TDispatcher {
    int Fd = -1;
    int32_t (*Dispatch)() = nullptr;

    // Needs a loaded host. False when an export is missing or the descriptor is negative; Wait and
    // ServeUntil may be used only after true.
    bool Resolve(THost& host) {
        auto dispatchFd = host.Export<int32_t()>("KestraneDispatchFd");
        Dispatch = host.Export<int32_t()>("KestraneDispatch");
        if (dispatchFd == nullptr || Dispatch == nullptr)
            return false;
        Fd = dispatchFd();
        return Fd >= 0;
    }
    // Waits up to ms for the descriptor; true when it was readable.
    bool Wait(int ms) const {
        pollfd p{Fd, POLLIN, 0};
        // A time-out (0) and an error such as an interrupted call (-1) both read as "not
        // readable"; callers loop and try again. The POLLIN test keeps a bare error or hang-up
        // flag from counting as work.
        return poll(&p, 1, ms) > 0 && (p.revents & POLLIN);
    }
    // Serves every step until the deadline, sleeping in poll in between.
    void ServeUntil(TClock::time_point end) const {
        for (auto now = TClock::now(); now < end; now = TClock::now()) {
            // Rounded up, because 0.4 ms left would otherwise become a time-out of 0 and the loop
            // would spin until the deadline, spoiling the CPU figures. The price is an overshoot
            // of under 1 ms.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - now).count();
            if (Wait(int(left)))
                Dispatch();
        }
    }
};

// The host callback of the hold measurement: records the events of one dispatch and the time
// spent inside itself.
struct TProbe {
    std::vector<std::pair<std::string, int32_t>> Events;
    double InCallback = 0;
};
// Global because the callback has no parameter through which to pass an object. RunHoldBenchmark
// clears it before each dispatch and reads it straight after.
TProbe GProbe;

int32_t KESTRANE_CALL ProbeCallback(int32_t, int32_t value, const char* name) {
    const auto t0 = TClock::now();
    GProbe.Events.emplace_back(name, value);
    // Storing the event costs an allocation or two that belongs to the host, not the library; the
    // sum is later taken off the dispatch time.
    GProbe.InCallback += Seconds(TClock::now() - t0);
    return 0;
}

// Nearest rank on a sorted copy, so the caller's order stays. With four values, p = 0.5 gives
// int(0.5 * 3 + 0.5) = 2, the third smallest; p = 1.0 gives the maximum. Empty input gives 0.
double Percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

// The key must carry its colon, as in "VmRSS:", since the number is parsed right behind it; strtol
// skips the blanks and stops at the unit. -1 when no line starts with the key.
long ProcStatusKiB(const char* key) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0)
            return std::strtol(line.c_str() + std::strlen(key), nullptr, 10);
    return -1;
}

// User plus system time. With RUSAGE_SELF it covers all threads of the process, with RUSAGE_THREAD
// just the calling one.
double CpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Time a process has run on a CPU, from /proc/<pid>/schedstat (nanoseconds; the clock ticks
// of /proc/<pid>/stat are too coarse for a process that runs microseconds at a time).
double CpuOf(pid_t pid) {
    // Summed over the task directory because the process's own schedstat speaks for its main
    // thread alone. Threads that have already ended are not in the sum.
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    double sum = 0;
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr)
        return 0;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream in(tasks + "/" + e->d_name + "/schedstat");
        // The first field is the time on a CPU. It stays 0 if the thread ends between the listing
        // and the open.
        unsigned long long ns = 0;
        in >> ns;
        sum += double(ns) / 1e9;
    }
    closedir(dir);
    return sum;
}

// The virtual printers this process started.
std::vector<pid_t> VirtualPrinterPids() {
    std::vector<pid_t> pids;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return pids;
    const std::string parent = std::to_string(getpid());
    while (dirent* e = readdir(proc)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The name stands in parentheses and may itself hold blanks or parentheses, so it runs
        // from the first "(" to the last ")". Splitting the whole line at blanks could shift the
        // fields behind it.
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        const std::string comm = stat.substr(open + 1, close - open - 1);
        std::istringstream rest(stat.substr(close + 2));
        std::string state, ppid;
        rest >> state >> ppid;
        // The kernel keeps 15 characters of a process name, exactly the length of this prefix, so
        // a longer program name still matches.
        if (ppid == parent && comm.rfind("kestrane-vprint", 0) == 0)
            pids.push_back(pid_t(std::stol(e->d_name)));
    }
    closedir(proc);
    return pids;
}

double CpuOfAll(const std::vector<pid_t>& pids) {
    double sum = 0;
    for (pid_t p : pids)
        sum += CpuOf(p);
    return sum;
}

// A child host process with its stdout on a pipe.
struct TChild {
    pid_t Pid = -1;
    FILE* Out = nullptr;

    // self must be a path, as posix_spawn does not search PATH. On success the child's output is
    // read through Out, and Wait or the destructor must reap the process.
    bool Start(const char* self, const std::vector<std::string>& args) {
        int p[2];
        if (pipe(p) != 0)
            return false;
        std::vector<std::string> all = {self};
        all.insert(all.end(), args.begin(), args.end());
        // These pointers lead into the strings of all, which therefore has to be complete before
        // this loop and outlive the spawn.
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, p[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, p[0]);
        const int error = posix_spawn(&Pid, self, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // While the parent held a write end, Next would never see the end of the child's output.
        close(p[1]);
        if (error != 0) {
            close(p[0]);
            return false;
        }
        // From here the stream owns the descriptor; Wait closes both with fclose.
        Out = fdopen(p[0], "r");
        return Out != nullptr;
    }
    // The next line the child wrote, split into words; empty at its end.
    std::vector<std::string> Next() {
        char line[512];
        if (Out == nullptr || std::fgets(line, sizeof line, Out) == nullptr)
            return {};
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string s; words >> s;)
            w.push_back(s);
        return w;
    }
    // Reads on to the line that starts with key.
    std::vector<std::string> Expect(const std::string& key) {
        // Lines before the key are read and dropped, so keys must be asked for in the order the
        // child prints them. A blank line looks like the end of output and stops the search.
        for (auto w = Next(); !w.empty(); w = Next())
            if (w[0] == key)
                return w;
        return {};
    }
    // Closes the pipe first, so a child still writing cannot block on a full pipe while we wait
    // for it. Resetting both members makes a second call, such as the destructor's, do nothing.
    int Wait() {
        if (Out != nullptr)
            std::fclose(Out);
        Out = nullptr;
        int status = 0;
        if (Pid > 0)
            waitpid(Pid, &status, 0);
        Pid = -1;
        return status;
    }
    ~TChild() { Wait(); }
};

// A missing word counts as 0, so a child that died early yields zeros; the verdicts check for an
// empty line separately.
double Number(const std::vector<std::string>& w, size_t i) {
    return i < w.size() ? std::strtod(w[i].c_str(), nullptr) : 0;
}

}  // namespace

// Nothing is dispatched until all jobs are queued; then this thread serves the steps itself and
// times each dispatch.
void RunHoldBenchmark(TTable& table, int jobs) {
    constexpr int Printers = 4;
    constexpr size_t Lines = 8;  // about 450 bytes a ticket
    TRig rig;
    for (int p = 1; p <= Printers; ++p)
        rig.Start(p);
    THost host;
    TDispatcher loop;
    if (!host.Load() || !loop.Resolve(host)) {
        table.Add({"owner-thread hold", "library did not load", "", "MISSED"});
        return;
    }
    host.Callback(0, &ProbeCallback);
    for (int p = 1; p <= Printers; ++p)
        host.Add(uint16_t(p));
    // All jobs queued at once, spread over the printers: the list walks of a long queue are
    // part of what the owner thread does.
    for (int id = 1; id <= jobs; ++id)
        QueueTicket(host, uint16_t(1 + id % Printers), id, Lines);

    // Each dispatch's time outside the callback is shared equally among the steps it ran; a
    // job's hold is the share of the step that handed it out ("ue_getjob" with its printer)
    // plus that of the step that finished it (its done event).
    std::map<int, double> fetchShare;  // by printer: the job it is printing
    std::vector<double> perJob;
    double total = 0;
    int steps = 0;
    // A minute plus a second for every ten jobs: 1000 jobs get 160 s. Jobs unfinished by then turn
    // the verdict to a miss.
    const auto deadline = TClock::now() + std::chrono::seconds(60 + jobs / 10);
    while (int(perJob.size()) < jobs && TClock::now() < deadline) {
        if (!loop.Wait(100))
            continue;
        GProbe.Events.clear();
        GProbe.InCallback = 0;
        const auto t0 = TClock::now();
        const int ran = loop.Dispatch();
        const double net = Seconds(TClock::now() - t0) - GProbe.InCallback;
        if (ran <= 0)
            continue;
        total += net;
        steps += ran;
        // For example, a dispatch of 100 us with 20 us in the callback and 4 steps gives each step
        // 20 us.
        const double share = net / ran;
        for (const auto& [name, value] : GProbe.Events) {
            if (name == "ue_getjob") {
                fetchShare[value] = share;
            } else if (name == "ue_donetckjob") {
                // The done event carries the job id, so the printer comes from the same formula
                // that spread the jobs: id 6 went to printer 1 + 6 % 4 = 3. Changing one formula
                // means changing both.
                const int printer = 1 + value % Printers;
                perJob.push_back(fetchShare[printer] + share);
                // Used up, so that this fetch is not charged to the printer's next job as well.
                fetchShare[printer] = 0;
            }
        }
    }
    // Taken away before unloading, so that events during the shutdown no longer reach the probe.
    host.Callback(0, nullptr);
    host.Unload();
    const double median = Percentile(perJob, 0.5) * 1e6;
    const double p99 = Percentile(perJob, 0.99) * 1e6;
    table.Add({Format("owner-thread hold per job, %d jobs on %d printers: median (us)",
                      int(perJob.size()), Printers),
               Format("%.1f", median), "< 50 us",
               Verdict(median < 50 && int(perJob.size()) == jobs)});
    table.Add({"owner-thread hold per job: 99th percentile (us)", Format("%.1f", p99), "", ""});
    table.Add({"owner-thread time per main-thread step, all steps (us)",
               Format("%.1f", steps > 0 ? total / steps * 1e6 : 0.0), "", ""});
}

void RunLineBenchmark(TTable& table, int tickets) {
    constexpr size_t Lines = 17;  // about 1 KB a ticket
    TRig rig;
    rig.Start(1, {"pace on"});
    THost host;
    TDispatcher loop;
    if (!host.Load() || !loop.Resolve(host)) {
        table.Add({"line utilisation", "library did not load", "", "MISSED"});
        return;
    }
    for (int id = 1; id <= tickets; ++id)
        QueueTicket(host, 1, id, Lines);
    // The clock starts with the tickets already queued, so the wall time includes AddPrinter but
    // no wait for work.
    const auto t0 = TClock::now();
    host.Add(1);
    const bool done = host.WaitFor("ue_donetckjob", tickets, 60000 + tickets * 3000);
    const double wall = Seconds(TClock::now() - t0);
    host.Unload();
    // What the printer received, less the start's ESC @ and every status request.
    const size_t received = e2e::WithoutStatusRequests(rig.Raw(1)).size();
    const size_t bytes = received >= 2 ? received - 2 : 0;
    // Ten bits on the line for each byte, so 960 bytes take one second.
    const double lineTime = double(bytes) * 10.0 / 9600.0;
    const double ratio = wall > 0 ? lineTime / wall : 0;
    table.Add({Format("line: %d tickets of %zu B at 9600 baud, wall / line time (s)", tickets,
                      tickets > 0 ? bytes / size_t(tickets) : 0),
               Format("%.2f / %.2f", wall, lineTime), "", ""});
    table.Add({"line utilisation (line time / wall)", Format("%.1f%%", ratio * 100), ">= 95%",
               Verdict(done && ratio >= 0.95)});
}

void RunIdleBenchmark(TTable& table, const char* self, int printers, int seconds, int queued) {
    TRig rig;
    for (int n = 1; n <= printers; ++n)
        if (!rig.Start(n)) {
            table.Add(
                {"idle printers", Format("virtual printer %d did not start", n), "", "MISSED"});
            return;
        }
    // Taken while the rig is up and used for both CPU readings, so that their difference covers
    // the same processes.
    const std::vector<pid_t> vprinters = VirtualPrinterPids();
    // Both hosts run side by side for the same time; the bare one, without printers, shows what
    // the loaded library costs by itself.
    TChild busy, bare;
    if (!busy.Start(self, {"--idle-host", std::to_string(printers), std::to_string(seconds),
                           std::to_string(queued)}) ||
        !bare.Start(self, {"--idle-host", "0", std::to_string(seconds), "0"})) {
        table.Add({"idle printers", "host process did not start", "", "MISSED"});
        return;
    }
    const auto add = busy.Expect("ADD");
    // Blocks until the child opens its measuring window, so the first CPU reading of the virtual
    // printers falls at its start and the second, after IDLE, at its end.
    busy.Expect("WINDOW");
    const double vpCpu0 = CpuOfAll(vprinters);
    const auto window = busy.Expect("IDLE");
    const double vpCpu1 = CpuOfAll(vprinters);
    const auto rss = busy.Expect("RSS");
    const auto baseline = bare.Expect("IDLE");
    busy.Wait();
    bare.Wait();

    // Word 0 is the keyword; IDLE then gives CPU, wall and owner-thread seconds. 0.06 s of CPU in
    // 60 s is 0.1%.
    const double wall = Number(window, 2);
    const double share = wall > 0 ? Number(window, 1) / wall * 100 : 0;
    const double bareShare =
        Number(baseline, 2) > 0 ? Number(baseline, 1) / Number(baseline, 2) * 100 : 0;
    const double vpShare = wall > 0 ? (vpCpu1 - vpCpu0) / wall * 100 : 0;
    table.Add({Format("AddPrinter of a live virtual printer: median / max of %d (ms)",
                      int(Number(add, 1))),
               Format("%.2f / %.2f", Number(add, 2), Number(add, 3)), "", ""});
    // Without the test for an empty line, a host that died would show 0% and pass.
    table.Add({Format("idle host, %d ready printers, %.0f s: CPU, share of one core",
                      int(Number(add, 1)), wall),
               Format("%.3f%%", share), "< 1%", Verdict(!window.empty() && share < 1.0)});
    table.Add({"  of which the owner thread (serving the workers' steps)",
               Format("%.3f%%", wall > 0 ? Number(window, 3) / wall * 100 : 0.0), "", ""});
    table.Add({"idle host, no printers, same time: CPU, share of one core",
               Format("%.3f%%", bareShare), "", ""});
    table.Add({Format("the %zu virtual printers meanwhile (their own processes)", vprinters.size()),
               Format("%.3f%%", vpShare), "", ""});
    const double rssMiB = Number(rss, 2) / 1024;
    table.Add(
        {Format("RSS, %d printers and %d queued 1 KB jobs (MiB)", printers, int(Number(rss, 1))),
         Format("%.1f", rssMiB), "< 64 MiB", Verdict(!rss.empty() && rssMiB < 64)});
    table.Add({"RSS of the same host before queueing (MiB)", Format("%.1f", Number(rss, 3) / 1024),
               "", ""});
}

// Runs in the child process. The thread that loads the library here is the owner thread, which is
// why RUSAGE_THREAD below gives its share. A failed start prints nothing, and the parent finds
// empty lines.
int IdleHostMain(int printers, int seconds, int queued) {
    THost host;
    TDispatcher loop;
    if (!host.Load() || !loop.Resolve(host))
        return 1;
    host.Callback(0, nullptr);  // events are not looked at here
    std::vector<double> addMs;
    int added = 0;
    for (int n = 1; n <= printers; ++n) {
        const auto t0 = TClock::now();
        const bool ok = host.Add(uint16_t(n)) == -1;
        addMs.push_back(Seconds(TClock::now() - t0) * 1e3);
        added += ok;
    }
    std::printf("ADD %d %.3f %.3f\n", added, Percentile(addMs, 0.5), Percentile(addMs, 1.0));
    // Every worker has taken its first step before the window opens.
    loop.ServeUntil(TClock::now() + std::chrono::seconds(printers > 0 ? 3 : 0));
    std::printf("WINDOW\n");
    // Output to a pipe is held back until flushed; without this the parent would take its first
    // reading too late.
    std::fflush(stdout);
    const double cpu0 = CpuSeconds(RUSAGE_SELF);
    const double owner0 = CpuSeconds(RUSAGE_THREAD);
    const auto t0 = TClock::now();
    loop.ServeUntil(t0 + std::chrono::seconds(seconds));
    const double wall = Seconds(TClock::now() - t0);
    const double cpu = CpuSeconds(RUSAGE_SELF) - cpu0;
    const double owner = CpuSeconds(RUSAGE_THREAD) - owner0;
    std::printf("IDLE %.6f %.6f %.6f\n", cpu, wall, owner);
    std::fflush(stdout);
    // No dispatch from here on: the workers wait in their next step and the jobs stay queued.
    const long before = ProcStatusKiB("VmRSS:");
    int committed = 0;
    // The test on printers also keeps the modulo from dividing by zero in the bare host.
    for (int id = 1; id <= queued && printers > 0; ++id)
        committed += QueueTicket(host, uint16_t(1 + id % printers), id, 17);
    std::printf("RSS %d %ld %ld\n", committed, ProcStatusKiB("VmRSS:"), before);
    std::fflush(stdout);
    host.Unload();
    return 0;
}

}  // namespace kestrane::bench

// kestrane-test: the operator's printer test from a terminal. The same run as the dialog's
// test button (add a printer, five jobs, wait, remove), the same log lines and event lines,
// on standard output; each status also in words, a line for each status request the printer
// leaves unanswered, and a last line that says what failed and why, with an exit status of its
// own for each kind of failure (Verdict.h).
//
//   kestrane-test                 prints to a virtual printer it starts itself (as COM1),
//                                 the kestrane-vprinter found beside this program
//   kestrane-test --port N        prints to COMN (VASTREL_COM<N> names its device, else
//                                 /dev/ttyS<N-1>; on Windows Vastrel.ini, else \\.\COMN)
//   kestrane-test --all           the fleet view: one table of every configured COM number,
//                                 where it is configured, its device or address (as the
//                                 serial library describes it) and its status in words
//
// What the library does while it blocks comes from its own field trace: the program runs with
// KESTRANE_TRACE set (to a file of its own, removed at the end, unless one is set already) and
// follows the file as the library writes it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "forms/model/TExportedLibrary.h"
#include "forms/model/TPrnPropertyModel.h"
#include "forms/model/TestTexts.h"
#include "Platform.h"
#include "TraceFollower.h"
#include "Verdict.h"
#include "VirtualPrinterProcess.h"
#include "kestrane.h"

namespace {

using namespace kestrane::forms;
using namespace kestrane::cli;

// Standard output, line by line, from the run and from the trace's follower.
class TTerminal {
  public:
    explicit TTerminal(bool quiet = false) : FQuiet(quiet) {}

    void Line(const std::string& line) {
        if (FQuiet)
            return;
        std::lock_guard<std::mutex> lock(FLock);
        std::fputs(line.c_str(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

  private:
    const bool FQuiet;  // the trace's lines of the fleet view go only into its facts
    std::mutex FLock;
};

// What the run learns, from its own log and from the trace's thread.
struct TSharedFacts {
    std::mutex Lock;
    TRunFacts Facts;
    // Set once the printer reports trouble that no wait can mend (paper out): the run's
    // remaining waits end at once, so the verdict comes when the trouble is seen.
    std::atomic<bool> StopWaiting{false};
};

// The terminal as the dialog's view: the log goes to standard output, line by line, and the
// status line after a status change of the test's printer says the status in words.
class TTerminalView final : public ITestView {
  public:
    TTerminalView(uint16_t port, TTerminal& terminal, TSharedFacts& facts)
        : FPort(port), FTerminal(terminal), FFacts(facts) {}

    void SetPorts(const std::vector<std::string>& names, int /*selected*/) override {
        // The terminal's choice is the port given on the command line.
        FNames = names;
    }
    int SelectedPort() override { return int(FPort) - 1; }
    std::string PortText() override {
        const size_t i = size_t(FPort) - 1;
        return i < FNames.size() ? FNames[i] : std::string();
    }
    std::string TestText() override { return kestrane::forms::TestText("\n"); }
    void ClearLog() override {}
    void AppendLog(const std::string& line) override {
        // The run writes its start line right before AddPrinter and its line for it right
        // after: the time between is how long AddPrinter blocked. What the trace said
        // meanwhile is told before that line.
        if (line == StartLine)
            FStarted = std::chrono::steady_clock::now();
        if (line == InitLine(PortText(), true) || line == InitLine(PortText(), false)) {
            FAddPrinterMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - FStarted);
            if (BeforeInitLine)
                BeforeInitLine();
        }
        const bool statusLine = FAfterOwnStatusEvent;
        FAfterOwnStatusEvent = line == OwnEvent(StatusChangedEvent);
        if (line == OwnEvent("ue_canceljob")) {
            std::lock_guard<std::mutex> lock(FFacts.Lock);
            ++FFacts.Facts.GivenBack;
        }
        if (statusLine && !line.empty() &&
            line.find_first_not_of("0123456789") == std::string::npos) {
            const auto status = static_cast<uint16_t>(std::strtoul(line.c_str(), nullptr, 10));
            {
                std::lock_guard<std::mutex> lock(FFacts.Lock);
                FFacts.Facts.LastStatus = status;
            }
            FTerminal.Line(StatusInWords(status));
            if ((status == 4 || status == 100) && !FFacts.StopWaiting.exchange(true))
                FTerminal.Line("结果(" + std::string("COM") + std::to_string(FPort) + ")：" +
                               StatusInWords(status) +
                               ": the printer cannot print; the test waits no longer");
            return;
        }
        FTerminal.Line(line);
    }
    void SetTestEnabled(bool /*enabled*/) override {}
    void SetBusy(bool /*busy*/) override {}
    void CloseForm() override {}

    uint32_t AddPrinterMs() const { return static_cast<uint32_t>(FAddPrinterMs.count()); }
    std::function<void()> BeforeInitLine;

  private:
    std::string OwnEvent(const char* name) const {
        return std::string(name) + ":" + std::to_string(FPort);
    }

    uint16_t FPort;
    TTerminal& FTerminal;
    TSharedFacts& FFacts;
    std::vector<std::string> FNames;
    bool FAfterOwnStatusEvent = false;
    std::chrono::steady_clock::time_point FStarted{};
    std::chrono::milliseconds FAddPrinterMs{0};
};

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// One line of the library's trace: what it says of the test's port is noted, and each
// unanswered status request is told at once (the main thread may be blocked in AddPrinter).
void OnTraceLine(const std::string& line, uint16_t port, TTerminal& terminal,
                 TSharedFacts& shared) {
    const std::string com = "COM" + std::to_string(port);
    if (!StartsWith(line, com + " "))
        return;
    const std::string rest = line.substr(com.size() + 1);
    std::lock_guard<std::mutex> lock(shared.Lock);
    TRunFacts& f = shared.Facts;
    if (StartsWith(rest, "= ")) {
        f.Device = rest.substr(2);
        terminal.Line("设备(" + com + ")：" + f.Device);
    } else if (rest == "opened" || StartsWith(rest, "opened, ")) {
        f.Opened = true;
    } else if (StartsWith(rest, "open failed: ")) {
        f.OpenFailed = true;
        const size_t note = rest.find("system error ");
        if (note != std::string::npos) {
            f.OpenErrorNote = rest.substr(note);
            f.OpenError = std::atoi(f.OpenErrorNote.c_str() + std::strlen("system error "));
        } else {
            f.OpenErrorNote = rest.substr(std::strlen("open failed: "));
        }
    } else if (StartsWith(rest, "status try ")) {
        ++f.UnansweredTries;
        int i = 0, n = 0;
        char what[64] = {};
        unsigned ms = 0;
        if (std::sscanf(rest.c_str(), "status try %d of %d: %63[^0-9] %u ms", &i, &n, what, &ms) ==
            4) {
            const bool notSent = StartsWith(what, "request not sent");
            char text[160];
            std::snprintf(text, sizeof text, "状态查询(%s)：第 %d/%d 次%s (%s after %.1f s)",
                          com.c_str(), i, n, notSent ? "发送失败" : "无应答",
                          notSent ? "request not sent" : "no answer", double(ms) / 1000.0);
            terminal.Line(text);
        } else {
            terminal.Line("状态查询(" + com + ")：" + rest);
        }
    } else if (rest.find("-> 99 (") != std::string::npos && rest.find("): ") != std::string::npos) {
        f.OfflineCause = rest.substr(rest.find("): ") + 3);
    }
}

// The trace this run follows: the one the caller set, or a file of our own in a fresh folder.
// Ours needs the library to see KESTRANE_TRACE when it loads, which happened before main, so
// the program starts itself once more with it set. The folder is removed at the end.
class TTraceFile {
  public:
    static constexpr const char* OwnFolderVariable = "KESTRANE_TEST_TRACE_FOLDER";

    explicit TTraceFile(char** argv) {
        const char* set = std::getenv("KESTRANE_TRACE");
        if (set == nullptr || *set == '\0') {
            const std::string folder = MakeTempFolder("kestrane-test-trace");
            if (!folder.empty()) {
                SetVariable("KESTRANE_TRACE", folder + "/trace.log");
                SetVariable(OwnFolderVariable, folder);
                FChildStatus = RunSelfAgain(argv);
                // Not started again: on without the trace's lines.
                UnsetVariable("KESTRANE_TRACE");
                UnsetVariable(OwnFolderVariable);
                std::error_code ignored;
                std::filesystem::remove_all(folder, ignored);
            }
            return;
        }
        FPath = set;
        if (const char* own = std::getenv(OwnFolderVariable); own != nullptr) {
            FOwnFolder = own;
            UnsetVariable(OwnFolderVariable);
        }
    }
    ~TTraceFile() {
        if (!FOwnFolder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(FOwnFolder, ignored);
        }
    }
    TTraceFile(const TTraceFile&) = delete;
    TTraceFile& operator=(const TTraceFile&) = delete;

    const std::string& Path() const { return FPath; }
    // The exit status of the run started again with the trace set (Windows starts a second
    // process for it), -1 when this process is the run.
    int ChildStatus() const { return FChildStatus; }

  private:
    int FChildStatus = -1;
    std::string FPath;
    std::string FOwnFolder;
};

// The run's waits: the library's owner-thread steps (the workers' job fetches and events) are
// served here, on the thread that loaded the library. A wait ends early once the printer has
// shown trouble that waiting cannot mend.
void TerminalDelay(uint32_t ms, const std::atomic<bool>& stop) {
    const uint32_t start = MonotonicTick();
    while (!stop.load() && uint32_t(MonotonicTick() - start) < ms) {
        ServeOwnerThread();
        SleepMs(TDelayLoop::SleepStepMs);
    }
    ServeOwnerThread();
}

// The virtual printer beside this program (installed, or unpacked from the tarball or zip),
// else where a build tree puts it, else by name from PATH.
std::string DefaultVirtualPrinter() {
    const std::string folder = ProgramFolder();
    for (const std::string& candidate :
         {folder + "/" + VirtualPrinterFile, folder + "/../vprinter/" + VirtualPrinterFile}) {
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error))
            return candidate;
    }
    return VirtualPrinterFile;
}

// One configured COM number of the fleet view.
struct TFleetPort {
    uint16_t Port = 0;
    std::string From;    // where the site configured it
    std::string Device;  // the device path or network address
};

std::string VariableOf(uint16_t port) {
    return "VASTREL_COM" + std::to_string(port);
}

// Every COM number the site configured, as the serial library sees them (its DescribePort
// says which are configured: the environment, and on Windows Vastrel.ini); a serial library
// without DescribePort leaves the environment alone to look at.
std::vector<TFleetPort> ConfiguredPorts(bool& described) {
    std::vector<TFleetPort> ports;
    described = true;
    for (uint16_t port = 1; port <= PortCount; ++port) {
        const char* set = std::getenv(VariableOf(port).c_str());
        const bool inEnvironment = set != nullptr && *set != '\0';
        std::string text;
        const int result = DescribeSerialPort(port, text);
        if (result < 0)
            described = false;
        if (described ? result == 1 : inEnvironment)
            ports.push_back({port, inEnvironment ? VariableOf(port) : std::string(SiteFileName),
                             described ? text : std::string(set)});
    }
    return ports;
}

// The fleet table's heading; the widths of its columns (the widest entry or heading).
void FleetHeading(TTerminal& terminal, const std::vector<TFleetPort>& ports, size_t& fromWidth,
                  size_t& deviceWidth) {
    const std::string fromHead = "配置于 set in", deviceHead = "设备或地址 device or address";
    fromWidth = TextWidth(fromHead), deviceWidth = TextWidth(deviceHead);
    for (const TFleetPort& p : ports) {
        fromWidth = std::max(fromWidth, TextWidth(p.From));
        deviceWidth = std::max(deviceWidth, TextWidth(p.Device));
    }
    terminal.Line(
        FleetRow(FleetPortHeading, fromHead, deviceHead, "状态 status", fromWidth, deviceWidth));
}

// One printer of the fleet added, asked for its status and removed: what it showed, with what
// the trace told meanwhile (the follower's lines count for `current` while it is set).
TRunFacts AskPrinter(const TFleetPort& p, TSharedFacts& shared, std::atomic<uint16_t>& current,
                     std::optional<TTraceFollower>& follower) {
    {
        std::lock_guard<std::mutex> lock(shared.Lock);
        shared.Facts = TRunFacts{};
    }
    current = p.Port;
    const uint32_t start = MonotonicTick();
    const bool added = AddPrinter(p.Port) == -1;
    const uint32_t took = MonotonicTick() - start;
    std::optional<uint16_t> status;
    if (added) {
        ServeOwnerThread();
        status = TransmitPrinterStatus(p.Port);
        RemovePrinter(p.Port);
        ServeOwnerThread();
    }
    if (follower)
        follower->CatchUp();
    TRunFacts facts;
    {
        std::lock_guard<std::mutex> lock(shared.Lock);
        facts = shared.Facts;
    }
    current = 0;
    facts.Port = p.Port;
    facts.Added = added;
    facts.LastStatus = status;
    facts.AddPrinterMs = took;
    if (facts.Device.empty())
        facts.Device = p.Device;
    return facts;
}

// kestrane-test --all: each configured printer is added, asked for its status and removed,
// one after the other (AddPrinter blocks while it connects: a moment for a printer that
// answers, about 40 s for one that does not); its row is written as soon as it is known.
int RunFleet(const TTraceFile& traceFile) {
    TTerminal terminal;
    bool described = true;
    const std::vector<TFleetPort> ports = ConfiguredPorts(described);
    if (ports.empty()) {
        terminal.Line(
            std::string("结果：没有配置端口 no COM number is configured: set VASTREL_COM<n> "
                        "to the printer's device or to tcp://HOST:PORT") +
            SiteFileAdvice);
        return ExitNotRun;
    }
    if (!described)
        terminal.Line(
            "(the serial library here has no DescribePort: the ports set in the "
            "environment are listed)");
    size_t fromWidth = 0, deviceWidth = 0;
    FleetHeading(terminal, ports, fromWidth, deviceWidth);

    TTerminal quiet(true);
    TSharedFacts shared;
    std::atomic<uint16_t> current{0};
    std::optional<TTraceFollower> follower;
    if (!traceFile.Path().empty())
        follower.emplace(traceFile.Path(), [&](const std::string& line) {
            if (const uint16_t port = current.load(); port != 0)
                OnTraceLine(line, port, quiet, shared);
        });
    int exitCode = ExitAllPrinted;
    int takingJobs = 0;
    for (const TFleetPort& p : ports) {
        const TFleetStatus row = FleetStatus(AskPrinter(p, shared, current, follower));
        if (row.ExitCode == ExitAllPrinted)
            ++takingJobs;
        else if (exitCode == ExitAllPrinted)
            exitCode = row.ExitCode;
        terminal.Line(FleetRow("COM" + std::to_string(p.Port), p.From, p.Device, row.Words,
                               fromWidth, deviceWidth));
    }
    char summary[160];
    std::snprintf(summary, sizeof summary, "结果：%d/%zu 台打印机可用 %d of %zu printers take jobs",
                  takingJobs, ports.size(), takingJobs, ports.size());
    terminal.Line(summary);
    return exitCode;
}

int Usage(const char* self, FILE* out = stderr) {
    std::fprintf(out,
                 "usage: %s [--port N] [--vprinter PROGRAM] [--transcript FILE]\n"
                 "       %s --all\n"
                 "  --port N          print to COMN (1..255) instead of a virtual printer\n"
                 "  --vprinter PATH   the virtual printer program to start (default: the one "
                 "beside this program)\n"
                 "  --transcript FILE the virtual printer writes what it printed there\n"
                 "  --all             print nothing: list every configured COM number, where it\n"
                 "                    is set, its device or address and its status in words,\n"
                 "                    one row each (a printer that does not answer takes about\n"
                 "                    40 s); exit 0 when every one takes jobs, else the status\n"
                 "                    below of the first that does not (3, 4 or 5), 1 when no\n"
                 "                    COM number is configured\n"
                 "%s",
                 self, self, ExitCodeHelp);
    return ExitUsage;
}

// What the command line asks for.
struct TCommandLine {
    std::optional<int> Port;
    std::string VirtualPrinter;
    std::string Transcript;
    bool Fleet = false;
};

// Reads the options; the exit status where the program ends here (a usage error, or --help).
std::optional<int> ParseCommandLine(int argc, char** argv, TCommandLine& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h")
            return Usage(argv[0], stdout), ExitAllPrinted;
        if (arg == "--all") {
            options.Fleet = true;
            continue;
        }
        if (i + 1 >= argc)
            return Usage(argv[0]);
        const std::string value = argv[++i];
        if (arg == "--port") {
            char* end = nullptr;
            const long n = std::strtol(value.c_str(), &end, 10);
            if (end == value.c_str() || *end != '\0' || n < 1 || n > PortCount)
                return Usage(argv[0]);
            options.Port = int(n);
        } else if (arg == "--vprinter") {
            options.VirtualPrinter = value;
        } else if (arg == "--transcript") {
            options.Transcript = value;
        } else {
            return Usage(argv[0]);
        }
    }
    if (options.Fleet &&
        (options.Port || !options.VirtualPrinter.empty() || !options.Transcript.empty()))
        return Usage(argv[0]);
    return std::nullopt;
}

// What the run told, for the verdict: the trace's facts and the test's own.
TRunFacts TestFacts(uint16_t portNo, TSharedFacts& shared, const TTestRun& run,
                    const TTerminalView& view) {
    TRunFacts facts;
    {
        std::lock_guard<std::mutex> lock(shared.Lock);
        facts = shared.Facts;
    }
    facts.Port = portNo;
    facts.Added = run.Added();
    facts.Removed = run.Removed();
    facts.Jobs = TestJobCount;
    facts.Committed = run.JobsCommitted();
    facts.Done = static_cast<int>(run.JobsDone().size());
    facts.AddPrinterMs = view.AddPrinterMs();
    return facts;
}

// The dialog's test on one port, its lines on the terminal as they come, the verdict last.
int RunTest(uint16_t portNo, const TTraceFile& traceFile) {
    TTerminal terminal;
    TSharedFacts shared;
    std::optional<TTraceFollower> follower;
    if (!traceFile.Path().empty())
        follower.emplace(traceFile.Path(), [&](const std::string& line) {
            OnTraceLine(line, portNo, terminal, shared);
        });
    TExportedLibrary library;
    TTerminalView view(portNo, terminal, shared);
    if (follower)
        view.BeforeInitLine = [&] { follower->CatchUp(); };
    TPrnPropertyModel model(library, view,
                            [&](uint32_t ms) { TerminalDelay(ms, shared.StopWaiting); });
    model.FormCreate();
    model.btnTestClick();
    model.FormDestroy();
    // Whatever events are still queued go nowhere now; the printer stops with its object.
    if (follower)
        follower->CatchUp();
    const TVerdict verdict = Judge(TestFacts(portNo, shared, model.Run(), view));
    if (!verdict.Warning.empty())
        terminal.Line(verdict.Warning);
    terminal.Line(verdict.Line);
    return verdict.ExitCode;
}

}  // namespace

int main(int argc, char** argv) {
    TCommandLine options;
    if (const std::optional<int> status = ParseCommandLine(argc, argv, options))
        return *status;

    const TTraceFile traceFile(argv);
    if (traceFile.ChildStatus() >= 0)
        return traceFile.ChildStatus();
    if (options.Fleet)
        return RunFleet(traceFile);
    if (options.VirtualPrinter.empty())
        options.VirtualPrinter = DefaultVirtualPrinter();

    std::unique_ptr<TVirtualPrinterProcess> printer;
    if (!options.Port) {
        try {
            printer = std::make_unique<TVirtualPrinterProcess>(options.VirtualPrinter,
                                                               options.Transcript);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "kestrane-test: %s\n", e.what());
            return ExitNotRun;
        }
        options.Port = 1;
        SetVariable("VASTREL_COM" + std::to_string(*options.Port), printer->Link());
    }
    return RunTest(static_cast<uint16_t>(*options.Port), traceFile);
}

// kestrane-test: the operator's printer test from a terminal. The same run as the dialog's
// test button (add a printer, five jobs, wait, remove), the same log lines and event lines,
// on standard output; each status also in words, a line for each status request the printer
// leaves unanswered, and a last line that says what failed and why, with an exit status of its
// own for each kind of failure (Verdict.h).
//
//   kestrane-test                 prints to a virtual printer it starts itself (as COM1)
//   kestrane-test --port N        prints to COMN (VASTREL_COM<N> names its device, else
//                                 /dev/ttyS<N-1>)
//
// What the library does while it blocks comes from its own field trace: the program runs with
// KESTRANE_TRACE set (to a file of its own, removed at the end, unless one is set already) and
// follows the file as the library writes it.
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
#include "TraceFollower.h"
#include "Verdict.h"
#include "VirtualPrinterProcess.h"
#include "kestrane.h"

#include <time.h>
#include <unistd.h>

namespace {

using namespace kestrane::forms;
using namespace kestrane::cli;

// Standard output, line by line, from the run and from the trace's follower.
class TTerminal {
  public:
    void Line(const std::string& line) {
        std::lock_guard<std::mutex> lock(FLock);
        std::fputs(line.c_str(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

  private:
    std::mutex FLock;
};

// What the run learns, from its own log and from the trace's thread.
struct TSharedFacts {
    std::mutex Lock;
    TRunFacts Facts;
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
    } else if (rest == "opened") {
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
            const char* tmp = std::getenv("TMPDIR");
            std::string folder = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                                 "/kestrane-test-trace.XXXXXX";
            if (mkdtemp(folder.data()) != nullptr) {
                setenv("KESTRANE_TRACE", (folder + "/trace.log").c_str(), 1);
                setenv(OwnFolderVariable, folder.c_str(), 1);
                // By its own path, so that it keeps its name in the process list.
                char self[4096] = {};
                const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
                execv(n > 0 ? self : "/proc/self/exe", argv);
                // Not started again: on without the trace's lines.
                unsetenv("KESTRANE_TRACE");
                unsetenv(OwnFolderVariable);
                std::filesystem::remove_all(folder);
            }
            return;
        }
        FPath = set;
        if (const char* own = std::getenv(OwnFolderVariable); own != nullptr) {
            FOwnFolder = own;
            unsetenv(OwnFolderVariable);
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

  private:
    std::string FPath;
    std::string FOwnFolder;
};

uint32_t MonotonicTick() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

void SleepMs(uint32_t ms) {
    const timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

// The run's waits: the library's owner-thread steps (the workers' job fetches and events) are
// served here, on the thread that loaded the library.
void TerminalDelay(uint32_t ms) {
    Delay(ms, {&MonotonicTick, [] { KestraneDispatch(); }, &SleepMs});
}

int Usage(const char* self, FILE* out = stderr) {
    std::fprintf(out,
                 "usage: %s [--port N] [--vprinter PROGRAM] [--transcript FILE]\n"
                 "  --port N          print to COMN (1..255) instead of a virtual printer\n"
                 "  --vprinter PATH   the virtual printer program to start (default: the "
                 "build's)\n"
                 "  --transcript FILE the virtual printer writes what it printed there\n"
                 "%s",
                 self, ExitCodeHelp);
    return ExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<int> port;
#ifdef KESTRANE_VPRINTER_PATH
    std::string vprinter = KESTRANE_VPRINTER_PATH;
#else
    std::string vprinter = "kestrane-vprinter";
#endif
    std::string transcript;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h")
            return Usage(argv[0], stdout), ExitAllPrinted;
        if (i + 1 >= argc)
            return Usage(argv[0]);
        const std::string value = argv[++i];
        if (arg == "--port") {
            char* end = nullptr;
            const long n = std::strtol(value.c_str(), &end, 10);
            if (end == value.c_str() || *end != '\0' || n < 1 || n > PortCount)
                return Usage(argv[0]);
            port = int(n);
        } else if (arg == "--vprinter") {
            vprinter = value;
        } else if (arg == "--transcript") {
            transcript = value;
        } else {
            return Usage(argv[0]);
        }
    }

    const TTraceFile traceFile(argv);

    std::unique_ptr<TVirtualPrinterProcess> printer;
    if (!port) {
        try {
            printer = std::make_unique<TVirtualPrinterProcess>(vprinter, transcript);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "kestrane-test: %s\n", e.what());
            return ExitNotRun;
        }
        port = 1;
        setenv(("VASTREL_COM" + std::to_string(*port)).c_str(), printer->Link().c_str(), 1);
    }

    const auto portNo = static_cast<uint16_t>(*port);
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
    TPrnPropertyModel model(library, view, &TerminalDelay);
    model.FormCreate();
    model.btnTestClick();
    model.FormDestroy();
    // Whatever events are still queued go nowhere now; the printer stops with its object.
    if (follower)
        follower->CatchUp();
    TRunFacts facts;
    {
        std::lock_guard<std::mutex> lock(shared.Lock);
        facts = shared.Facts;
    }
    const TTestRun& run = model.Run();
    facts.Port = portNo;
    facts.Added = run.Added();
    facts.Removed = run.Removed();
    facts.Jobs = TestJobCount;
    facts.Committed = run.JobsCommitted();
    facts.Done = static_cast<int>(run.JobsDone().size());
    facts.AddPrinterMs = view.AddPrinterMs();
    const TVerdict verdict = Judge(facts);
    terminal.Line(verdict.Line);
    return verdict.ExitCode;
}

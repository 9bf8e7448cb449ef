// kestrane-test: the operator's printer test from a terminal. The same run as the dialog's
// test button (add a printer, five jobs, wait, remove), the same log lines and event lines,
// on standard output. Exit status 0 only when every step succeeded and all five jobs were
// reported printed.
//
//   kestrane-test                 prints to a virtual printer it starts itself (as COM1)
//   kestrane-test --port N        prints to COMN (VASTREL_COM<N> names its device, else
//                                 /dev/ttyS<N-1>)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "forms/model/TExportedLibrary.h"
#include "forms/model/TPrnPropertyModel.h"
#include "forms/model/TestTexts.h"
#include "VirtualPrinterProcess.h"
#include "kestrane.h"

#include <time.h>

namespace {

using namespace kestrane::forms;

// The terminal as the dialog's view: the log goes to standard output, line by line.
class TTerminalView final : public ITestView {
  public:
    explicit TTerminalView(uint16_t port) : FPort(port) {}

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
        std::fputs(line.c_str(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    void SetTestEnabled(bool /*enabled*/) override {}
    void CloseForm() override {}

  private:
    uint16_t FPort;
    std::vector<std::string> FNames;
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

int Usage(const char* self) {
    std::fprintf(stderr,
                 "usage: %s [--port N] [--vprinter PROGRAM] [--transcript FILE]\n"
                 "  --port N          print to COMN (1..255) instead of a virtual printer\n"
                 "  --vprinter PATH   the virtual printer program to start (default: the "
                 "build's)\n"
                 "  --transcript FILE the virtual printer writes what it printed there\n",
                 self);
    return 2;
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
            return Usage(argv[0]), 0;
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

    std::unique_ptr<kestrane::cli::TVirtualPrinterProcess> printer;
    if (!port) {
        try {
            printer = std::make_unique<kestrane::cli::TVirtualPrinterProcess>(vprinter, transcript);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "kestrane-test: %s\n", e.what());
            return 1;
        }
        port = 1;
        setenv(("VASTREL_COM" + std::to_string(*port)).c_str(), printer->Link().c_str(), 1);
    }

    TExportedLibrary library;
    TTerminalView view(static_cast<uint16_t>(*port));
    TPrnPropertyModel model(library, view, &TerminalDelay);
    model.FormCreate();
    model.btnTestClick();
    const bool succeeded = model.Run().Succeeded();
    model.FormDestroy();
    // Whatever events are still queued go nowhere now; the printer stops with its object.
    return succeeded ? 0 : 1;
}

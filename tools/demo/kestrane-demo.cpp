// The main job, as a host runs it: load the library, add a printer, print a few kitchen
// tickets, show every host event as it arrives, remove the printer, unload.
//
//   kestrane-demo [--port N | --usb] [--out DIR]
//
// Without --port (native build) it starts a virtual printer of its own on COM1 and leaves its
// transcript and raw bytes in DIR (default: ./demo-out); with --usb that printer is a USB one
// (DIR/usb holds the /dev and /sys it appears in), found by its usb:// name. With --port N it
// prints on COMn, the real port (or, under Wine, whatever the prefix maps COMn to).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "Host.h"
#if !defined(_WIN32)
#include <limits.h>
#include <sys/stat.h>

#include "VirtualPrinter.h"
#endif

using kestrane::e2e::THost;

namespace {

struct TLine {
    const char* Text;  // GB2312
    uint16_t Red;
};

// Three tickets: a kitchen order, a rush addition in red, and a bill. GB2312 bytes.
struct TTicket {
    int32_t Id;
    uint16_t Type;  // 2 kitchen ticket, 3 order, 4 bill (the host's own kinds)
    TLine Lines[6];
    uint16_t Feed;
};

const TTicket Tickets[] = {
    {1001,
     2,
     {{"\xB3\xF8\xB7\xBF\xB5\xA5  Kitchen #1001", 0},  // 厨房单
      {"\xD7\xC0\xBA\xC5\xA3\xBA"
       "12",
       0},                                              // 桌号：12
      {"\xB9\xAC\xB1\xA3\xBC\xA6\xB6\xA1 x1", 0},       // 宫保鸡丁 x1
      {"\xC2\xE9\xC6\xC5\xB6\xB9\xB8\xAF x2", 0},       // 麻婆豆腐 x2
      {"\xB1\xB8\xD7\xA2\xA3\xBA\xC9\xD9\xD1\xCE", 1},  // 备注：少盐 (red)
      {nullptr, 0}},
     2},
    {1002,
     2,
     {{"\xB4\xAB\xB2\xCB  Rush #1002", 1},  // 传菜
      {"\xC3\xD7\xB7\xB9 x3", 0},           // 米饭 x3
      {"\xBC\xD3\xC0\xB1\xA3\xA1", 1},      // 加辣！ (red)
      {nullptr, 0}},
     2},
    {1003,
     4,
     {{"\xD5\xCB\xB5\xA5  Bill #1003", 0},  // 账单
      {"Table 12       3 items", 0},
      {"\xBA\xCF\xBC\xC6\xA3\xBA"
       "88.00\xD4\xAA",
       0},                                      // 合计：88.00元
      {"\xD0\xBB\xD0\xBB\xB9\xE2\xC1\xD9", 0},  // 谢谢光临
      {nullptr, 0}},
     4},
};

// Shows the events that came since the last call, and appends them to the log that the
// virtual printer's picture page shows beside the tickets.
void PrintNewEvents(THost& host, size_t& shown, std::FILE* log) {
    for (; shown < host.Events().size(); ++shown) {
        const auto& e = host.Events()[shown];
        std::printf("event  %-20s %d\n", e.Name.c_str(), e.Value);
        if (log != nullptr)
            std::fprintf(log, "%s:%d\n", e.Name.c_str(), e.Value);
    }
    std::fflush(stdout);
    if (log != nullptr)
        std::fflush(log);
}

// What the command line asks for.
struct TDemoOptions {
    int Port = 0;
    bool Usb = false;
    std::string Out = "demo-out";
};

bool ParseOptions(int argc, char** argv, TDemoOptions& options) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            options.Port = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            options.Out = argv[++i];
        } else if (std::strcmp(argv[i], "--usb") == 0) {
            options.Usb = true;
        } else {
            return false;
        }
    }
    return true;
}

#if !defined(_WIN32)
using kestrane::test::TVirtualPrinter;

// The virtual printer's files in DIR; what an earlier run left there goes first.
TVirtualPrinter::TOptions PrinterOptions(const std::string& out) {
    mkdir(out.c_str(), 0755);
    const std::string transcript = out + "/transcript.txt";
    const std::string raw = out + "/received.bin";
    std::remove(transcript.c_str());
    std::remove(raw.c_str());
    TVirtualPrinter::TOptions options;
    options.Args = {"--transcript", transcript,        "--raw",      raw,
                    "--pictures",   out + "/pictures", "--host-log", out + "/host-events.log"};
    std::remove((out + "/host-events.log").c_str());
    return options;
}

// Makes it a USB printer, its /dev and /sys in DIR/usb; false (and why, on stderr) where this
// machine cannot.
bool MakeUsb(TVirtualPrinter::TOptions& options, const std::string& out) {
    if (const std::string why = TVirtualPrinter::UsbUnavailable(); !why.empty()) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return false;
    }
    char* absolute = realpath(out.c_str(), nullptr);
    options.Usb = 0;
    options.UsbRoot = std::string(absolute) + "/usb";
    std::free(absolute);
    options.Args.insert(options.Args.end(), {"--usb-serial", "DEMO0001"});
    return true;
}

// Names the printer COM1 for the serial library, and says so.
void ShowAsCom1(const TVirtualPrinter& printer, bool usb) {
    if (usb) {
        // The driver finds it by what it is; the folders stand for /dev and /sys.
        setenv("VASTREL_DEV_ROOT", printer.UsbDevRoot().c_str(), 1);
        setenv("VASTREL_SYS_ROOT", printer.UsbSysRoot().c_str(), 1);
        setenv("VASTREL_COM1", "usb://EPSON/TM-U300A?serial=DEMO0001", 1);
        std::printf(
            "virtual USB printer on COM1 (usb://EPSON/TM-U300A?serial=DEMO0001, now "
            "%s)\n",
            printer.Path().c_str());
    } else {
        setenv("VASTREL_COM1", printer.Path().c_str(), 1);
        std::printf("virtual printer on COM1 (%s)\n", printer.Path().c_str());
    }
}

// The virtual printer of a run without --port; none where a USB one cannot be made.
std::unique_ptr<TVirtualPrinter> StartPrinter(const TDemoOptions& demo) {
    TVirtualPrinter::TOptions options = PrinterOptions(demo.Out);
    if (demo.Usb && !MakeUsb(options, demo.Out))
        return nullptr;
    auto printer = std::make_unique<TVirtualPrinter>(options);
    ShowAsCom1(*printer, demo.Usb);
    return printer;
}

// Ends the printer, which finishes its picture page as it ends, and says where its files are.
void StopPrinter(std::unique_ptr<TVirtualPrinter>& printer, const std::string& out) {
    printer->Command("quit");
    const auto page = printer->WaitFor("PAGE ", std::chrono::seconds(10));
    printer.reset();
    std::printf("transcript: %s/transcript.txt\n", out.c_str());
    if (page)
        std::printf("pictures:   %s\n", page->substr(5).c_str());
}
#endif

// Composes and commits the three tickets.
void CommitTickets(THost& host, int port) {
    for (const TTicket& t : Tickets) {
        host.Begin(uint16_t(port), 0, t.Id, t.Type, 2);
        for (const TLine& l : t.Lines) {
            if (l.Text == nullptr)
                break;
            host.Line(l.Text, l.Red);
        }
        host.Feed(t.Feed);
        host.Cut();
        std::printf("CommitJob(%d) = %d\n", t.Id, host.Commit());
    }
}

// Adds the printer, prints the tickets, waits for them and removes the printer: whether every
// ticket was printed, nothing when AddPrinter failed.
std::optional<bool> PrintTickets(THost& host, int port, std::FILE* log) {
    size_t shown = 0;
    const int32_t added = host.Add(uint16_t(port));
    PrintNewEvents(host, shown, log);
    std::printf("AddPrinter(%d) = %d\n", port, added);
    if (added != -1)
        return std::nullopt;
    CommitTickets(host, port);
    const bool done = host.PumpUntil(
        [&] {
            PrintNewEvents(host, shown, log);
            size_t finished = 0;
            for (const auto& e : host.Events())
                finished += e.Name.rfind("ue_done", 0) == 0;
            return finished == std::size(Tickets);
        },
        60000);
    host.Pump(200);
    PrintNewEvents(host, shown, log);
    std::printf("RemovePrinter(%d) = %d\n", port, host.Remove(uint16_t(port)));
    return done;
}

}  // namespace

int main(int argc, char** argv) {
    TDemoOptions options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s [--port N | --usb] [--out DIR]\n", argv[0]);
        return 2;
    }
    std::FILE* log = nullptr;
#if !defined(_WIN32)
    std::unique_ptr<TVirtualPrinter> printer;
    if (options.Port == 0) {
        options.Port = 1;
        printer = StartPrinter(options);
        if (!printer)
            return 1;
        log = std::fopen((options.Out + "/host-events.log").c_str(), "a");
    }
#else
    if (options.Port == 0 || options.Usb) {
        std::fprintf(stderr, "the Windows build prints to a COM port: --port N\n");
        return 2;
    }
#endif
    THost host;
    if (!host.Load()) {
        std::fprintf(stderr, "cannot load the library\n");
        return 1;
    }
    const std::optional<bool> done = PrintTickets(host, options.Port, log);
    if (!done)
        return 1;
    host.Unload();
#if !defined(_WIN32)
    if (log != nullptr)
        std::fclose(log);
    if (printer)
        StopPrinter(printer, options.Out);
#endif
    std::printf(*done ? "all tickets printed\n" : "not every ticket was printed\n");
    return *done ? 0 : 1;
}

// Runs kestrane-vprinter for a test: spawns it, learns its pty, sends it commands, waits for
// its event lines, reads its transcript and raw bytes, and stops it in the destructor (quit,
// then SIGKILL after a bound). Files live in a fresh folder under $TMPDIR that goes with it.
//
//   TVirtualPrinter printer({.Args = {"--state", "nearend"}});
//   setenv("VASTREL_COM3", printer.Path().c_str(), 1);             // native driver tests
//   TVirtualPrinter wine({.Link = TVirtualPrinter::WineComLink(prefix, 3)});  // under Wine
//   printer.Command("state paperout");      // true once the printer said OK
//   printer.WaitFor("CUT", 5s);             // the event line, or nullopt on time-out
//   TVirtualPrinter network({.Tcp = true});  // VASTREL_COM3=network.Path(): tcp://127.0.0.1:N
//   TVirtualPrinter usb({.Usb = 0});         // Path(): DEV/usb/lp0, with UsbDevRoot()/UsbSysRoot()
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace kestrane::test {

class TVirtualPrinter {
  public:
    struct TOptions {
        std::vector<std::string> Args{};  // more options, e.g. {"--state", "paperout"}
        std::string Link{};               // --link: a symlink to the pty, kept up to date
        bool Control = false;             // --control: a command FIFO, see ControlPath()
        bool Tcp = false;                 // --tcp on loopback, an ephemeral port: a network printer
        int Usb = -1;                     // --usb N: a USB printer as lpN (needs FUSE)
        std::string UsbRoot{};  // holds dev/ and sys/, shared by printers; default: its own folder
    };

    TVirtualPrinter() : TVirtualPrinter(TOptions{}) {}
    // Starts the printer and waits for its pty; throws std::runtime_error if it does not come.
    explicit TVirtualPrinter(TOptions options);
    ~TVirtualPrinter();
    TVirtualPrinter(const TVirtualPrinter&) = delete;
    TVirtualPrinter& operator=(const TVirtualPrinter&) = delete;

    // The pty slave the driver should open; a new one after "hangup". With Options::tcp the
    // printer's address, tcp://127.0.0.1:PORT.
    std::string Path() const;
    const std::string& LinkPath() const { return FOptions.Link; }
    std::string ControlPath() const;  // empty without Options::control

    // Sends one command line and waits for its OK; false on ERR, time-out or exit.
    bool Command(const std::string& command,
                 std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // The first event line starting with prefix that no earlier WaitFor returned.
    std::optional<std::string> WaitFor(const std::string& prefix,
                                       std::chrono::milliseconds timeout);
    std::vector<std::string> StdoutLines() const;

    std::string Transcript() const;
    std::vector<std::string> TranscriptLines() const;
    std::vector<std::uint8_t> RawBytes() const;

    // For tests of the program's own ending.
    void CloseInput();
    void Signal(int sig);
    // The exit status once the program has ended (a signal death counts as 128 + signal).
    std::optional<int> WaitExit(std::chrono::milliseconds timeout);

    // With Options::Usb: the folders that stand for /dev and /sys.
    std::string UsbDevRoot() const;
    std::string UsbSysRoot() const;
    // Why a USB printer cannot be played here (no /dev/fuse, no right to mount), or empty.
    static std::string UsbUnavailable();

    // Where Wine looks for COMn in a prefix.
    static std::string WineComLink(const std::string& winePrefix, int n);

  private:
    static std::string MountRefused();
    void ReadStdout();
    std::optional<std::string> WaitLine(const std::string& prefix,
                                        std::chrono::milliseconds timeout, bool exact);

    TOptions FOptions;
    std::string FDir;
    pid_t FPid = -1;
    std::optional<int> FExitStatus;
    int FStdin = -1;
    int FStdout = -1;
    std::thread FReader;

    mutable std::mutex FMutex;
    std::condition_variable FChanged;
    std::vector<std::string> FLines;
    std::vector<bool> FTaken;
    std::string FPath;
    bool FEnded = false;
};

}  // namespace kestrane::test

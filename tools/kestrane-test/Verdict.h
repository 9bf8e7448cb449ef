// What a technician is told at the end of kestrane-test: one line that names what failed and
// why, and an exit status of its own for each kind of failure. The facts come from the run
// (the library's results and events) and from the library's trace; where the trace has nothing
// to say, the device is looked at in the file system (never opened: that is the library's).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace kestrane::cli {

enum TExitCode : int {
    ExitAllPrinted = 0,
    ExitNotRun = 1,       // the test could not be set up (no virtual printer)
    ExitUsage = 2,        // a bad command line
    ExitPortFailed = 3,   // the port is missing or refused
    ExitNoAnswer = 4,     // the printer does not answer
    ExitTrouble = 5,      // paper out or other trouble
    ExitUnconfirmed = 6,  // a job was not reported printed
};

// The exit statuses as --help lists them.
extern const char* const ExitCodeHelp;

// "4 缺纸 paper out": a status code with its words.
std::string StatusInWords(uint16_t status);

struct TRunFacts {
    uint16_t Port = 0;
    bool Added = false;
    bool Removed = false;
    int Jobs = 0;  // that the run meant to print
    int Committed = 0;
    int Done = 0;
    int GivenBack = 0;
    std::optional<uint16_t> LastStatus;  // the last status the printer reported
    uint32_t AddPrinterMs = 0;           // how long AddPrinter took
    // From the trace.
    std::string Device;  // "COM3 = <this>"; a USB printer's with maker, model and serial
    bool Opened = false;
    bool OpenFailed = false;
    int OpenError = 0;          // the system's error of the failed open, 0 if none
    std::string OpenErrorNote;  // "system error 2 (No such file or directory)"
    std::string OfflineCause;   // "no answer after 5 tries"
    int UnansweredTries = 0;
};

struct TVerdict {
    TVerdict() = default;
    TVerdict(int exitCode, std::string line) : ExitCode(exitCode), Line(std::move(line)) {}

    int ExitCode = ExitAllPrinted;
    std::string Line;
    std::string Warning;  // a line before it, when something needs care though all printed
};

TVerdict Judge(const TRunFacts& facts);

// One printer of the fleet view (kestrane-test --all), after AddPrinter and, when it was
// added, TransmitPrinterStatus (facts.LastStatus): its status in words, and the exit status it
// stands for (0 when it takes jobs).
struct TFleetStatus {
    int ExitCode = ExitAllPrinted;
    std::string Words;
};

TFleetStatus FleetStatus(const TRunFacts& facts);

// The lines of the fleet view's table: the port, where it is configured, its device or address
// and its status, in columns that line up (a CJK character takes two).
std::string FleetRow(const std::string& port, const std::string& from, const std::string& device,
                     const std::string& status, size_t fromWidth, size_t deviceWidth);
// The first column's heading, as wide as the column ("COM255" fits).
extern const char* const FleetPortHeading;
// The width a text takes on a terminal.
size_t TextWidth(const std::string& text);

}  // namespace kestrane::cli

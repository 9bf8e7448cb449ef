/*
 * Turns the facts of a run into an exit status and a line of Chinese and English words. Judge
 * serves a full test and FleetStatus one row of the fleet view; both first ask whether the printer
 * was added, then whether its port had opened. For a port that failed, the error comes from the
 * trace or, failing that, from ProbeDevice, and its class picks the words. FleetRow pads by
 * terminal columns, not bytes, so that mixed text lines up.
 */
#include "Verdict.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Platform.h"

namespace kestrane::cli {

const char* const ExitCodeHelp =
    "exit status:\n"
    "  0  all five jobs were printed (a warning line first when the paper is near its end)\n"
    "  1  the test could not be set up (the virtual printer did not start)\n"
    "  2  bad command line\n"
    "  3  the port is missing or refused (device path and system error in the last line)\n"
    "  4  the printer does not answer\n"
    "  5  paper out or other printer trouble\n"
    "  6  a job was not confirmed printed (given back, or no report)\n";

namespace {

// The attribute lets the compiler check the arguments against the format string, as it does for
// printf.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 1023 bytes and still ends in a zero.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

std::string Variable(uint16_t port) {
    return "VASTREL_COM" + std::to_string(port);
}

// The device the library opens for the port when the trace did not say.
std::string DeviceOf(const TRunFacts& f) {
    // The trace comes first because it names what was really opened; the variable and the
    // platform's default only tell what would be.
    if (!f.Device.empty())
        return f.Device;
    const char* path = std::getenv(Variable(f.Port).c_str());
    if (path != nullptr && *path != '\0')
        return path;
    return DefaultDevice(f.Port);
}

// A USB printer's device as the serial library names it, with maker, model and serial number
// ("usb://... -> /dev/usb/lp1 (EPSON TM-U300A, serial J7)"); empty for any other port.
std::string UsbPrinterOf(const TRunFacts& f) {
    // Recognised by the words the device text carries after maker and model, with or without a
    // serial number. Only the trace's text is searched, so without a trace the result is empty.
    const bool usb = f.Device.find(", serial ") != std::string::npos ||
                     f.Device.find(", no serial number)") != std::string::npos;
    return usb ? Format(": COM%u = %s", unsigned(f.Port), f.Device.c_str()) : std::string();
}

// The error of a failed open: from the trace, else what the file system says of the device.
int OpenErrorOf(const TRunFacts& f, std::string& note) {
    // Set before the probe, which overwrites it only when it finds an error. A failure the trace
    // reported is returned even with error 0, and the device is then not probed.
    note = f.OpenErrorNote;
    if (f.OpenFailed)
        return f.OpenError;
    return ProbeDevice(DeviceOf(f), note);
}

std::string Head(const TRunFacts& f, const char* what) {
    return Format("结果(COM%u)：%s", unsigned(f.Port), what);
}

TVerdict PortFailed(const TRunFacts& f) {
    std::string note;
    const int error = OpenErrorOf(f, note);
    const std::string device = DeviceOf(f);
    std::string line;
    // The error's class is tested before OpenFailed, so an error found by the probe gets the same
    // words as one from the trace. The last branch is left for a port with neither a known error
    // nor a reported failure.
    if (IsMissingError(error)) {
        const char* set = std::getenv(Variable(f.Port).c_str());
        line = Head(f, "端口不存在 port missing") +
               Format(": COM%u = %s, %s; ", unsigned(f.Port), device.c_str(), note.c_str()) +
               (set != nullptr && *set != '\0'
                    ? Variable(f.Port) + "=" + set + " names no device: correct it"
                    : Variable(f.Port) + " is not set: set it to the printer's device") +
               (set != nullptr && std::string(set).starts_with("usb://")
                    ? std::string(" (one of the printers seen, by maker, model and serial number)")
                    : Format(", e.g. %s=%s", Variable(f.Port).c_str(), ExampleDevice));
    } else if (IsRefusedError(error)) {
        line = Head(f, "端口被拒绝 port refused") + Format(": COM%u = %s, %s; %s", unsigned(f.Port),
                                                           device.c_str(), note.c_str(),
                                                           RefusedAdvice(device).c_str());
    } else if (f.OpenFailed) {
        // The open was reported as failed, but with an error of neither class. Error 0 means the
        // system gave none, so the words blame the serial library instead of quoting a note.
        line = Head(f, "端口打不开 port cannot be opened") +
               Format(": COM%u = %s, %s", unsigned(f.Port), device.c_str(),
                      error == 0 ? "refused by the serial library (in use here?)" : note.c_str());
    } else {
        line = Head(f, "端口打不开 port cannot be opened") +
               Format(": COM%u = %s (a printer on it already, or its line settings refused)",
                      unsigned(f.Port), device.c_str());
    }
    return {ExitPortFailed, line};
}

TVerdict NoAnswer(const TRunFacts& f, bool whileAdding) {
    std::string line = Head(f, "打印机无应答 no answer");
    // The time is told only when AddPrinter itself ended without an answer: 5250 ms reads "after 5
    // s".
    if (whileAdding)
        line += Format(" after %.0f s", double(f.AddPrinterMs) / 1000.0);
    line += Format(": COM%u = %s", unsigned(f.Port), DeviceOf(f).c_str());
    // A cause in words from the trace wins over the bare count of unanswered requests; with
    // neither, the line names just the device.
    if (!f.OfflineCause.empty())
        line += ", " + f.OfflineCause;
    else if (f.UnansweredTries > 0)
        line += Format(", %d status requests unanswered", f.UnansweredTries);
    line += "; is the printer on, and its cable in?";
    return {ExitNoAnswer, line};
}

std::string JobCounts(const TRunFacts& f) {
    // For a USB printer, maker, model and serial number follow the counts, so the line tells which
    // of several printers was meant.
    return Format(": %d of %d jobs printed, %d given back", f.Done, f.Jobs, f.GivenBack) +
           UsbPrinterOf(f);
}

}  // namespace

// The number stays in front, so a code without words is still readable: 7 gives "7 未知 unknown".
std::string StatusInWords(uint16_t status) {
    const char* words = "未知 unknown";
    switch (status) {
        case 0:
            words = "就绪 ready";
            break;
        case 1:
            words = "纸将尽 paper near end";
            break;
        case 4:
            words = "缺纸 paper out";
            break;
        case 99:
            words = "离线 offline / no answer";
            break;
        case 100:
            words = "其他 other trouble";
            break;
        default:
            break;
    }
    return std::to_string(status) + " " + words;
}

TVerdict Judge(const TRunFacts& f) {
    if (!f.Added) {
        // The port opened and yet the printer was not added, so the silence is the printer's and
        // not the port's.
        if (f.Opened && !f.OpenFailed)
            return NoAnswer(f, true);
        return PortFailed(f);
    }
    // All three are needed: with 5 jobs, 5 committed and 4 done, or with a printer that was not
    // removed, the run goes on to the failure cases below.
    if (f.Done == f.Jobs && f.Committed == f.Jobs && f.Removed) {
        TVerdict verdict{ExitAllPrinted, Head(f, "全部打印 all printed") + JobCounts(f)};
        // Near end still prints, and a script that asks "does the printer print?" gets yes;
        // the technician is told to change the roll before the verdict.
        if (f.LastStatus == 1)
            verdict.Warning = Format(
                "警告(COM%u)：纸将尽 paper near end: change the roll soon (exit status 0: all "
                "printed)",
                unsigned(f.Port));
        return verdict;
    }
    // No status at all counts as 0 here, so the run ends as unconfirmed and no printer trouble is
    // claimed that was never reported.
    const uint16_t status = f.LastStatus.value_or(0);
    if (status == 99)
        return NoAnswer(f, false);
    // Other codes fall through: near end (1) with a job missing is unconfirmed, since that state
    // does not stop printing.
    if (status == 4 || status == 100)
        return {ExitTrouble, Head(f, StatusInWords(status).c_str()) + JobCounts(f)};
    return {ExitUnconfirmed, Head(f, "任务未确认 jobs not confirmed") + JobCounts(f)};
}

TFleetStatus FleetStatus(const TRunFacts& f) {
    if (f.Added) {
        // Unlike in Judge, no status counts as 99: this view prints no jobs, so the status is its
        // only sign that the printer answers.
        const uint16_t status = f.LastStatus.value_or(99);
        // 0 and 1 both take jobs and give 0. A code without words of its own counts as trouble
        // here.
        const int code = status == 0 || status == 1 ? ExitAllPrinted
                         : status == 99             ? ExitNoAnswer
                                                    : ExitTrouble;
        return {code, StatusInWords(status)};
    }
    // The same order of tests as in Judge and PortFailed, with shorter words because the table row
    // already shows port and device.
    if (f.Opened && !f.OpenFailed) {
        std::string words =
            Format("打印机无应答 no answer after %.0f s", double(f.AddPrinterMs) / 1000.0);
        if (!f.OfflineCause.empty())
            words += ", " + f.OfflineCause;
        return {ExitNoAnswer, words};
    }
    std::string note;
    const int error = OpenErrorOf(f, note);
    if (IsMissingError(error))
        return {ExitPortFailed, "端口不存在 port missing: " + note};
    if (IsRefusedError(error))
        return {ExitPortFailed, "端口被拒绝 port refused: " + note};
    // An empty note means the failed open left no system error to quote.
    if (f.OpenFailed)
        return {ExitPortFailed,
                "端口打不开 port cannot be opened: " +
                    (note.empty() ? std::string("refused by the serial library (in use here?)")
                                  : note)};
    return {ExitPortFailed,
            "端口打不开 port cannot be opened (a printer on it already, or its line settings "
            "refused)"};
}

const char* const FleetPortHeading = "端口 port";

size_t TextWidth(const std::string& text) {
    size_t width = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // The lead byte alone decides the width. "端口 port" has 13 bytes but takes 9 columns: 2 + 2
        // for the Chinese characters and 5 for the rest.
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) == 0x80)
            continue;  // a continuation byte
        // Three- and four-byte characters (CJK and the full-width forms among them) take two
        // columns; the few narrow ones there are not used here.
        width += byte >= 0xE0 ? 2 : 1;
    }
    return width;
}

std::string FleetRow(const std::string& port, const std::string& from, const std::string& device,
                     const std::string& status, size_t fromWidth, size_t deviceWidth) {
    // Pads but never cuts: a text wider than its column pushes the rest of its row to the right.
    // The caller must therefore pass the widest text's TextWidth as the column width.
    const auto padded = [](const std::string& text, size_t width) {
        const size_t used = TextWidth(text);
        return text + std::string(used < width ? width - used : 0, ' ');
    };
    // The status comes last and gets no padding, so rows carry no added spaces at their end.
    return padded(port, TextWidth(FleetPortHeading)) + "  " + padded(from, fromWidth) + "  " +
           padded(device, deviceWidth) + "  " + status;
}

}  // namespace kestrane::cli

// USB printers behind a COM number, found by what they are rather than where they were plugged
// in: VASTREL_COM<n>=usb://MAKER/MODEL?serial=S names a printer by its IEEE 1284 device ID
// (MFG or MANUFACTURER, MDL or MODEL) and its USB serial number; any part may be left out
// (usb://EPSON, usb:///TM-U300A, usb://?serial=J7HF012345, and usb:// for the only printer
// there is). Parts are percent-decoded; maker and model compare without regard to case, the
// serial number exactly. A path in the printer-class device folder (/dev/usb/...) names one
// device node as it is.
//
// The query is resolved at every open against the kernel's printer-class entries
// (SYS/class/usbmisc/lpN) to the node the entry names (DEV/usb/lpN), so a printer replugged
// under another number is found again. Exactly one printer must match: two are refused with
// both named, none names the printers that were there.
//
// The roots default to /sys and /dev; VASTREL_SYS_ROOT and VASTREL_DEV_ROOT move them (a
// container that mounts the host's sysfs elsewhere, or a test).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vastrel {

struct TUsbRoots {
    std::string Sys = "/sys";
    std::string Dev = "/dev";
};
// From VASTREL_SYS_ROOT and VASTREL_DEV_ROOT where set.
TUsbRoots ConfiguredUsbRoots();

struct TUsbQuery {
    std::string Maker;  // empty: any
    std::string Model;
    std::string Serial;
};

// Whether the configured path names a USB printer: a usb:// query, or a path in the
// printer-class device folder DEV/usb/.
bool IsUsbQuery(const std::string& path);
bool IsUsbDevicePath(const std::string& path, const TUsbRoots& roots);
// The parts of usb://MAKER/MODEL?serial=S; nullopt with the reason in error when the text is
// none (a third part, a parameter other than serial, an empty or repeated one, bad escapes).
std::optional<TUsbQuery> ParseUsbQuery(const std::string& path, std::string& error);

// One printer-class entry as the kernel shows it.
struct TUsbPrinter {
    std::string Name;  // lpN
    std::string Node;  // DEV/usb/lpN, from the entry's DEVNAME
    std::string Maker;
    std::string Model;
    std::string Serial;            // empty when the printer reports none
    std::string Identity() const;  // "EPSON TM-U300A, serial J7HF012345"
    std::string Describe() const;  // "lp1 (EPSON TM-U300A, serial J7HF012345)"
};

// The printer-class entries under the roots, in lp number order; none when there is no such
// folder.
std::vector<TUsbPrinter> ListUsbPrinters(const TUsbRoots& roots);
// The values of an IEEE 1284 device ID for maker and model, either key spelling.
void ParseDeviceId(const std::string& deviceId, std::string& maker, std::string& model);

enum class TUsbOutcome { Found, NoneMatches, SeveralMatch, BadName };

struct TUsbResolution {
    TUsbOutcome Outcome = TUsbOutcome::Found;
    std::string Node;  // empty when the query was refused
    // What the port stands for, for the trace: the query and the match, or why there is none
    // ("... no printer matches; seen: lp0 (...)", "... 2 printers match: lp0 (...), lp1 (...)").
    std::string Text;
};
TUsbResolution ResolveUsbQuery(const std::string& path, const TUsbRoots& roots);
// What a device path in the printer-class folder stands for: "PATH (EPSON TM-U300A, serial
// J7)" when an entry names that node, "PATH (no printer-class entry)" when none does.
std::string DescribeUsbNode(const std::string& path, const TUsbRoots& roots);
// The path a configured name opens now: the node a usb:// query resolves to, or the device
// path as it is; with the text for the trace. Empty node: refused, and the text says why.
TUsbResolution ResolveUsbPath(const std::string& configured, const TUsbRoots& roots);

}  // namespace vastrel

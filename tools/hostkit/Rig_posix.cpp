/*
 * Gives a test numbered virtual printers and points the driver at them through environment
 * variables. Starting printer n puts a fresh program in the map, sets VASTREL_COMn to the path or
 * name to open, then sends the opening commands in order; the first that fails ends the start with
 * false. The calls that talk to a printer look it up with at(), so a number that was not started,
 * or was marked missing, throws std::out_of_range. The variables belong to the whole process, so
 * two rigs using the same number would overwrite each other's.
 */
#include <stdlib.h>

#include <map>

#include "Rig.h"
#include "VirtualPrinter.h"

namespace kestrane::e2e {

struct TRig::Impl {
    std::map<int, std::unique_ptr<test::TVirtualPrinter>> Printers;
    std::string Dir;
    bool Begin(int n, const test::TVirtualPrinter::TOptions& options,
               const std::vector<std::string>& commands, TRig& rig);
};

TRig::TRig() : FImpl(std::make_unique<Impl>()) {
    char pattern[] = "/tmp/kestrane-rig-XXXXXX";
    FImpl->Dir = mkdtemp(pattern);
}

TRig::~TRig() {
    for (auto& [n, printer] : FImpl->Printers)
        unsetenv(("VASTREL_COM" + std::to_string(n)).c_str());
    unsetenv("VASTREL_DEV_ROOT");
    unsetenv("VASTREL_SYS_ROOT");
    // The printers end before their folder goes: their links and USB mounts lie inside it, and rm
    // -rf must not meet a live mount.
    FImpl->Printers.clear();
    std::string cmd = "rm -rf '" + FImpl->Dir + "'";
    if (system(cmd.c_str()) != 0) {
    }
}

bool TRig::Start(int n, const std::vector<std::string>& commands) {
    // The driver opens the symlink, which follows the printer across a hang-up.
    test::TVirtualPrinter::TOptions options;
    options.Link = FImpl->Dir + "/com" + std::to_string(n);
    return FImpl->Begin(n, options, commands, *this);
}

bool TRig::StartNetwork(int n, const std::vector<std::string>& commands) {
    return FImpl->Begin(n, {.Tcp = true}, commands, *this);
}

bool TRig::StartUsb(int n, const TUsb& usb, const std::vector<std::string>& commands) {
    if (!UsbUnavailable().empty())
        return false;
    // One /dev and one /sys for every USB printer of the rig, as on a machine.
    const std::string root = FImpl->Dir + "/usb";
    test::TVirtualPrinter::TOptions options{.Usb = usb.Lp, .UsbRoot = root};
    options.Args = {"--usb-model", usb.Model};
    if (!usb.Serial.empty())
        options.Args.insert(options.Args.end(), {"--usb-serial", usb.Serial});
    FImpl->Printers.erase(n);
    auto& printer = FImpl->Printers[n] = std::make_unique<test::TVirtualPrinter>(options);
    setenv("VASTREL_DEV_ROOT", printer->UsbDevRoot().c_str(), 1);
    setenv("VASTREL_SYS_ROOT", printer->UsbSysRoot().c_str(), 1);
    std::string name = "usb://EPSON/" + usb.Model;
    if (!usb.Serial.empty())
        name += "?serial=" + usb.Serial;
    if (usb.ByPath)
        name = printer->Path();
    if (!usb.Name.empty())
        name = usb.Name;
    setenv(("VASTREL_COM" + std::to_string(n)).c_str(), name.c_str(), 1);
    for (const std::string& c : commands)
        if (!Command(n, c))
            return false;
    return true;
}

std::string TRig::UsbUnavailable() {
    return test::TVirtualPrinter::UsbUnavailable();
}

std::string TRig::UsbNode(int n) {
    return FImpl->Printers.at(n)->Path();
}

bool TRig::Impl::Begin(int n, const test::TVirtualPrinter::TOptions& options,
                       const std::vector<std::string>& commands, TRig& rig) {
    // The old printer n must be gone before the new one starts, since both use the same link;
    // replaced by the assignment alone, it would quit after its successor had made the link. If
    // the constructor throws, n stays without an entry.
    Printers.erase(n);
    auto& printer = Printers[n] = std::make_unique<test::TVirtualPrinter>(options);
    const std::string path = options.Tcp ? printer->Path() : options.Link;
    setenv(("VASTREL_COM" + std::to_string(n)).c_str(), path.c_str(), 1);
    for (const std::string& c : commands)
        if (!rig.Command(n, c))
            return false;
    return true;
}

void TRig::Missing(int n) {
    FImpl->Printers.erase(n);
    setenv(("VASTREL_COM" + std::to_string(n)).c_str(), "/nonexistent/kestrane-port", 1);
}

bool TRig::Command(int n, const std::string& command) {
    return FImpl->Printers.at(n)->Command(command);
}

bool TRig::WaitFor(int n, const std::string& prefix, std::chrono::milliseconds timeout) {
    return FImpl->Printers.at(n)->WaitFor(prefix, timeout).has_value();
}

std::vector<uint8_t> TRig::Raw(int n) {
    return FImpl->Printers.at(n)->RawBytes();
}

std::vector<std::string> TRig::Transcript(int n) {
    return FImpl->Printers.at(n)->TranscriptLines();
}

}  // namespace kestrane::e2e

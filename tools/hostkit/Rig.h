// Virtual printers for end-to-end tests, one per COM port number. Native: each is a
// kestrane-vprinter the rig starts, published to our serial library through VASTREL_COM<n>.
// Windows (under Wine): the test's wrapper script has started them natively and mapped them
// as COM ports in the Wine prefix; the rig reaches their command FIFOs and files through the
// Z: drive. Either way a test sees the same calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrane::e2e {

class TRig {
  public:
    TRig();
    ~TRig();
    TRig(const TRig&) = delete;
    TRig& operator=(const TRig&) = delete;

    // A ready virtual printer on COMn (reset to its defaults when it exists already); the
    // commands are sent to it before the test goes on.
    bool Start(int n, const std::vector<std::string>& commands = {});
    // The same with a network printer on loopback behind COMn (native: started here; under
    // Wine: the wrapper started it for the ports in KESTRANE_TCP_PORTS).
    bool StartNetwork(int n, const std::vector<std::string>& commands = {});
    // A USB printer (native only: a FUSE file as /dev/usb/lpN below the rig's own /dev and
    // /sys, which VASTREL_DEV_ROOT and VASTREL_SYS_ROOT name) behind COMn: by the usb:// name
    // of its maker, model and serial number, or by its device path. False where FUSE cannot
    // be had (UsbUnavailable says why).
    struct TUsb {
        int Lp = 0;
        std::string Serial{};
        std::string Model = "TM-U300A";
        bool ByPath = false;  // VASTREL_COMn=DEV/usb/lpN instead of usb://EPSON/MODEL?serial=S
        std::string Name{};   // VASTREL_COMn as given, instead of either
    };
    bool StartUsb(int n, const TUsb& usb, const std::vector<std::string>& commands = {});
    static std::string UsbUnavailable();
    // The device path of COMn's USB printer now (it moves on replug).
    std::string UsbNode(int n);

    // Points COMn at nothing: opening it fails.
    void Missing(int n);

    // Sends one command (see the virtual printer's README section); true once acknowledged.
    bool Command(int n, const std::string& command);
    // Waits for the printer's next event line starting with prefix (e.g. "CUT").
    bool WaitFor(int n, const std::string& prefix, std::chrono::milliseconds timeout);

    // What the printer received and printed since Start.
    std::vector<uint8_t> Raw(int n);
    std::vector<std::string> Transcript(int n);

    struct Impl;

  private:
    std::unique_ptr<Impl> FImpl;
};

// Bytes from a hex string like "1B 40 0A".
std::vector<uint8_t> Hex(const std::string& hex);
// The bytes without every ESC v (the idle status polls that fall between jobs).
std::vector<uint8_t> WithoutStatusRequests(const std::vector<uint8_t>& bytes);

}  // namespace kestrane::e2e

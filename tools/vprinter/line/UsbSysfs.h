// The kernel's view of one USB printer, laid out as the printer-class driver lays it out, in
// folders that stand for /sys and /dev:
//
//   SYS/class/usbmisc/lpN -> ../../devices/<root>/usb1/1-1/1-1:1.0/usbmisc/lpN
//   .../1-1/                serial (when the printer has one), manufacturer, product,
//                           idVendor, idProduct: the USB device
//   .../1-1/1-1:1.0/        ieee1284_id (the IEEE 1284 device ID, no line end), bInterface*
//   .../usbmisc/lpN/        dev, uevent (DEVNAME=usb/lpN), device -> ../../ (the interface)
//   DEV/usb/lpN -> the file that plays the device node
//
// Plug creates the entry (the node before the class link, so whoever finds the entry finds
// the node); Unplug removes it again (the class link first). Nothing here is a real device.
#pragma once

#include <string>

namespace vprinter {

struct TUsbIdentity {
    std::string Maker = "EPSON";
    std::string Model = "TM-U300A";
    std::string Serial;    // empty: the printer reports none, and there is no serial file
    std::string DeviceId;  // empty: built from maker and model
    // What ieee1284_id holds.
    std::string Ieee1284Id() const;
};

class TUsbSysfs {
  public:
    // Throws std::system_error when a root is not a folder.
    TUsbSysfs(std::string devRoot, std::string sysRoot, TUsbIdentity identity);
    ~TUsbSysfs();  // unplugs
    TUsbSysfs(const TUsbSysfs&) = delete;
    TUsbSysfs& operator=(const TUsbSysfs&) = delete;

    // Appears as lpN with the node pointing at target; throws std::system_error when lpN is
    // taken (by anything in either root) or cannot be written.
    void Plug(int number, const std::string& target);
    void Unplug();

    bool Plugged() const { return FNumber >= 0; }
    int Number() const { return FNumber; }
    const std::string& DevRoot() const { return FDevRoot; }  // absolute
    std::string NodePath(int number) const;                  // DEV/usb/lpN
    std::string ClassPath(int number) const;                 // SYS/class/usbmisc/lpN

  private:
    std::string FDevRoot;
    std::string FSysRoot;
    std::string FDeviceDir;  // SYS/devices/<ours>: everything below it is ours
    TUsbIdentity FIdentity;
    int FNumber = -1;
    std::string FTarget;       // where our node points
    std::string FClassTarget;  // where our class link points
};

}  // namespace vprinter

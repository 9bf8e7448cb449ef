// Linux has no file of ours beside the library: the environment is the configuration, and a
// configured path names the device itself: a USB printer's when it lies in the printer-class
// device folder, else a serial line's.
#include "PortConfig.h"
#include "UsbQuery.h"

namespace vastrel {

std::string SiteFilePath(uint16_t /*Port*/) {
    return {};
}

TPortConfig PlatformPortConfig(uint16_t port, const std::string& configured) {
    if (IsUsbDevicePath(configured, ConfiguredUsbRoots()))
        return {TPortKind::Usb, configured, true};
    if (!configured.empty())
        return {TPortKind::Serial, configured, true};
    return {TPortKind::Serial, "/dev/ttyS" + std::to_string(static_cast<int>(port) - 1), false};
}

}  // namespace vastrel

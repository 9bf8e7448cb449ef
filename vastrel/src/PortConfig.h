// Where a COM number leads. A site names the device (or network printer) of COM<n> in the
// environment variable VASTREL_COM<n>; on Windows also in Vastrel.ini beside Vastrel.dll,
// section [ports], key COM<n>. The environment comes first. A value tcp://HOST[:PORT] names
// a printer that speaks ESC/POS raw over TCP (port 9100 when left out; an IPv6 literal in
// brackets, tcp://[::1]:9100). A value usb://MAKER/MODEL?serial=S, or on Linux a path in the
// printer-class device folder /dev/usb/, names a USB printer (UsbQuery.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vastrel {

// What a COM number leads to, and how the library reaches it. The factory (DeviceFactory.h)
// makes the device of that kind.
enum class TPortKind {
    Serial,   // a serial line: Linux a tty, Windows a COM port
    Network,  // a printer on tcp://HOST:PORT
    Usb,      // a USB printer: usb://MAKER/MODEL?serial=S, or its device in /dev/usb/
};

struct TPortConfig {
    TPortKind Kind = TPortKind::Serial;
    std::string Path;         // the device path or the address, as configured
    bool Configured = false;  // named by the site, not the platform's default name
};

TPortConfig PortConfigFor(uint16_t port);

// What the site configured for COM<Port>; empty when nothing.
std::string ConfiguredPath(uint16_t port);
// The platform's own part of PortConfigFor: what it makes of a configured path (empty when
// nothing is configured), and the name of COM<Port> when nothing is.
TPortConfig PlatformPortConfig(uint16_t port, const std::string& configured);
// The platform's own part of ConfiguredPath, asked when the environment says nothing.
std::string SiteFilePath(uint16_t port);

struct TTcpAddress {
    std::string Host;  // name or literal, without brackets
    std::string Service;
};

// Whether the configured path names a network printer at all.
bool IsTcpPath(const std::string& path);
// The address of tcp://HOST[:PORT]; nullopt when the text is not one (no host, a port that
// is not a number in 1..65535, an unclosed bracket, anything after the port).
std::optional<TTcpAddress> ParseTcpPath(const std::string& path);

}  // namespace vastrel

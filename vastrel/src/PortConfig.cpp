/*
 * Decides what a COM number leads to and splits network addresses into host and service.
 * PortConfigFor sorts the text from ConfiguredPath by its form: tcp first, then a USB query, and
 * the rest, empty text included, goes to the platform's part. It does not check the address, so a
 * malformed tcp one still counts as Network until ParseTcpPath refuses it.
 */
#include "PortConfig.h"

#include <cstdlib>

#include "UsbQuery.h"

namespace vastrel {

namespace {

constexpr const char* TcpScheme = "tcp://";
constexpr const char* DefaultService = "9100";

// Five digits at most keep strtol far from overflow; 99999 passes here and fails the range check
// later.
bool AllDigits(const std::string& text) {
    if (text.empty() || text.size() > 5)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

}  // namespace

std::string ConfiguredPath(uint16_t port) {
    const std::string name = "VASTREL_COM" + std::to_string(port);
    // A variable set to nothing counts as unset.
    if (const char* path = std::getenv(name.c_str()); path != nullptr && *path != '\0')
        return path;
    return SiteFilePath(port);
}

TPortConfig PortConfigFor(uint16_t port) {
    const std::string configured = ConfiguredPath(port);
    if (IsTcpPath(configured))
        return {TPortKind::Network, configured, true};
    if (IsUsbQuery(configured))
        return {TPortKind::Usb, configured, true};
    return PlatformPortConfig(port, configured);
}

bool IsTcpPath(const std::string& path) {
    return path.rfind(TcpScheme, 0) == 0;
}

std::optional<TTcpAddress> ParseTcpPath(const std::string& path) {
    if (!IsTcpPath(path))
        return std::nullopt;
    const std::string rest = path.substr(std::char_traits<char>::length(TcpScheme));
    TTcpAddress address;
    std::string after;
    if (rest.starts_with("[")) {
        const size_t close = rest.find(']');
        if (close == std::string::npos)
            return std::nullopt;
        address.Host = rest.substr(1, close - 1);
        after = rest.substr(close + 1);
    } else {
        // The first colon ends the host, so an IPv6 literal without brackets is refused.
        const size_t colon = rest.find(':');
        address.Host = rest.substr(0, colon);
        after = colon == std::string::npos ? std::string() : rest.substr(colon);
        if (address.Host.find_first_of("/[]") != std::string::npos)
            return std::nullopt;
    }
    if (address.Host.empty())
        return std::nullopt;
    if (after.empty()) {
        address.Service = DefaultService;
        return address;
    }
    if (after[0] != ':' || !AllDigits(after.substr(1)))
        return std::nullopt;
    const long number = std::strtol(after.c_str() + 1, nullptr, 10);
    if (number < 1 || number > 65535)
        return std::nullopt;
    // Written back from the number, so 09100 becomes 9100.
    address.Service = std::to_string(number);
    return address;
}

}  // namespace vastrel

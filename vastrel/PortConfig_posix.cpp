// Linux has no file of ours beside the library: the environment is the configuration, and a
// configured path names the device itself.
#include "PortConfig.h"

namespace vastrel {

std::string SiteFilePath(uint16_t /*Port*/) {
    return {};
}

TPortConfig PlatformPortConfig(uint16_t port, const std::string& configured) {
    if (!configured.empty())
        return {TPortKind::Serial, configured, true};
    return {TPortKind::Serial, "/dev/ttyS" + std::to_string(static_cast<int>(port) - 1), false};
}

}  // namespace vastrel

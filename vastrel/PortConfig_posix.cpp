// Linux has no file of ours beside the library: the environment is the configuration.
#include "PortConfig.h"

namespace vastrel {

std::string SiteFilePath(uint16_t /*Port*/) {
    return {};
}

}  // namespace vastrel

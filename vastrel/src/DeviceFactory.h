// The one place that makes a device: the kind the port's configuration names (PortConfig.h).
#pragma once

#include <cstdint>
#include <memory>

#include "PortConfig.h"
#include "TDevice.h"

namespace vastrel {

// The open device, or nullptr with the system's code of the failure in error. Access and
// share are the caller's CreateFile arguments (only a Windows COM port takes them).
std::unique_ptr<TDevice> OpenDevice(const TPortConfig& config, uint32_t access, uint32_t share,
                                    int& error);

}  // namespace vastrel

// Opening a printer's COM port: through the serial library, with the fixed line settings.
#pragma once

#include <cstdint>

#include "device/SerialApi.h"

namespace kestrane {

// Sets the 30 s wait time-out, opens the port, sizes its queues and fixes its line settings.
// True when the port is open and the settings were accepted. When the open fails nothing else
// is called; when the settings are refused the port is closed again, so that nothing is left
// open that no one would ever close.
bool OpenComPort(const TSerialApi& api, uint16_t port);

}  // namespace kestrane

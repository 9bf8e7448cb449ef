// The library's one driver: the instance the exports adapt onto, made on first use and freed
// by the unload. Owner thread only.
#pragma once

#include "driver/TDriver.h"

namespace kestrane {

TDriver& Driver();

// Unload: stops every worker and frees the driver once no worker can touch it any more.
// Returns false when a worker could not be stopped in time; the driver is then left allocated
// (the module must stay mapped too).
bool DriverUnload();

}  // namespace kestrane

// Printer registration, and the driver's share of the library unload.
#pragma once

#include <cstdint>

namespace kestrane {

// Unload: stops every worker, and frees the job list and the composing buffer once no worker
// can touch them any more. Returns false when a worker could not be stopped in time; the
// shared state is then left allocated (the module must stay mapped too).
bool DriverUnload();

}  // namespace kestrane

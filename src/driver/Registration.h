// Printer registration, and the driver's share of the library unload. Owner thread only.
#pragma once

#include <cstdint>

#include "device/SerialApi.h"

namespace kestrane {

// Registers a worker for printer (= COM port) n that talks through serial: connects on this
// thread (a status change is reported at once), then starts the worker. False for 0, numbers
// above 255, a number already registered, and a printer that did not answer; the worker of
// one that did not answer ends by itself and its slot stays empty.
bool AddPrinterAt(uint16_t n, const TSerialApi& serial);

// Asks the worker under n to stop and empties its slot; whether there was one.
bool StopPrinter(uint16_t n);

// Unload: stops every worker, and frees the job list and the composing buffer once no worker
// can touch them any more. Returns false when a worker could not be stopped in time; the
// shared state is then left allocated (the module must stay mapped too).
bool DriverUnload();

}  // namespace kestrane

// The table of registered printers: slot n-1 serves printer (= COM port) n, 1..255. The table
// owns nothing; a worker frees itself when it ends. Owner thread only, except that a worker's
// FStatus is an atomic that the table's readers load without a lock.
#pragma once

#include <cstdint>

namespace kestrane {

class TPrn;

constexpr uint16_t MaxPrinterNo = 255;

// The worker under the number, or null for an empty slot, 0 and numbers above 255.
TPrn* PrinterAt(uint16_t printerNo);

// Puts a worker into (or, with null, empties) the slot of a number in 1..255.
void SetPrinterAt(uint16_t printerNo, TPrn* printer);

// The worker's status under the number; offline when there is none.
uint16_t PrinterStatus(uint16_t printerNo);

// True when no printer is registered under the number or its status is 2 or more.
bool PrinterUnavailable(uint16_t printerNo);

// A job for printerNo is waiting: wakes that printer's worker, and the backup's while the
// printer is unavailable, so that one waiting for work fetches it at once. Owner thread.
void WakePrintersFor(uint16_t printerNo, uint16_t backupNo);

}  // namespace kestrane

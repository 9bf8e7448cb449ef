// TPrinterTable: the registered printers, slot n-1 for printer (= COM port) n, 1..255. The
// table owns no worker (a worker frees itself when it ends); it is the job list's TPrinterWaker.
// Owner thread only, except that a worker's FStatus is an atomic the table reads without a lock.
#pragma once

#include <cstdint>

#include "driver/TJobList.h"

namespace kestrane {

class TPrn;

constexpr uint16_t MaxPrinterNo = 255;

class TPrinterTable final : public TPrinterWaker {
  public:
    // The worker under the number, or null for an empty slot, 0 and numbers above 255.
    TPrn* At(uint16_t printerNo) const;
    // Puts a worker into (or, with null, empties) the slot of a number in 1..255.
    void Set(uint16_t printerNo, TPrn* printer);

    // The worker's status under the number; offline when there is none.
    uint16_t Status(uint16_t printerNo) const;

    // TPrinterWaker: no printer under the number, or its status is 2 or more.
    bool PrinterUnavailable(uint16_t printerNo) const override;
    void WakePrinter(uint16_t printerNo) override;

  private:
    TPrn* FSlots[MaxPrinterNo] = {};
};

}  // namespace kestrane

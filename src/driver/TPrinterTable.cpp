/*
 * Keeps the worker pointers by printer number and gives the job list its two answers: whether a
 * printer can take its own jobs, and a wake-up for one. Status, availability and wake-up all look
 * the worker up through At, so an empty slot or a number out of range needs no check of its own.
 */
#include "driver/TPrinterTable.h"

#include "device/EscPos.h"
#include "driver/TPrn.h"
#include "kestrane.h"

// The device layer decodes the codes without the public header; they are the host's codes.
static_assert(kestrane::StatusReady == KESTRANE_STATUS_READY);
static_assert(kestrane::StatusNearEnd == KESTRANE_STATUS_NEAREND);
static_assert(kestrane::StatusPaperOut == KESTRANE_STATUS_PAPEROUT);
static_assert(kestrane::StatusOffline == KESTRANE_STATUS_OFFLINE);
static_assert(kestrane::StatusOther == KESTRANE_STATUS_OTHER);

namespace kestrane {

TPrn* TPrinterTable::At(uint16_t printerNo) const {
    if (printerNo == 0 || printerNo > MaxPrinterNo)
        return nullptr;
    return FSlots[printerNo - 1];
}

void TPrinterTable::Set(uint16_t printerNo, TPrn* printer) {
    if (printerNo == 0 || printerNo > MaxPrinterNo)
        return;
    FSlots[printerNo - 1] = printer;
}

uint16_t TPrinterTable::Status(uint16_t printerNo) const {
    const TPrn* printer = At(printerNo);
    return printer != nullptr ? printer->FStatus.load() : StatusOffline;
}

bool TPrinterTable::PrinterUnavailable(uint16_t printerNo) const {
    // An empty slot reads as offline and so counts as unavailable, while a printer near the end of
    // its paper still takes its own jobs.
    return Status(printerNo) > StatusNearEnd;
}

void TPrinterTable::WakePrinter(uint16_t printerNo) {
    if (TPrn* printer = At(printerNo))
        printer->Wake();
}

}  // namespace kestrane

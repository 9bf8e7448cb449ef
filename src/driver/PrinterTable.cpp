#include "driver/PrinterTable.h"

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

namespace {
TPrn* g_printerTable[MaxPrinterNo] = {};
}

TPrn* PrinterAt(uint16_t printerNo) {
    if (printerNo == 0 || printerNo > MaxPrinterNo)
        return nullptr;
    return g_printerTable[printerNo - 1];
}

void SetPrinterAt(uint16_t printerNo, TPrn* printer) {
    if (printerNo == 0 || printerNo > MaxPrinterNo)
        return;
    g_printerTable[printerNo - 1] = printer;
}

uint16_t PrinterStatus(uint16_t printerNo) {
    const TPrn* printer = PrinterAt(printerNo);
    return printer != nullptr ? printer->FStatus.load() : StatusOffline;
}

bool PrinterUnavailable(uint16_t printerNo) {
    return PrinterStatus(printerNo) > StatusNearEnd;
}

void WakePrintersFor(uint16_t printerNo, uint16_t backupNo) {
    if (TPrn* printer = PrinterAt(printerNo))
        printer->Wake();
    if (PrinterUnavailable(printerNo))
        if (TPrn* backup = PrinterAt(backupNo))
            backup->Wake();
}

}  // namespace kestrane

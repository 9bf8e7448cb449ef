#include "driver/PrinterTable.h"

#include "device/EscPos.h"
#include "driver/TPrn.h"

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

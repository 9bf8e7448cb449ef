/*
 * Maps printer numbers to worker pointers in a fixed array and answers status questions from the
 * worker found there. Lookups go through PrinterAt, so its range check also protects the status
 * readers.
 */
#include "driver/PrinterTable.h"

#include "device/EscPos.h"
#include "driver/Guard.h"
#include "driver/TPrn.h"
#include "kestrane.h"
#include "trace/Trace.h"

namespace kestrane {

namespace {
TPrn* g_printerTable[MaxPrinterNo] = {};
}

TPrn* PrinterAt(uint16_t printerNo) {
    if (printerNo == 0 || printerNo > MaxPrinterNo)
        return nullptr;
    // Numbers start at 1 and the array at 0: printer 255 uses index 254.
    return g_printerTable[printerNo - 1];
}

void SetPrinterAt(uint16_t printerNo, TPrn* printer) {
    if (printerNo == 0 || printerNo > MaxPrinterNo)
        return;
    g_printerTable[printerNo - 1] = printer;
}

bool PrinterUnavailable(uint16_t printerNo) {
    const TPrn* printer = PrinterAt(printerNo);
    return printer == nullptr || printer->FStatus.load() > StatusNearEnd;
}

}  // namespace kestrane

extern "C" uint16_t KESTRANE_CALL TransmitPrinterStatus(uint32_t printerNo) {
    const kestrane::TPrn* printer = kestrane::PrinterAt(kestrane::Low16(printerNo));
    // The status is loaded once, so the traced value and the returned one agree even if the worker
    // changes it meanwhile.
    const uint16_t status = printer != nullptr ? printer->FStatus.load() : kestrane::StatusOffline;
    KTRACE("TransmitPrinterStatus(%u) -> %u (%s)", kestrane::Low16(printerNo), status,
           kestrane::StatusWords(status));
    return status;
}

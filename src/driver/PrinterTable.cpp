#include "driver/PrinterTable.h"

#include "device/EscPos.h"
#include "driver/Guard.h"
#include "driver/TPrn.h"
#include "kestrane.h"
#include "trace/Trace.h"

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

bool PrinterUnavailable(uint16_t printerNo) {
    const TPrn* printer = PrinterAt(printerNo);
    return printer == nullptr || printer->FStatus.load() > StatusNearEnd;
}

}  // namespace kestrane

extern "C" uint16_t KESTRANE_CALL TransmitPrinterStatus(uint32_t printerNo) {
    const kestrane::TPrn* printer = kestrane::PrinterAt(kestrane::Low16(printerNo));
    const uint16_t status = printer != nullptr ? printer->FStatus.load() : kestrane::StatusOffline;
    KTRACE("TransmitPrinterStatus(%u) -> %u", kestrane::Low16(printerNo), status);
    return status;
}

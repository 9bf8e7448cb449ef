#include "driver/Registration.h"

#include <memory>

#include "driver/Guard.h"
#include "driver/JobComposition.h"
#include "driver/PrinterTable.h"
#include "driver/TJobList.h"
#include "driver/TPrn.h"
#include "kestrane.h"
#include "rtl/Thread.h"

namespace kestrane {

namespace {
// How long the unload waits for workers to leave library code after it released them.
constexpr uint32_t UnloadWaitMs = 3000;
}  // namespace

bool DriverUnload() {
    for (uint32_t n = 1; n <= MaxPrinterNo; ++n)
        RemovePrinter(n);
    // Workers blocked in a main-thread step, a serial call or a pause are released: the
    // steps fail, the ports are closed under the calls, the pauses end on the stop request.
    rtl::ReleaseAllSynchronize();
    CloseWorkerPorts(VastrelSerialApi());
    if (!rtl::WaitAllThreadsLeft(UnloadWaitMs))
        return false;
    FreeJobList();
    FreeComposeBuffer();
    return true;
}

}  // namespace kestrane

using namespace kestrane;

extern "C" {

int32_t KESTRANE_CALL AddPrinter(uint32_t printerNo) {
    const uint16_t n = Low16(printerNo);
    if (PrinterAt(n) != nullptr || n == 0 || n > MaxPrinterNo)
        return HostFalse;
    TPrn* printer = nullptr;
    try {
        auto created = std::make_unique<TPrn>();
        created->FPortNo = n;
        RegisterWorkerPort(*created);
        printer = created.release();  // from here on the worker owns itself once started
    } catch (...) {
        return HostFalse;
    }
    SetPrinterAt(n, printer);
    bool connected = false;
    try {
        connected = printer->Connect();  // on this thread; a status change is reported now
    } catch (...) {
        connected = false;
    }
    try {
        printer->Resume();
    } catch (...) {
        // No thread: nothing else will ever free it.
        if (PrinterAt(n) == printer)
            SetPrinterAt(n, nullptr);
        delete printer;
        return HostFalse;
    }
    if (!connected) {
        printer->Terminate();  // it ends by itself and closes its port
        if (PrinterAt(n) == printer)
            SetPrinterAt(n, nullptr);
        return HostFalse;
    }
    return HostTrue;
}

int32_t KESTRANE_CALL RemovePrinter(uint32_t printerNo) {
    const uint16_t n = Low16(printerNo);
    if (TPrn* printer = PrinterAt(n)) {
        printer->Terminate();
        SetPrinterAt(n, nullptr);
    }
    return HostTrue;
}

}  // extern "C"

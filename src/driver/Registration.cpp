#include "driver/Registration.h"

#include <memory>

#include "driver/Guard.h"
#include "driver/JobComposition.h"
#include "driver/PrinterTable.h"
#include "driver/TJobList.h"
#include "driver/TPrn.h"
#include "kestrane.h"
#include "rtl/Thread.h"
#include "trace/Trace.h"

namespace kestrane {

namespace {
// How long the unload waits for workers to leave library code after it released them.
constexpr uint32_t UnloadWaitMs = 3000;

// Asks the worker under n to stop, closes its port (which ends a wait on a silent printer)
// and empties its slot; whether there was one.
bool StopPrinter(uint16_t n) {
    TPrn* printer = PrinterAt(n);
    if (printer == nullptr)
        return false;
    SetPrinterAt(n, nullptr);
    printer->Stop();
    return true;
}

}  // namespace

bool DriverUnload() {
    for (uint16_t n = 1; n <= MaxPrinterNo; ++n)
        if (StopPrinter(n))
            KTRACE("unload stops the COM%u worker", n);
    // Workers blocked in a main-thread step, a serial call or a pause are released: the
    // steps fail, the ports are closed under the calls, the pauses end on the stop request.
    rtl::ReleaseAllSynchronize();
    CloseWorkerPorts(VastrelSerialApi());
    if (!rtl::WaitAllThreadsLeft(UnloadWaitMs)) {
        KTRACE("unload: a worker did not leave in time; the library stays mapped");
        return false;
    }
    FreeJobList();
    FreeComposeBuffer();
    return true;
}

namespace {

int32_t AddPrinterAt(uint16_t n) {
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
        printer->Stop();  // it ends by itself
        if (PrinterAt(n) == printer)
            SetPrinterAt(n, nullptr);
        return HostFalse;
    }
    return HostTrue;
}

}  // namespace

}  // namespace kestrane

using namespace kestrane;

extern "C" {

int32_t KESTRANE_CALL AddPrinter(uint32_t printerNo) {
    const uint16_t n = Low16(printerNo);
    const int32_t result = AddPrinterAt(n);
    KTRACE("AddPrinter(%u) -> %d", n, result);
    return result;
}

int32_t KESTRANE_CALL RemovePrinter(uint32_t printerNo) {
    const uint16_t n = Low16(printerNo);
    const bool stopped = StopPrinter(n);
    KTRACE("RemovePrinter(%u) -> -1%s", n, stopped ? "" : " (no printer)");
    return HostTrue;
}

}  // extern "C"

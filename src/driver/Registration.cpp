#include "driver/Registration.h"

#include <memory>

#include "driver/JobComposition.h"
#include "driver/PrinterTable.h"
#include "driver/TJobList.h"
#include "driver/TPrn.h"
#include "rtl/Thread.h"
#include "trace/Trace.h"

namespace kestrane {

namespace {
// How long the unload waits for workers to leave library code after it released them.
constexpr uint32_t UnloadWaitMs = 3000;
}  // namespace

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

bool AddPrinterAt(uint16_t n, const TSerialApi& serial) {
    if (PrinterAt(n) != nullptr || n == 0 || n > MaxPrinterNo)
        return false;
    TPrn* printer = nullptr;
    try {
        auto created = std::make_unique<TPrn>(serial);
        created->FPortNo = n;
        RegisterWorkerPort(*created);
        printer = created.release();  // from here on the worker owns itself once started
    } catch (...) {
        return false;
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
        return false;
    }
    if (!connected) {
        if (PrinterAt(n) == printer)
            SetPrinterAt(n, nullptr);
        printer->Stop();  // it ends by itself
        return false;
    }
    return true;
}

}  // namespace kestrane

#include "driver/TDriver.h"

#include "driver/TPrn.h"
#include "rtl/Thread.h"
#include "rtl/Tick.h"
#include "trace/Trace.h"

namespace kestrane {

namespace {
// How long the unload waits for workers to leave library code after it released them, and
// for the serial calls that closing their ports ends.
constexpr uint32_t UnloadWaitMs = 3000;
constexpr uint32_t UnloadPortWaitMs = 1000;
}  // namespace

TDriver::~TDriver() {
    if (!FUnloaded)
        Unload();
}

const char* TDriver::PortHeld(uint16_t n) const {
    const std::shared_ptr<TPrinterPort> port = FPorts[n - 1].lock();
    if (!port || port->Released())
        return nullptr;
    return port->Shut() ? "an open under way" : "a job in hand that is finishing its exchange";
}

bool TDriver::AddPrinter(uint16_t n, const TSerialApi& serial) {
    if (n == 0 || n > MaxPrinterNo || FPrinters.At(n) != nullptr)
        return false;
    if (const char* why = PortHeld(n)) {
        KTRACE(
            "AddPrinter(%u): COM%u is still held by the removed printer's worker (%s); the "
            "host may try again a little later",
            n, n, why);
        return false;
    }
    TPrn* printer = nullptr;
    try {
        auto port = std::make_shared<TPrinterPort>(serial, n);
        auto created = std::make_unique<TPrn>(FJobs, FEvents, n, port);
        FPorts[n - 1] = port;
        printer = created.release();  // from here on the worker owns itself once started
    } catch (...) {
        return false;
    }
    FPrinters.Set(n, printer);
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
        if (FPrinters.At(n) == printer)
            FPrinters.Set(n, nullptr);
        delete printer;
        return false;
    }
    if (!connected) {
        if (FPrinters.At(n) == printer)
            FPrinters.Set(n, nullptr);
        printer->Stop();  // it ends by itself
        return false;
    }
    return true;
}

bool TDriver::RemovePrinter(uint16_t n) {
    TPrn* printer = FPrinters.At(n);
    if (printer == nullptr)
        return false;
    FPrinters.Set(n, nullptr);
    // Its waiting jobs are the backups' from now on.
    FJobs.WakeBackupsOf(n);
    printer->Stop();
    return true;
}

bool TDriver::Unload() {
    FUnloaded = true;
    for (uint16_t n = 1; n <= MaxPrinterNo; ++n)
        if (TPrn* printer = FPrinters.At(n)) {
            FPrinters.Set(n, nullptr);
            printer->Terminate();
            KTRACE("unload stops the COM%u worker", n);
        }
    // Workers blocked in a main-thread step, a serial call or a pause are released: the
    // steps fail, the ports are closed under the calls, the pauses end on the stop request.
    // Removed workers that still finish a job are among them.
    rtl::ReleaseAllSynchronize();
    const uint32_t start = rtl::TickCount();
    for (std::weak_ptr<TPrinterPort>& slot : FPorts)
        if (const std::shared_ptr<TPrinterPort> port = slot.lock()) {
            const uint32_t spent = rtl::TicksSince(start, rtl::TickCount());
            port->CloseFromOutside(spent < UnloadPortWaitMs ? UnloadPortWaitMs - spent : 0, true);
        }
    if (!rtl::WaitAllThreadsLeft(UnloadWaitMs)) {
        KTRACE("unload: a worker did not leave in time; the library stays mapped");
        return false;
    }
    FJobs.Clear();
    FComposition.FreeBuffer();
    return true;
}

}  // namespace kestrane

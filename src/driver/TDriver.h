// TDriver: the driver's whole state and what the exports do with it. It owns the printer
// table, the job list, the composition and the host callback; the workers it starts own
// themselves (each frees itself when it ends) and reach the job list and the callback through
// references it gives them when it makes them. The library holds one (driver/Registration.h)
// and its exports adapt onto it; a test makes its own. Owner thread only.
//
// Ports: a worker's port object is shared with the driver's record of the number, so that
// AddPrinter of a number whose removed worker still holds the port (a job in hand finishing
// its exchange, an open that cannot be cut short) refuses until that worker has let go of it,
// and never two objects use one port.
#pragma once

#include <cstdint>
#include <memory>

#include "device/SerialApi.h"
#include "device/TPrinterPort.h"
#include "driver/HostCallback.h"
#include "driver/TComposition.h"
#include "driver/TJobList.h"
#include "driver/TPrinterTable.h"

namespace kestrane {

class TDriver {
  public:
    TDriver() = default;
    TDriver(const TDriver&) = delete;
    TDriver& operator=(const TDriver&) = delete;
    // Unloads when Unload has not run (a test's own driver).
    ~TDriver();

    // Registers a worker for printer (= COM port) n that talks through serial: connects on
    // this thread (a status change is reported at once), then starts the worker. False for 0,
    // numbers above 255, a number already registered, a port that the removed printer's worker
    // still holds, and a printer that did not answer; the worker of one that did not answer
    // ends by itself and its slot stays empty.
    bool AddPrinter(uint16_t n, const TSerialApi& serial);
    // Asks the worker under n to stop and empties its slot; whether there was one.
    bool RemovePrinter(uint16_t n);
    uint16_t PrinterStatus(uint16_t n) const { return FPrinters.Status(n); }

    void SetCallback(int32_t context, TDriverCallback callback) { FEvents.Set(context, callback); }
    bool CommitJob() { return FComposition.Commit(FJobs); }
    bool RemoveJob(int32_t jobId, uint16_t jobType) { return FJobs.Remove(jobId, jobType, false); }

    // Stops every worker, and frees the jobs and the composing buffer once no worker can touch
    // them any more. False when a worker could not be stopped in time; the shared state is
    // then left allocated (the module must stay mapped too).
    bool Unload();

    TJobList& Jobs() { return FJobs; }
    const TPrinterTable& Printers() const { return FPrinters; }
    TPrinterTable& Printers() { return FPrinters; }
    TComposition& Composition() { return FComposition; }
    const THostCallback& Events() const { return FEvents; }

  private:
    THostCallback FEvents;
    TPrinterTable FPrinters;
    TJobList FJobs{FEvents, FPrinters};
    TComposition FComposition;
    // Slot n-1: the port object last given to a worker of number n, while that worker lives.
    std::weak_ptr<TPrinterPort> FPorts[MaxPrinterNo];
    bool FUnloaded = false;

    // Why the number cannot be given to a new worker now, or null when it can.
    const char* PortHeld(uint16_t n) const;
};

}  // namespace kestrane

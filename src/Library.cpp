#include "Library.h"

#include "common/TSyncHelper.h"
#include "device/SerialApi.h"
#include "driver/Registration.h"
#include "forms/Dialog.h"
#include "rtl/Thread.h"
#include "trace/Trace.h"

namespace kestrane {

void LibraryLoad() {
    // First: the thread that loads us becomes the owner thread, and the dispatcher exists
    // before anything could ask it for a step.
    CreateSyncHelper();
    // Off unless a technician asked for it: then it only opens its file here.
    trace::Start(trace::SettingsFromEnvironment());
    // Bound now, so that a missing serial library shows in the trace from the start; without
    // it every AddPrinter fails as a port that cannot be opened.
    VastrelSerialApi();
}

void LibraryUnload() {
    trace::UnloadBegins();
    // Stops every worker and, once none can touch them, frees the job list (with every job
    // still in it, no events) and the composing buffer.
    const bool stopped = DriverUnload();
    forms::FreeMessageFont();
    // Last: it fails whatever request is still waiting, then takes its hook and window away.
    FreeSyncHelper();
    // Only once no worker can be inside it; a worker that could not be stopped keeps it.
    if (stopped)
        ReleaseSerialLibrary();
    // After everything that could still write a line; its thread is gone before we return.
    const bool traceStopped = trace::Stop(stopped);
    // A worker that could not be got out of our code in time must not have it unmapped under
    // it.
    if (!stopped || !traceStopped)
        rtl::PinModule();
    if (!stopped)
        rtl::PinModuleNamed("Vastrel.dll");  // its code is what such a worker calls next
}

}  // namespace kestrane

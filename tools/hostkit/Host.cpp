/*
 * Binds the library's exports to function pointers, logs the events it reports and serves its
 * steps while waiting for them. Load has to come first, since it fills the pointers that both the
 * calls and the pump go through. Events enter at Record and land in the log that Count and WaitFor
 * read.
 */
#include "Host.h"

#include <chrono>

namespace kestrane::e2e {

namespace {
THost* GRecording = nullptr;  // the host whose log receives the library's events
}

// The library takes a plain function pointer, so this is static and finds its host through
// GRecording: the host loaded last.
int32_t KESTRANE_CALL THost::Record(int32_t /*context*/, int32_t value, const char* name) {
    if (GRecording != nullptr)
        GRecording->FEvents.push_back({name, value});
    return 0;
}

bool THost::Load() {
    if (!LoadModule())
        return false;
#define KESTRANE_RESOLVE(field, name) field = reinterpret_cast<decltype(field)>(Resolve(name))
    KESTRANE_RESOLVE(FAddPrinter, "AddPrinter");
    KESTRANE_RESOLVE(FRemovePrinter, "RemovePrinter");
    KESTRANE_RESOLVE(FTransmitPrinterStatus, "TransmitPrinterStatus");
    KESTRANE_RESOLVE(FBeginJob, "BeginJob");
    KESTRANE_RESOLVE(FCommitJob, "CommitJob");
    KESTRANE_RESOLVE(FRemoveJob, "RemoveJob");
    KESTRANE_RESOLVE(FFeedPaper, "FeedPaper");
    KESTRANE_RESOLVE(FNewPage, "NewPage");
    KESTRANE_RESOLVE(FPrintLine, "PrintLine");
    KESTRANE_RESOLVE(FPrintLineLn, "PrintLineLn");
    KESTRANE_RESOLVE(FInitCallbackEx, "InitCallbackEx");
    KESTRANE_RESOLVE(FShowProperties, "ShowProperties");
#if !defined(_WIN32)
    KESTRANE_RESOLVE(FDispatchFd, "KestraneDispatchFd");
    KESTRANE_RESOLVE(FDispatch, "KestraneDispatch");
#endif
#undef KESTRANE_RESOLVE
    GRecording = this;
    FInitCallbackEx(0, &Record);
    return true;
}

bool THost::PumpUntil(const std::function<bool()>& cond, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Tested before the clock, so a condition that already holds succeeds even with ms at 0.
    while (!cond()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            return false;
        // Slices of at most 20 ms get cond checked again even when no wake-up comes; with 7 ms
        // left it waits 7.
        ServeOnce(int(left < 20 ? left : 20));
    }
    return true;
}

void THost::Pump(int ms) {
    PumpUntil([] { return false; }, ms);
}

size_t THost::Count(const std::string& name, int32_t value) const {
    size_t n = 0;
    for (const THostEvent& e : FEvents)
        n += e.Name == name && e.Value == value;
    return n;
}

// Events already logged count too, so waiting for a second one needs occurrences = 2.
bool THost::WaitFor(const std::string& name, int32_t value, int ms, size_t occurrences) {
    return PumpUntil([&] { return Count(name, value) >= occurrences; }, ms);
}

}  // namespace kestrane::e2e

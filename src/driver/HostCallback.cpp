#include "driver/HostCallback.h"

#include "trace/Trace.h"

namespace kestrane {

namespace {

TDriverCallback g_callback = nullptr;
int32_t g_callbackContext = 0;

constexpr const char* DoneEvents[] = {
    KESTRANE_EVENT_DONEDELJOB,     KESTRANE_EVENT_DONETCKJOB,     KESTRANE_EVENT_DONEPOSJOB,
    KESTRANE_EVENT_DONECSTJOB,     KESTRANE_EVENT_DONEDELCOPYJOB, KESTRANE_EVENT_DONETCKCOPYJOB,
    KESTRANE_EVENT_DONEPOSCOPYJOB, KESTRANE_EVENT_DONECSTCOPYJOB,
};

}  // namespace

const char* DoneEventName(uint16_t jobType) {
    return jobType >= 1 && jobType <= 8 ? DoneEvents[jobType - 1] : event::DoneOther;
}

void SetHostCallback(int32_t context, TDriverCallback callback) {
    g_callbackContext = context;
    g_callback = callback;
}

void SendEvent(const char* name, int32_t value) {
    // Read once: the callback may replace the registration while it runs.
    const TDriverCallback callback = g_callback;
    KTRACE("event %s %ld%s", name, static_cast<long>(value), callback ? "" : " (no callback)");
    if (callback != nullptr)
        callback(g_callbackContext, value, name);
}

}  // namespace kestrane

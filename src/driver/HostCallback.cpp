#include "driver/HostCallback.h"

#include "trace/Trace.h"

namespace kestrane {

namespace {

TDriverCallback g_callback = nullptr;
int32_t g_callbackContext = 0;

constexpr const char* DoneEvents[] = {
    "ue_donedeljob",     "ue_donetckjob",     "ue_doneposjob",     "ue_donecstjob",
    "ue_donedelcopyjob", "ue_donetckcopyjob", "ue_doneposcopyjob", "ue_donecstcopyjob",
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

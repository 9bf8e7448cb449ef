/*
 * Turns a job type into the name of its done event and delivers named events to the one registered
 * callback; without one, an event leaves only a trace line.
 */
#include "driver/HostCallback.h"

#include "trace/Trace.h"

namespace kestrane {

namespace {

// Order matters: index i serves type i + 1, so type 5 takes index 4, DONEDELCOPYJOB.
constexpr const char* DoneEvents[] = {
    KESTRANE_EVENT_DONEDELJOB,     KESTRANE_EVENT_DONETCKJOB,     KESTRANE_EVENT_DONEPOSJOB,
    KESTRANE_EVENT_DONECSTJOB,     KESTRANE_EVENT_DONEDELCOPYJOB, KESTRANE_EVENT_DONETCKCOPYJOB,
    KESTRANE_EVENT_DONEPOSCOPYJOB, KESTRANE_EVENT_DONECSTCOPYJOB,
};

}  // namespace

const char* DoneEventName(uint16_t jobType) {
    // The range check guards the index: type 0 would give -1, and type 9 would read past the end.
    return jobType >= 1 && jobType <= 8 ? DoneEvents[jobType - 1] : event::DoneOther;
}

void THostCallback::Set(int32_t context, TDriverCallback callback) {
    FContext = context;
    FCallback = callback;
}

void THostCallback::Send(const char* name, int32_t value) const {
    // Read once: the callback may replace the registration while it runs.
    const TDriverCallback callback = FCallback;
    const int32_t context = FContext;
    KTRACE("event %s %ld%s", name, static_cast<long>(value), callback ? "" : " (no callback)");
    if (callback == nullptr)
        return;
    try {
        callback(context, value, name);
    } catch (...) {
        KTRACE("event %s %ld: the host's callback threw; the library goes on", name,
               static_cast<long>(value));
    }
}

}  // namespace kestrane

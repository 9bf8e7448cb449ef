// The host's event callback (THostCallback) and the names of the events it receives. Owner
// thread only.
#pragma once

#include <cstdint>

#include "kestrane.h"

namespace kestrane {

// Event names; they live as long as the library, as the host may keep the pointer.
namespace event {
inline constexpr char StatusChanged[] = KESTRANE_EVENT_STATUSCHANGED;
inline constexpr char GetJob[] = KESTRANE_EVENT_GETJOB;
inline constexpr char CancelJob[] = KESTRANE_EVENT_CANCELJOB;
inline constexpr char DoneJob[] = KESTRANE_EVENT_DONEJOB;  // second half of an expiry pair
inline constexpr char DoneOther[] = KESTRANE_EVENT_DONEOTHERJOB;
}  // namespace event

// Done event of a printed job of this type (1..8 have their own, every other type one).
const char* DoneEventName(uint16_t jobType);

// A printer number as an event value: zero-extended.
inline int32_t PrinterValue(uint16_t printerNo) {
    return int32_t{printerNo};
}

class THostCallback {
  public:
    void Set(int32_t context, TDriverCallback callback);

    // Sends one event when a callback is registered; lost otherwise. A callback that throws
    // is the host's failure, not the step's: the trace says so and the step goes on, so that
    // the job it reports stays in the normal flow.
    void Send(const char* name, int32_t value) const;

  private:
    TDriverCallback FCallback = nullptr;
    int32_t FContext = 0;
};

}  // namespace kestrane

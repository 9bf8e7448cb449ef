// The host's event callback and the names of the events it receives. Owner thread only.
#pragma once

#include <cstdint>

#include "kestrane.h"

namespace kestrane {

// Event names; they live as long as the library, as the host may keep the pointer.
namespace event {
inline constexpr char StatusChanged[] = "ue_statuschanged";
inline constexpr char GetJob[] = "ue_getjob";
inline constexpr char CancelJob[] = "ue_canceljob";
inline constexpr char DoneJob[] = "ue_donejob";  // second half of an expiry pair
inline constexpr char DoneOther[] = "ue_donejone";
}  // namespace event

// Done event of a printed job of this type (1..8 have their own, every other type one).
const char* DoneEventName(uint16_t jobType);

void SetHostCallback(int32_t context, TDriverCallback callback);

// Sends one event when a callback is registered; lost otherwise.
void SendEvent(const char* name, int32_t value);

// A printer number as an event value: zero-extended.
inline int32_t PrinterValue(uint16_t printerNo) {
    return int32_t{printerNo};
}

}  // namespace kestrane

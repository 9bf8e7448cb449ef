// Records the host events a test receives through the library's callback.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "kestrane.h"

namespace kestrane::test {

struct TEvent {
    int32_t Context;
    int32_t Value;
    std::string Name;
    bool operator==(const TEvent&) const = default;
};

inline std::vector<TEvent>& Events() {
    static std::vector<TEvent> GEvents;
    return GEvents;
}

inline int32_t KESTRANE_CALL RecordEvent(int32_t context, int32_t value, const char* name) {
    Events().push_back({context, value, name});
    return 0;
}

// Just (name, value), for comparing sequences.
inline std::vector<std::pair<std::string, int32_t>> EventNames() {
    std::vector<std::pair<std::string, int32_t>> out;
    for (const TEvent& e : Events())
        out.emplace_back(e.Name, e.Value);
    return out;
}

}  // namespace kestrane::test

// What every export shares: the host's booleans, the low 16 bits of a 16-bit argument, and
// the catch-all that keeps every failure from crossing an export.
#pragma once

#include <cstdint>
#include <type_traits>

namespace kestrane {

constexpr int32_t HostTrue = -1;
constexpr int32_t HostFalse = 0;

inline int32_t HostBool(bool b) {
    return b ? HostTrue : HostFalse;
}

// Low 16 bits of a 16-bit argument's 32-bit slot; hosts leave garbage in the upper half.
inline uint16_t Low16(uint32_t slot) {
    return static_cast<uint16_t>(slot & 0xFFFFu);
}

// The body's result, or failure when it throws.
template <class Body, class Result = std::invoke_result_t<Body&>>
Result Guarded(Body&& body, Result failure = Result{HostFalse}) noexcept {
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

}  // namespace kestrane

// No failure ever crosses an export: each body runs inside this catch-all.
#pragma once

#include <cstdint>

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

template <class Body>
int32_t Guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return HostFalse;
    }
}

}  // namespace kestrane

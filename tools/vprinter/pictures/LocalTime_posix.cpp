/*
 * Converts through localtime_r, which fills the caller's own struct.
 */
#include "pictures/LocalTime.h"

namespace vprinter {

std::tm LocalTime(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

}  // namespace vprinter

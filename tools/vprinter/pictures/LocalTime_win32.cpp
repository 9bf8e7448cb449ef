/*
 * Converts through localtime_s, which takes the result pointer first.
 */
#include "pictures/LocalTime.h"

namespace vprinter {

std::tm LocalTime(std::time_t t) {
    std::tm local{};
    localtime_s(&local, &t);
    return local;
}

}  // namespace vprinter

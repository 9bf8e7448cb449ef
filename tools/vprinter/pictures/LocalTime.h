// The wall clock's fields in the local time zone, the one thing the picture page needs of
// the system's calendar; one file per platform beside this header.
#pragma once

#include <ctime>

namespace vprinter {

std::tm LocalTime(std::time_t t);

}  // namespace vprinter

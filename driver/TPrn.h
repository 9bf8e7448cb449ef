// A printer worker. For now only what the table and the job list read of it.
#pragma once

#include <atomic>
#include <cstdint>

#include "device/unitPrnDevice.h"

namespace kestrane {

class TPrn {
  public:
    std::atomic<uint16_t> FStatus{StatusOffline};
    uint16_t FPortNo = 0;
};

}  // namespace kestrane

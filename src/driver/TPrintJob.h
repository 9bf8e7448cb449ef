// The job record: one per committed job, owned by the job list together with its Data block.
#pragma once

#include <cstdint>

namespace kestrane {

#pragma pack(push, 1)
struct TPrintJob {
    uint16_t PrinterNo;   // printer (= COM port) that is to print it
    uint16_t BackupNo;    // printer that may print it while PrinterNo is unavailable; 0: none
    int32_t JobId;        // with JobType, the host's identification of the job
    uint16_t JobType;     // 1..8 select the done event; any other value is accepted
    uint16_t DataLen;     // encoded bytes at Data
    uint8_t* Data;        // block of DataLen bytes, or null when DataLen is 0
    uint8_t Waiting;      // 1 waiting, 0 taken by a worker
    uint32_t StartTick;   // tick at BeginJob
    uint32_t ExpireTick;  // tick after which a waiting job is dropped; 0 never
};
#pragma pack(pop)

// Largest encoded job one record can carry.
constexpr uint32_t MaxJobBytes = 0xFFFF;

}  // namespace kestrane

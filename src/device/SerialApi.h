// The serial library the driver imports (Vastrel.dll / libVastrel.so: ours, or a site's own
// drop-in with the same seven functions), and TSerialApi, the table through which the worker
// and OpenComPort reach it. Production uses VastrelSerialApi(); unit tests pass a scripted
// fake. Ports travel in a 32-bit slot; the library reads the low 16 bits.
#pragma once

#include <cstdint>

#include "Vastrel.h"
#include "device/LineSettings.h"

namespace kestrane {

struct TSerialApi {
    int32_t(VASTREL_CALL* SetWaitTimeout)(int32_t Milliseconds);
    int32_t(VASTREL_CALL* OpenPort)(uint32_t Port, int32_t Access, int32_t Share, int32_t Mode,
                                    int32_t Reserved1, int32_t Reserved2);
    int32_t(VASTREL_CALL* SetupPort)(uint32_t Port, int32_t InQueue, int32_t OutQueue);
    int32_t(VASTREL_CALL* PurgePort)(uint32_t Port, int32_t Flags);
    int32_t(VASTREL_CALL* SendPort)(uint32_t Port, const void* Data, int32_t Count);
    int32_t(VASTREL_CALL* ReceivePort)(uint32_t Port, void* Data, uint32_t Count);
    int32_t(VASTREL_CALL* ClosePort)(uint32_t Port);
    // Not the library's: the driver's own step that fixes the line settings on the handle
    // OpenPort returned. In the table so that a fake can accept or refuse the settings
    // without a device.
    bool (*ApplyLineSettings)(int32_t Handle);
};

// The imported library and the platform's line settings.
inline const TSerialApi& VastrelSerialApi() {
    static const TSerialApi api = {&::SetWaitTimeout, &::OpenPort,       &::SetupPort,
                                   &::PurgePort,      &::SendPort,       &::ReceivePort,
                                   &::ClosePort,      &ApplyLineSettings};
    return api;
}

}  // namespace kestrane

/*
 * Opens a COM port through the given serial API and sets its queues and line settings, returning
 * true only when the port opened and the line settings were applied.
 */
#include "device/OpenComPort.h"

namespace kestrane {

namespace {

constexpr int32_t WaitTimeoutMs = 30000;
constexpr int32_t AccessReadWrite = static_cast<int32_t>(0xC0000000u);  // GENERIC_READ|WRITE
constexpr int32_t ShareNone = 0;
constexpr int32_t OpenMode = 0x81;
constexpr int32_t OpenReserved1 = 0;
constexpr int32_t OpenReserved2 = 1;
constexpr int32_t QueueSize = 512;

}  // namespace

bool OpenComPort(const TSerialApi& Api, uint16_t Port) {
    Api.SetWaitTimeout(WaitTimeoutMs);
    const int32_t handle =
        Api.OpenPort(Port, AccessReadWrite, ShareNone, OpenMode, OpenReserved1, OpenReserved2);
    if (handle == -1)
        return false;
    Api.SetupPort(Port, QueueSize, QueueSize);
    if (Api.ApplyLineSettings(handle))
        return true;
    // The port is already open here, so a failure must close it; closing goes by port number, not
    // handle.
    Api.ClosePort(Port);
    return false;
}

}  // namespace kestrane

#include "device/OpenComPort.h"

#include "device/PortDevice.h"
#include "rtl/Diagnostics.h"
#include "trace/Trace.h"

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

bool OpenComPort(const TSerialApi& api, uint16_t port) {
    api.SetWaitTimeout(WaitTimeoutMs);
    if (trace::On()) {
        char device[256];
        PortDeviceName(port, device, sizeof device);
        KTRACE("COM%u = %s", port, device);
    }
    // Read right after the call, so that a failure can be explained in the trace; 0 means
    // the serial library refused without saying why (a site's own library may).
    rtl::ClearSystemError();
    const int32_t handle =
        api.OpenPort(port, AccessReadWrite, ShareNone, OpenMode, OpenReserved1, OpenReserved2);
    const int32_t error = rtl::LastSystemError();
    if (handle == -1) {
        KTRACE("COM%u open failed: OpenPort -> -1, %s", port, trace::SystemErrorNote(error).Text);
        return false;
    }
    api.SetupPort(port, QueueSize, QueueSize);
    if (api.ApplyLineSettings(handle)) {
        if (trace::On()) {
            const std::string peer = NetworkPeer(handle);
            KTRACE("COM%u opened%s%s", port, peer.empty() ? "" : ", network printer ",
                   peer.c_str());
        }
        return true;
    }
    const int32_t closed = api.ClosePort(port);
    KTRACE("COM%u line settings refused; closed: ClosePort -> %d", port, closed);
    return false;
}

}  // namespace kestrane

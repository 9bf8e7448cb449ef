// The serial library the driver uses (Vastrel.dll / libVastrel.so.0: ours, or a site's own
// drop-in with the same seven functions), and TSerialApi, the table through which the worker
// and OpenComPort reach it. Production uses VastrelSerialApi(); unit tests pass a scripted
// fake. Ports travel in a 32-bit slot; the library reads the low 16 bits.
//
// Windows binds the seven by the DLL's name (imports). Linux loads libVastrel.so.0 from the
// folder of the object that holds this driver, privately (RTLD_LOCAL), and takes the seven
// from that handle: generic names such as OpenPort in the host or in another library cannot
// take their place. The declarations below are the library's own functions for code that
// links it directly (tests, tools); the driver itself never calls them by name there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Vastrel.h"
#include "device/LineSettings.h"

namespace kestrane {

struct TSerialApi {
    int32_t(VASTREL_CALL* SetWaitTimeout)(int32_t milliseconds);
    int32_t(VASTREL_CALL* OpenPort)(uint32_t port, int32_t access, int32_t share, int32_t mode,
                                    int32_t reserved1, int32_t reserved2);
    int32_t(VASTREL_CALL* SetupPort)(uint32_t port, int32_t inQueue, int32_t outQueue);
    int32_t(VASTREL_CALL* PurgePort)(uint32_t port, int32_t flags);
    int32_t(VASTREL_CALL* SendPort)(uint32_t port, const void* data, int32_t count);
    int32_t(VASTREL_CALL* ReceivePort)(uint32_t port, void* data, uint32_t count);
    int32_t(VASTREL_CALL* ClosePort)(uint32_t port);
    // Not the library's: the driver's own step that fixes the line settings on the handle
    // OpenPort returned. In the table so that a fake can accept or refuse the settings
    // without a device.
    bool (*ApplyLineSettings)(int32_t handle);
    // Optional: not among the seven, so a site's own library may lack them (nullptr then, and
    // the status exchange waits as ReceivePort does). A receive with a wait of the caller's,
    // and the bytes written that the printer has not taken yet (-1: cannot say).
    int32_t(VASTREL_CALL* ReceivePortWithin)(uint32_t port, void* data, uint32_t count,
                                             int32_t waitMs) = nullptr;
    int32_t(VASTREL_CALL* PortUnsent)(uint32_t port) = nullptr;
};

// The serial library and the platform's line settings. Linux: bound on first use (the
// library's load does it); when the library is missing or lacks one of the seven, every
// function of the table fails as a port that cannot be opened does, and says why in the
// trace. Owner thread for the first call; the table may be read from any thread afterwards.
const TSerialApi& VastrelSerialApi();

// What the loaded serial library says COM<port> stands for (its optional DescribePort): true
// with the text in out (terminated, cut to size), false when the library has no such function
// (a site's own) or says nothing of that port. Any thread, once VastrelSerialApi() was bound.
bool DescribeSerialPort(uint16_t port, char* out, size_t size);

// Gives the serial library back (Linux: its handle), once no thread can call into it any
// more; the table fails every call from then on. Windows: nothing to do, the system unloads
// the imported DLL with us.
void ReleaseSerialLibrary();

}  // namespace kestrane

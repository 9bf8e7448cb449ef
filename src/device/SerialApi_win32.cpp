// Windows: the seven are imports of Vastrel.dll, bound by the system loader with this DLL.
#include "device/SerialApi.h"

namespace kestrane {

const TSerialApi& VastrelSerialApi() {
    static const TSerialApi Api = {&::SetWaitTimeout, &::OpenPort,       &::SetupPort,
                                   &::PurgePort,      &::SendPort,       &::ReceivePort,
                                   &::ClosePort,      &ApplyLineSettings};
    return Api;
}

void ReleaseSerialLibrary() {}

}  // namespace kestrane

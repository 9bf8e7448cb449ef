/*
 * Opens a port's device by passing the configured path to the class for its kind; only the serial
 * one also gets access and share.
 */
#include "DeviceFactory.h"

#include "TSerialDevice.h"
#include "TTcpDevice.h"
#include "TUsbDevice.h"

namespace vastrel {

std::unique_ptr<TDevice> OpenDevice(const TPortConfig& config, uint32_t access, uint32_t share,
                                    int& error) {
    switch (config.Kind) {
        case TPortKind::Serial:
            return TSerialDevice::Open(config.Path, access, share, error);
        case TPortKind::Network:
            return TTcpDevice::Open(config.Path, error);
        case TPortKind::Usb:
            return TUsbDevice::Open(config.Path, error);
    }
    // Only a Kind outside the enumerators gets here.
    return nullptr;
}

}  // namespace vastrel

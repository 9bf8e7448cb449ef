// Windows: a USB kitchen printer reaches a COM-port host through its maker's virtual COM port
// driver, which already gives it a COMn of its own (a serial line here). A usb:// name has
// nothing to resolve against: its open fails as not supported.
#include "WindowsApi_win32.h"

#include "TUsbDevice.h"

namespace vastrel {

struct TUsbDevice::TImpl {};

TUsbDevice::TUsbDevice(std::unique_ptr<TImpl> impl) : FImpl(std::move(impl)) {}
TUsbDevice::~TUsbDevice() = default;

std::unique_ptr<TDevice> TUsbDevice::Open(const std::string& /*Configured*/, int& error) {
    error = ERROR_NOT_SUPPORTED;
    return nullptr;
}

std::string TUsbDevice::Describe(const std::string& configured) {
    return configured + ": not here; a USB printer is the COM port of its maker's driver";
}

int32_t TUsbDevice::Handle() const {
    return -1;
}

bool TUsbDevice::Setup(uint32_t /*InQueue*/, uint32_t /*OutQueue*/) {
    return false;
}

bool TUsbDevice::Purge(uint32_t /*Flags*/) {
    return false;
}

TStep TUsbDevice::Write(const uint8_t* /*Data*/, uint32_t /*Count*/, TClock::time_point) {
    return {0, TStepEnd::Failed, ERROR_NOT_SUPPORTED};
}

TStep TUsbDevice::Read(uint8_t* /*Data*/, uint32_t /*Count*/, TClock::time_point) {
    return {0, TStepEnd::Failed, ERROR_NOT_SUPPORTED};
}

void TUsbDevice::Abort() {}

bool TUsbDevice::Aborted() const {
    return true;
}

}  // namespace vastrel

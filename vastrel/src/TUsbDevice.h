// A USB printer behind a COM number (TUsbDevice_posix.cpp: the kernel's printer-class device;
// TUsbDevice_win32.cpp: none, since there the maker's driver gives the printer a COM port of
// its own). What it does that the other devices do not:
// - it is found anew at every open: a usb:// name is resolved against the printer-class
//   entries to the node of now (UsbQuery.h), so a printer replugged under another lpN is
//   found by the next open; a name that matches none or two printers is refused;
// - it has no line settings: Setup and the caller's line settings change nothing;
// - a write hands the printer one transfer and the next waits until the printer has taken
//   it, so the port's waits count from what the printer took, as on a serial line;
// - once the printer is unplugged every step fails with the system's ENODEV (or the like),
//   for good; the caller closes the port and opens it again later.
// Purge discards the answers that have arrived; a transfer under way cannot be called back.
#pragma once

#include <memory>
#include <string>

#include "TDevice.h"

namespace vastrel {

class TUsbDevice final : public TDevice {
  public:
    // The printer the configured name leads to now, or nullptr with the system's code in
    // error: ENODEV when no printer matches, ENOTUNIQ when two or more do, EINVAL for a name
    // that is none, else the open's own (ENOENT, EBUSY ...).
    static std::unique_ptr<TDevice> Open(const std::string& configured, int& error);
    // What the configured name stands for now, for DescribePort: the node it resolves to with
    // the printer's maker, model and serial number, or why it resolves to nothing.
    static std::string Describe(const std::string& configured);

    struct TImpl;
    explicit TUsbDevice(std::unique_ptr<TImpl> impl);
    ~TUsbDevice() override;

    int32_t Handle() const override;
    bool Setup(uint32_t inQueue, uint32_t outQueue) override;
    bool Purge(uint32_t flags) override;
    TStep Write(const uint8_t* data, uint32_t count, TClock::time_point deadline) override;
    TStep Read(uint8_t* data, uint32_t count, TClock::time_point deadline) override;
    void Abort() override;
    bool Aborted() const override;

  private:
    std::unique_ptr<TImpl> FImpl;
};

}  // namespace vastrel

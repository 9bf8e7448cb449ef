// A serial line (TSerialDevice_posix.cpp: a tty in raw mode; TSerialDevice_win32.cpp: a COM
// port with overlapped I/O). Setup sizes the queues where the system has them, Purge clears
// them; the line settings are the caller's, on Handle().
#pragma once

#include <memory>
#include <string>

#include "TDevice.h"

namespace vastrel {

class TSerialDevice final : public TDevice {
  public:
    // The device at Path, or nullptr with the system's code of the failure in error.
    static std::unique_ptr<TDevice> Open(const std::string& path, uint32_t access, uint32_t share,
                                         int& error);

    struct TImpl;
    explicit TSerialDevice(std::unique_ptr<TImpl> impl);
    ~TSerialDevice() override;

    int32_t Handle() const override;
    bool Setup(uint32_t inQueue, uint32_t outQueue) override;
    bool Purge(uint32_t flags) override;
    TStep Write(const uint8_t* data, uint32_t count, TClock::time_point deadline) override;
    TStep Read(uint8_t* data, uint32_t count, TClock::time_point deadline) override;
    void Abort() override;
    bool Aborted() const override;
    std::optional<uint32_t> Unsent() const override;

  private:
    std::unique_ptr<TImpl> FImpl;
};

}  // namespace vastrel

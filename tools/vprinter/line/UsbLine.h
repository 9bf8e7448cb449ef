// The USB printer's end of the line: a file that behaves as the kernel's printer-class device
// /dev/usb/lpN does, played through FUSE (there is no character device to be had without
// CUSE), with the kernel's sysfs entry beside it (UsbSysfs.h).
//
// Towards whoever opens the file, as the printer-class driver has it:
// - one opener at a time (EBUSY for a second);
// - a write is one transfer of up to 8 KiB at a time: a blocking write returns once the printer
//   has taken every byte; a non-blocking one hands over one transfer and returns its length,
//   and fails with EAGAIN while the last transfer is still under way;
// - a read returns the printer's answers, EAGAIN (non-blocking) or waits when there are none;
//   answers nobody read wait for the next opener, as a printer keeps them until it is asked;
// - poll: POLLOUT once the last transfer is done, POLLIN while answers wait;
// - unplugged: every call on an open file fails with ENODEV, poll says POLLHUP, the node and
//   the sysfs entry are gone; the next plug is a new device (maybe under another lpN).
//
// Towards the session, the printer's side is a stream socket (SessionFd): what the writer
// handed over comes out of it as the printer takes it, and what the session writes into it is
// the printer's answer. A transfer is done once its bytes are in the socket, which holds a
// few kilobytes, as a printer's receive buffer does; a session that stops reading (pacing,
// stall) makes the writer wait. The FUSE requests are served on a thread of the line's own.
#pragma once

#include <memory>
#include <string>

#include "line/UsbSysfs.h"

namespace vprinter {

class TUsbLine {
  public:
    // Mounts the file system and plugs in as lpN; throws std::system_error when FUSE cannot
    // be had here or lpN is taken.
    TUsbLine(const std::string& devRoot, const std::string& sysRoot, int number,
             TUsbIdentity identity);
    ~TUsbLine();
    TUsbLine(const TUsbLine&) = delete;
    TUsbLine& operator=(const TUsbLine&) = delete;

    int SessionFd() const;  // -1 while unplugged
    bool Plugged() const;
    int Number() const;              // the lp number now, or the last one
    std::string DevicePath() const;  // DEV/usb/lpN of Number()
    std::string ClassPath() const;   // SYS/class/usbmisc/lpN of Number()

    void Unplug();
    // A new device as lpN (unplugs first); throws std::system_error when lpN is taken.
    void Plug(int number);

    // Why FUSE cannot be had here (no /dev/fuse, no right to mount), or empty when it can.
    static std::string Unavailable();

    struct TState;

  private:
    std::unique_ptr<TState> FState;
};

}  // namespace vprinter

/*
 * Vastrel: a small serial-port library that names each port by its COM number.
 *
 * Port n is COMn: "\\.\COMn" on Windows; on Linux the device in the environment variable
 * VASTREL_COM<n> if set, else /dev/ttyS<n-1>. A site may make COMn a network printer instead:
 * VASTREL_COM<n>=tcp://HOST[:PORT] (port 9100 when left out), or on Windows also the key COM<n>
 * of section [ports] in Vastrel.ini beside Vastrel.dll (the environment comes first). On Linux
 * COMn may be a USB printer: VASTREL_COM<n>=usb://MAKER/MODEL?serial=S (any part may be left
 * out), resolved at every OpenPort against the kernel's printer-class entries in sysfs to the
 * current /dev/usb/lpN, or a device path in /dev/usb/ itself; VASTREL_SYS_ROOT and
 * VASTREL_DEV_ROOT move /sys and /dev. A name that matches no printer fails the open with
 * ENODEV, one that matches two or more with ENOTUNIQ; an unplugged printer fails every call
 * with ENODEV until the port is closed and opened again. Port
 * arguments travel in a 32-bit slot of which only the low 16 bits are read. Windows:
 * __stdcall, exported undecorated (Vastrel.def).
 *
 * - SetWaitTimeout(ms): the time-out the next OpenPort gives its port; it bounds each wait of a
 *   later SendPort or ReceivePort on that port in which nothing moves (every byte that moves
 *   starts the wait again). Negative values count as 0. Default 30000. Returns 1.
 * - OpenPort(port, access, share, mode, reserved1, reserved2): opens the port for reading and
 *   writing and returns its platform handle (Windows HANDLE, Linux descriptor), -1 when the
 *   device is missing or refuses, or when this library holds the port open already (a port
 *   has one user). Windows passes access and share to CreateFile; the other three are
 *   accepted and ignored. Linux puts the line into raw mode (a USB printer has no line).
 * - SetupPort(port, inQueue, outQueue): queue sizes, as SetupComm (Linux: fixed by the kernel,
 *   nothing to do). Non-zero on success, 0 when the port is not open.
 * - PurgePort(port, flags): PurgeComm flags (VASTREL_PURGE_* below, the same values).
 *   Linux honours the two clears (tcflush); calls in progress are not aborted there.
 * - SendPort(port, data, count): writes count bytes, returns how many went out; fewer on
 *   time-out, error, or a ClosePort from another thread; a long send at line speed goes
 *   through, one that moves nothing for 5 s fails (a printer that stopped reading), whatever
 *   the time-out.
 * - ReceivePort(port, data, count): waits until count bytes are stored; returns 1 then, 0 on
 *   time-out, error or ClosePort (the bytes that did arrive are stored all the same). A count
 *   of 0 returns 1 at once. After a wait that ran out with nothing received, the port's later
 *   waits last at most 2 s until a byte arrives again.
 * - ClosePort(port): aborts calls in progress on the port (they return with failure at once),
 *   waits for them to leave, closes the device and returns 1. A port that is not open counts
 *   as closed (1). 0 means it is still open (a call did not leave in time, or another
 *   thread is opening it at this moment); call again.
 *
 * - DescribePort(port, text, size): what COMn stands for, for people to read: the device path
 *   (/dev/ttyS2, /dev/pts/7, \\.\COM3) or the network address as configured
 *   (tcp://HOST:PORT); for a USB printer what its name resolves to now: "usb://EPSON/TM-U300A
 *   ?serial=J7 -> /dev/usb/lp1 (EPSON TM-U300A, serial J7)", or why it resolves to nothing
 *   ("...: no printer matches; seen: lp0 (...)", "...: 2 printers match, refused (add
 *   ?serial=S): lp0 (...), lp1 (...)"), or "/dev/usb/lp1 (EPSON TM-U300A, serial J7)" for a
 *   device path. Writes it to text, cut to size and always terminated when size > 0;
 *   returns 1 when the site configured the port (VASTREL_COM<n>, or Vastrel.ini on Windows),
 *   2 when it is the platform's default name, 0 for port 0 or a null text with size > 0. It
 *   opens nothing. Not one of the seven: a site's own serial library may lack it.
 * - ReceivePortWithin(port, data, count, waitMs): as ReceivePort, but waits at most waitMs
 *   (negative counts as 0) whatever the port's time-out, and leaves the port's later waits as
 *   they were. Returns how many bytes it stored (0 to count), 0 with the system's error set
 *   when none came (a time-out ETIMEDOUT / ERROR_TIMEOUT). Optional, as DescribePort.
 * - PortUnsent(port): bytes written to the port that the printer has not taken yet: the serial
 *   line's output queue (Linux TIOCOUTQ, Windows the COMSTAT's cbOutQue), on Linux a network
 *   printer's unacknowledged bytes (SIOCOUTQ). -1 when the port is not open or the system
 *   cannot say (a network printer on Windows, where a small send buffer keeps SendPort
 *   waiting until the printer has taken all but a few kilobytes). Optional, as DescribePort.
 *
 * Errors: every call that fails (OpenPort -1, SetupPort/PurgePort/ReceivePort/ClosePort 0,
 * SendPort fewer than count, DescribePort 0) leaves the system's error of that failure for its
 * caller to read right after it: errno on Linux, GetLastError on Windows (Winsock's errors
 * among them, e.g. WSAECONNRESET). The failure's own code, not one of the clean-up after it:
 * a dead line EIO, a reset connection ECONNRESET / WSAECONNRESET, a peer that closed the
 * connection EPIPE / WSAEDISCON (and each later call on that connection the same), a time-out
 * ETIMEDOUT / ERROR_TIMEOUT, a call aborted by ClosePort ECANCELED / ERROR_OPERATION_ABORTED,
 * a port that is not open EBADF / ERROR_INVALID_HANDLE, a port open already EBUSY /
 * ERROR_ACCESS_DENIED, bad arguments EINVAL / ERROR_INVALID_PARAMETER; an open that fails in
 * the system leaves the system's own code (a missing device ENOENT / ERROR_FILE_NOT_FOUND).
 *
 * Every function may be called from any thread; different ports work independently. Once the
 * library is being unloaded (or, on Linux, finalised at process exit, which may come before the
 * finaliser of a library that uses it) every call but DescribePort fails at once with
 * ECANCELED / ERROR_OPERATION_ABORTED, and ClosePort returns 1: what was open is closed.
 */
#ifndef VASTREL_H
#define VASTREL_H

#include <stdint.h>

#if defined(_WIN32)
#define VASTREL_CALL __stdcall
#else
#define VASTREL_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* PurgePort's flags. */
enum {
    VastrelPurgeTxabort = 0x0001,
    VastrelPurgeRxabort = 0x0002,
    VastrelPurgeTxclear = 0x0004,
    VastrelPurgeRxclear = 0x0008
};

int32_t VASTREL_CALL SetWaitTimeout(int32_t milliseconds);
int32_t VASTREL_CALL OpenPort(uint32_t port, int32_t access, int32_t share, int32_t mode,
                              int32_t reserved1, int32_t reserved2);
int32_t VASTREL_CALL SetupPort(uint32_t port, int32_t inQueue, int32_t outQueue);
int32_t VASTREL_CALL PurgePort(uint32_t port, int32_t flags);
int32_t VASTREL_CALL SendPort(uint32_t port, const void* data, int32_t count);
int32_t VASTREL_CALL ReceivePort(uint32_t port, void* data, uint32_t count);
int32_t VASTREL_CALL ClosePort(uint32_t port);
int32_t VASTREL_CALL DescribePort(uint32_t port, char* text, uint32_t size);
int32_t VASTREL_CALL ReceivePortWithin(uint32_t port, void* data, uint32_t count, int32_t waitMs);
int32_t VASTREL_CALL PortUnsent(uint32_t port);

#ifdef __cplusplus
}
#endif

#endif

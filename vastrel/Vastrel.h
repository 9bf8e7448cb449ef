/*
 * Vastrel: a small serial-port library that names each port by its COM number.
 *
 * Port n is COMn: "\\.\COMn" on Windows; on Linux the device in the environment variable
 * VASTREL_COM<n> if set, else /dev/ttyS<n-1>. Port arguments travel in a 32-bit slot of which
 * only the low 16 bits are read. Windows: __stdcall, exported undecorated (Vastrel.def).
 *
 * - SetWaitTimeout(ms): the time-out the next OpenPort gives its port; it bounds every later
 *   SendPort and ReceivePort on that port. Negative values count as 0. Default 30000. Returns 1.
 * - OpenPort(port, access, share, mode, reserved1, reserved2): opens the port for reading and
 *   writing and returns its platform handle (Windows HANDLE, Linux descriptor), -1 when the
 *   device is missing or refuses, or when this library holds the port open already (a port
 *   has one user). Windows passes access and share to CreateFile; the other three are
 *   accepted and ignored. Linux puts the line into raw mode.
 * - SetupPort(port, inQueue, outQueue): queue sizes, as SetupComm (Linux: fixed by the kernel,
 *   nothing to do). Non-zero on success, 0 when the port is not open.
 * - PurgePort(port, flags): PurgeComm flags (VASTREL_PURGE_* below, the same values).
 *   Linux honours the two clears (tcflush); calls in progress are not aborted there.
 * - SendPort(port, data, count): writes count bytes, returns how many went out; fewer on
 *   time-out, error, or a ClosePort from another thread.
 * - ReceivePort(port, data, count): waits until count bytes are stored; returns 1 then, 0 on
 *   time-out, error or ClosePort (the bytes that did arrive are stored all the same). A count
 *   of 0 returns 1 at once.
 * - ClosePort(port): aborts calls in progress on the port (they return with failure at once),
 *   waits for them to leave, closes the device and returns 1. A port that is not open counts
 *   as closed (1). 0 means it is still open (a call did not leave in time, or another
 *   thread is opening it at this moment); call again.
 *
 * Every function may be called from any thread; different ports work independently.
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

#ifdef __cplusplus
}
#endif

#endif

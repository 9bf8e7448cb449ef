/*
 * Kestrane: driver library for TM-U300A kitchen printers on serial ports.
 *
 * The public interface a host includes. Load the library on the thread that runs your event
 * loop (the owner thread) and call every function from that thread; every callback arrives on
 * it too.
 *
 * Conventions:
 *  - Windows: every function is __stdcall and exported undecorated with a fixed ordinal.
 *    Linux: the same names with the C calling convention.
 *  - Booleans are Int32: -1 success, 0 failure. TransmitPrinterStatus returns a status code.
 *  - Arguments documented as "16-bit" travel in a 32-bit slot; only the low 16 bits are read,
 *    so a printer number 65537 names printer 1.
 *  - Printer numbers are COM port numbers, 1 to 255.
 *
 * Printer status codes: 0 ready, 1 paper near end, 4 paper out, 100 other condition,
 * 99 offline (or no printer under that number). 0 and 1 take jobs.
 */
#ifndef KESTRANE_H
#define KESTRANE_H

#include <stdint.h>

#if defined(_WIN32)
#define KESTRANE_CALL __stdcall
#else
#define KESTRANE_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Host event callback: (context given to InitCallbackEx, value, event name). The name is a
 * zero-terminated string that stays valid while the library is loaded. The result is ignored. */
typedef int32_t(KESTRANE_CALL* TDriverCallback)(int32_t context, int32_t value, const char* event);

/* Printers (ordinals 1, 2, 3). printerNo is 16-bit. */
int32_t KESTRANE_CALL AddPrinter(uint32_t printerNo);
int32_t KESTRANE_CALL RemovePrinter(uint32_t printerNo);
uint16_t KESTRANE_CALL TransmitPrinterStatus(uint32_t printerNo);

/* Job composition (ordinals 4, 9, 10, 7, 8). printerNo, backupNo, jobType, hours, len, mode,
 * red and lines are 16-bit. Text is GB2312, exactly len bytes, not zero-terminated. */
int32_t KESTRANE_CALL BeginJob(uint32_t printerNo, uint32_t backupNo, int32_t jobId,
                               uint32_t jobType, uint32_t hours);
int32_t KESTRANE_CALL PrintLine(const char* text, uint32_t len, uint32_t mode, uint32_t red);
int32_t KESTRANE_CALL PrintLineLn(const char* text, uint32_t len, uint32_t mode, uint32_t red);
int32_t KESTRANE_CALL FeedPaper(uint32_t lines);
int32_t KESTRANE_CALL NewPage(void);

/* The job queue (ordinals 5, 6). jobType is 16-bit. */
int32_t KESTRANE_CALL CommitJob(void);
int32_t KESTRANE_CALL RemoveJob(int32_t jobId, uint32_t jobType);

/* Host callback (ordinal 11). A null callback turns events off; events are not queued. */
int32_t KESTRANE_CALL InitCallbackEx(int32_t context, TDriverCallback callback);

/* The operator's property and test dialog (ordinal 12). window: the host window to centre
 * over (HWND on Windows, an X11 window id on Linux), or 0. Modal; -1 once closed, 0 on failure.
 * Linux: a GTK 3 dialog from libKestraneDialog.so beside this library, loaded on first use and
 * never unloaded; 0 at once, with nothing loaded, where DISPLAY is unset or cannot be opened.
 * Call it on the owner thread: it serves the dispatch queue itself while the dialog is open. */
int32_t KESTRANE_CALL ShowProperties(int32_t window);

#if !defined(_WIN32)
/*
 * Linux only: owner-thread dispatch. Worker threads hand their steps (job list access, events)
 * to the owner thread. On Windows a hidden window receives them through the host's message
 * loop; on Linux the host's own event loop serves them:
 *
 *   KestraneDispatchFd()  a descriptor that is readable while steps are pending; add it to
 *                         your poll/epoll/GLib/Qt/libuv loop for reading. It belongs to the
 *                         library: do not read, write or close it; it is closed at unload.
 *                         The same value from load to unload (-1 if none could be made).
 *   KestraneDispatch()    call it on the owner thread when the descriptor is readable: it runs
 *                         the pending steps, clears the readiness and returns how many it ran.
 *                         A step requested while it runs leaves the descriptor readable, so a
 *                         later call may find nothing to do and return 0. Called from another
 *                         thread it runs nothing and returns -1.
 *
 * Until the owner thread dispatches, the workers that asked wait; nothing is lost.
 *
 * A plain poll loop:
 *
 *   struct pollfd p = { KestraneDispatchFd(), POLLIN, 0 };
 *   for (;;) {
 *       if (poll(&p, 1, -1) > 0 && (p.revents & POLLIN)) KestraneDispatch();
 *   }
 */
int32_t KestraneDispatchFd(void);
int32_t KestraneDispatch(void);
#endif

#ifdef __cplusplus
}
#endif

#endif /* KESTRANE_H */

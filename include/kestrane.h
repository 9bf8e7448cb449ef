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
/*
 * winspool (part of <windows.h> unless WIN32_LEAN_AND_MEAN) has a macro AddPrinter that turns
 * every use of the name into AddPrinterA or AddPrinterW. This header includes <windows.h>,
 * with whatever the host set before it, and <winspool.h> (a host may include it on its own
 * later), so that the macro exists before it is taken away for good: with <windows.h> before or
 * after this header, with or without WIN32_LEAN_AND_MEAN, AddPrinter is Kestrane's. A host that
 * also uses the spooler calls it by the full names, AddPrinterA or AddPrinterW. A toolchain
 * without Windows headers (a freestanding build) gets only the declarations below.
 */
#if defined(__has_include)
#if __has_include(<windows.h>)
#define KESTRANE_INCLUDE_WINDOWS_H
#endif
#else
#define KESTRANE_INCLUDE_WINDOWS_H
#endif
#if defined(KESTRANE_INCLUDE_WINDOWS_H)
#include <windows.h>
#include <winspool.h>
#undef KESTRANE_INCLUDE_WINDOWS_H
#endif
#ifdef AddPrinter
#undef AddPrinter
#endif
#else
#define KESTRANE_CALL
#endif

/* Event names, as the callback receives them (compare with strcmp). */
#define KESTRANE_EVENT_STATUSCHANGED "ue_statuschanged" /* value: printer number */
#define KESTRANE_EVENT_GETJOB "ue_getjob"               /* value: the job's printer number */
#define KESTRANE_EVENT_CANCELJOB "ue_canceljob"         /* value: the job's printer number */
/* Dropped after its validity ran out: "ue_getjob" then this, value: the asking printer. */
#define KESTRANE_EVENT_DONEJOB "ue_donejob"
/* A job printed and removed, by job type; value: the job id. */
#define KESTRANE_EVENT_DONEDELJOB "ue_donedeljob"         /* type 1 */
#define KESTRANE_EVENT_DONETCKJOB "ue_donetckjob"         /* type 2 */
#define KESTRANE_EVENT_DONEPOSJOB "ue_doneposjob"         /* type 3 */
#define KESTRANE_EVENT_DONECSTJOB "ue_donecstjob"         /* type 4 */
#define KESTRANE_EVENT_DONEDELCOPYJOB "ue_donedelcopyjob" /* type 5 */
#define KESTRANE_EVENT_DONETCKCOPYJOB "ue_donetckcopyjob" /* type 6 */
#define KESTRANE_EVENT_DONEPOSCOPYJOB "ue_doneposcopyjob" /* type 7 */
#define KESTRANE_EVENT_DONECSTCOPYJOB "ue_donecstcopyjob" /* type 8 */
#define KESTRANE_EVENT_DONEOTHERJOB "ue_donejone"         /* any other type */

/* Printer status codes (TransmitPrinterStatus). Ready and near end take jobs. */
#define KESTRANE_STATUS_READY 0
#define KESTRANE_STATUS_NEAREND 1
#define KESTRANE_STATUS_PAPEROUT 4
#define KESTRANE_STATUS_OFFLINE 99 /* also: no printer under that number */
#define KESTRANE_STATUS_OTHER 100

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

/* A host as an MSVC-style toolchain builds it (clang for i686-pc-windows-msvc, lld-link,
 * Kestrane.lib), without a C runtime. It refers to every export, so the loader has to bind
 * all twelve before it runs, and exits with the status of printer 7: 99, no printer. */
#include "kestrane.h"

__declspec(dllimport) void __stdcall ExitProcess(unsigned code);

typedef void (*TAnyFunction)(void);

/* Kept by the linker, and so imported, through the volatile read below. */
static const TAnyFunction Exports[] = {
    (TAnyFunction)AddPrinter, (TAnyFunction)RemovePrinter,  (TAnyFunction)TransmitPrinterStatus,
    (TAnyFunction)BeginJob,   (TAnyFunction)PrintLine,      (TAnyFunction)PrintLineLn,
    (TAnyFunction)FeedPaper,  (TAnyFunction)NewPage,        (TAnyFunction)CommitJob,
    (TAnyFunction)RemoveJob,  (TAnyFunction)InitCallbackEx, (TAnyFunction)ShowProperties,
};

void __stdcall Start(void) {
    const TAnyFunction* volatile table = Exports;
    ExitProcess(table[0] != 0 ? TransmitPrinterStatus(7) : 1000);
}

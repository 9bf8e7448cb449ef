// The seam between the library and its GTK dialog module (libKestraneDialog.so).
//
// GTK and GLib cannot be unloaded: once GTK has been initialised, a dlclose that takes it away
// and a later load that brings it back crash in GObject's type registry. So the dialog lives
// in a module of its own, loaded beside the library on the first ShowProperties that has a
// display (with RTLD_NODELETE) and never unloaded; the library itself stays free of GTK and
// unloads cleanly, also after a dialog has been shown.
//
// The module must not bind a single symbol to the library (that would make glibc keep the
// library loaded for as long as the module is): it reaches the library only through the table
// below, which the library hands over for the length of one call, and keeps none of it.
#pragma once

#include <cstdint>

#include "kestrane.h"

extern "C" {

struct TKestraneDialogHost {
    uint32_t Size;  // sizeof(TKestraneDialogHost): library and module come from one build
    int32_t (*AddPrinter)(uint32_t printerNo);
    int32_t (*RemovePrinter)(uint32_t printerNo);
    uint16_t (*TransmitPrinterStatus)(uint32_t printerNo);
    int32_t (*BeginJob)(uint32_t printerNo, uint32_t backupNo, int32_t jobId, uint32_t jobType,
                        uint32_t hours);
    int32_t (*PrintLineLn)(const char* text, uint32_t len, uint32_t mode, uint32_t red);
    int32_t (*FeedPaper)(uint32_t lines);
    int32_t (*NewPage)(void);
    int32_t (*CommitJob)(void);
    int32_t (*InitCallbackEx)(int32_t context, TDriverCallback callback);
    // The owner-thread queue: its descriptor, and the drain that runs the pending steps.
    int32_t (*DispatchFd)(void);
    int32_t (*Dispatch)(void);
};

// Shows the dialog modally over the X11 window xid (0: none); -1 once it has been closed, 0 if
// it could not be shown (no display, one already open, any failure).
typedef int32_t (*TKestraneShowDialog)(const TKestraneDialogHost* host, uint32_t xid);
// Library unload: forgets the message font captured by the first dialog.
typedef void (*TKestraneFreeDialogFont)(void);
}

namespace kestrane::forms {

inline constexpr char DialogModuleName[] = "libKestraneDialog.so";
inline constexpr char ShowDialogEntry[] = "KestraneShowDialog";
inline constexpr char FreeDialogFontEntry[] = "KestraneFreeDialogFont";

// Library side: the entry of the module, loading it beside this library on first use when
// load is true; null when it is not (or cannot be) loaded.
void* DialogModuleEntry(const char* name, bool load);

}  // namespace kestrane::forms

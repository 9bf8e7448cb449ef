/* Compiled by check-header.sh in every language level and include order a host may use: the
 * declarations must be Kestrane's own whatever came before or after the header. */
#if defined(HOST_LEAN)
#define WIN32_LEAN_AND_MEAN
#endif
#if defined(HOST_WINDOWS_FIRST)
#include <windows.h>
#endif

#include "kestrane.h"

#if defined(HOST_WINDOWS_AFTER)
#include <windows.h>
#include <winspool.h>
#endif

/* A spooler AddPrinter (three arguments, other result) neither converts to this type nor
 * takes one argument. */
typedef int32_t(KESTRANE_CALL* TAddPrinter)(uint32_t printerNo);

static int32_t KESTRANE_CALL OnEvent(int32_t context, int32_t value, const char* event) {
    (void)context;
    /* No C library here: a freestanding host checks the header too. */
    return event[3] == KESTRANE_EVENT_GETJOB[3] ? value : 0;
}

int HeaderHost(uint32_t port) {
    const TAddPrinter add = AddPrinter;
    static const char* const names[] = {
        KESTRANE_EVENT_STATUSCHANGED,  KESTRANE_EVENT_GETJOB,         KESTRANE_EVENT_CANCELJOB,
        KESTRANE_EVENT_DONEJOB,        KESTRANE_EVENT_DONEDELJOB,     KESTRANE_EVENT_DONETCKJOB,
        KESTRANE_EVENT_DONEPOSJOB,     KESTRANE_EVENT_DONECSTJOB,     KESTRANE_EVENT_DONEDELCOPYJOB,
        KESTRANE_EVENT_DONETCKCOPYJOB, KESTRANE_EVENT_DONEPOSCOPYJOB, KESTRANE_EVENT_DONECSTCOPYJOB,
        KESTRANE_EVENT_DONEOTHERJOB,
    };
    int status;
    InitCallbackEx(0, OnEvent);
    if (AddPrinter(port) != -1 || add(port) != -1)
        return (int)sizeof names;
    status = TransmitPrinterStatus(port);
    return status == KESTRANE_STATUS_READY || status == KESTRANE_STATUS_NEAREND ||
           status == KESTRANE_STATUS_PAPEROUT || status == KESTRANE_STATUS_OFFLINE ||
           status == KESTRANE_STATUS_OTHER;
}

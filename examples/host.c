/*
 * A complete Kestrane host in C: adds the printer on one COM port, prints one kitchen ticket,
 * waits until the library reports it printed, removes the printer and ends.
 *
 *   host [PORT]          PORT: COM port number, 1 by default
 *
 * Exit status: 0 printed; 1 not printed within 30 s; 2 the printer was not added (its port did
 * not open, or it did not answer).
 *
 * Linux:   cc host.c $(pkg-config --cflags --libs kestrane) -o host
 *          (COMn is /dev/ttyS<n-1>, or the device named in VASTREL_COM<n>)
 * Windows: i686-w64-mingw32-gcc host.c -I. -L. -lKestrane -o host.exe
 *          (32-bit; Kestrane.dll and Vastrel.dll beside host.exe)
 *
 * The library is linked at build time, so the system loads it at start-up, on the main
 * thread: that thread is the library's owner thread. Every call below is made on it, and
 * every event arrives on it, from inside the event loop: on Windows the thread's message
 * loop, on Linux a poll loop on KestraneDispatchFd().
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* All of <windows.h>, spooler included, before the library's header: AddPrinter below is
 * still Kestrane's (the header takes winspool's macro of that name away). */
#if defined(_WIN32)
#include <windows.h>
#else
#include <poll.h>
#include <time.h>
#include <unistd.h>
#endif

#include "kestrane.h"

enum { TicketId = 1001, TicketType = 2 }; /* type 2: done event KESTRANE_EVENT_DONETCKJOB */

static int g_done = 0;

/* Events arrive on the owner thread while the loop below dispatches. A callback may call
 * back into the library; here it asks for the status when it changes. */
static int32_t KESTRANE_CALL OnEvent(int32_t context, int32_t value, const char* event) {
    (void)context;
    if (strcmp(event, KESTRANE_EVENT_STATUSCHANGED) == 0)
        printf("event %s %d (status %u)\n", event, (int)value,
               (unsigned)TransmitPrinterStatus((uint32_t)value));
    else
        printf("event %s %d\n", event, (int)value);
    fflush(stdout);
    if (strcmp(event, KESTRANE_EVENT_DONETCKJOB) == 0 && value == TicketId)
        g_done = 1;
    return 0;
}

static void Line(const char* text, int red) {
    PrintLineLn(text, (uint32_t)strlen(text), 16, red ? 1u : 0u);
}

/* Serves the library's owner-thread steps for up to ms milliseconds, or until done. */
#if defined(_WIN32)
static void RunLoop(unsigned ms) {
    const DWORD start = GetTickCount();
    while (!g_done && GetTickCount() - start < ms) {
        MSG msg;
        MsgWaitForMultipleObjects(0, NULL, FALSE, 100, QS_ALLINPUT);
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
}
#else
static unsigned long NowMs(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (unsigned long)ts.tv_sec * 1000ul + (unsigned long)ts.tv_nsec / 1000000ul;
}

static void RunLoop(unsigned ms) {
    const unsigned long start = NowMs();
    struct pollfd p;
    p.fd = KestraneDispatchFd();
    p.events = POLLIN;
    while (!g_done && NowMs() - start < ms) {
        p.revents = 0;
        if (poll(&p, 1, 100) > 0 && (p.revents & POLLIN))
            KestraneDispatch();
    }
}
#endif

/* Why AddPrinter failed, as far as a host can tell without the library's trace: on Linux a
 * VASTREL_COM<n> that names nothing (a virtual printer that has not made its link yet). */
static void ExplainNotAdded(uint32_t port) {
#if !defined(_WIN32)
    char name[32];
    snprintf(name, sizeof name, "VASTREL_COM%u", (unsigned)port);
    const char* device = getenv(name);
    if (device != NULL && *device != '\0' && access(device, F_OK) != 0) {
        fprintf(stderr, "COM%u was not added: its port did not open, %s=%s does not exist\n",
                (unsigned)port, name, device);
        return;
    }
#endif
    fprintf(stderr,
            "COM%u was not added: its port did not open or the printer did not answer "
            "(KESTRANE_TRACE=FILE writes which)\n",
            (unsigned)port);
}

int main(int argc, char** argv) {
    const uint32_t port = argc > 1 ? (uint32_t)atoi(argv[1]) : 1u;

    InitCallbackEx(0, OnEvent);
    /* Blocks while it connects; -1 once the printer answered. */
    if (AddPrinter(port) != -1) {
        ExplainNotAdded(port);
        return 2;
    }

    /* One job: BeginJob, its lines, feeds and cut, CommitJob. Text is GB2312. */
    BeginJob(port, 0, TicketId, TicketType, 2); /* no backup printer; valid for 2 hours */
    Line("Kestrane example ticket", 0);
    Line("\xD7\xC0\xBA\xC5\xA3\xBA\x31\x32", 0);         /* 桌号：12 */
    Line("\xB9\xAC\xB1\xA3\xBC\xA6\xB6\xA1 x1", 0);      /* 宫保鸡丁 x1 */
    Line("\xB1\xB8\xD7\xA2\xA3\xBA\xC9\xD9\xC0\xB1", 1); /* 备注：少辣, in red */
    FeedPaper(3);
    NewPage();
    if (CommitJob() != -1) {
        fprintf(stderr, "the job was not queued\n");
        return 1;
    }

    RunLoop(30000);

    RemovePrinter(port);
    InitCallbackEx(0, NULL);
    printf(g_done ? "printed\n" : "not printed\n");
    return g_done ? 0 : 1;
}

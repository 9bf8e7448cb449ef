/*
 * The C host of host.c on a GLib main loop (Linux): the library's dispatch descriptor is one
 * more source of the loop, added with g_unix_fd_add. Prints one kitchen ticket on COM PORT
 * and ends when the library reports it printed.
 *
 *   cc host_glib.c $(pkg-config --cflags --libs kestrane glib-2.0) -o host_glib
 *   host_glib [PORT]
 *
 * Exit status: 0 printed; 1 not printed within 30 s; 2 the printer was not added.
 */
#include <glib-unix.h>
#include <glib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kestrane.h"

enum { TicketId = 1001, TicketType = 2 };

static GMainLoop* g_loop;
static int g_done;

static int32_t OnEvent(int32_t context, int32_t value, const char* event) {
    (void)context;
    printf("event %s %d\n", event, (int)value);
    fflush(stdout);
    if (strcmp(event, KESTRANE_EVENT_DONETCKJOB) == 0 && value == TicketId) {
        g_done = 1;
        g_main_loop_quit(g_loop);
    }
    return 0;
}

/* Readable: steps are waiting. Runs them here, on the owner thread (the loop's thread). */
static gboolean OnDispatch(gint fd, GIOCondition condition, gpointer data) {
    (void)fd;
    (void)condition;
    (void)data;
    KestraneDispatch();
    return G_SOURCE_CONTINUE;
}

static gboolean OnTimeout(gpointer data) {
    (void)data;
    g_main_loop_quit(g_loop);
    return G_SOURCE_REMOVE;
}

static void Line(const char* text, int red) {
    PrintLineLn(text, (uint32_t)strlen(text), 16, red ? 1u : 0u);
}

int main(int argc, char** argv) {
    const uint32_t port = argc > 1 ? (uint32_t)atoi(argv[1]) : 1u;
    g_loop = g_main_loop_new(NULL, FALSE);
    /* The descriptor is the library's: watch it, never read or close it. */
    const guint source = g_unix_fd_add(KestraneDispatchFd(), G_IO_IN, OnDispatch, NULL);

    InitCallbackEx(0, OnEvent);
    if (AddPrinter(port) != -1) {
        fprintf(stderr,
                "COM%u was not added: its port did not open or the printer did not answer\n",
                (unsigned)port);
        return 2;
    }
    BeginJob(port, 0, TicketId, TicketType, 2);
    Line("Kestrane GLib example", 0);
    Line("\xB9\xAC\xB1\xA3\xBC\xA6\xB6\xA1 x1", 0); /* 宫保鸡丁 x1 */
    Line("\xC3\xD7\xB7\xB9 x2", 1);                 /* 米饭 x2, in red */
    FeedPaper(3);
    NewPage();
    CommitJob();

    g_timeout_add(30000, OnTimeout, NULL);
    g_main_loop_run(g_loop);

    RemovePrinter(port);
    InitCallbackEx(0, NULL);
    g_source_remove(source);
    g_main_loop_unref(g_loop);
    printf(g_done ? "printed\n" : "not printed\n");
    return g_done ? 0 : 1;
}

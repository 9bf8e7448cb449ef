#!/usr/bin/env python3
"""A complete Kestrane host in Python (ctypes): adds the printer on one COM port, prints one
kitchen ticket, waits until the library reports it printed, removes the printer and ends.

    python3 host.py [PORT]

The library is found in KESTRANE_LIBRARY if set, else by its usual name (libKestrane.so.0 on
Linux, Kestrane.dll on 32-bit Windows with a 32-bit Python). Exit status: 0 printed; 1 not
printed within 30 s; 2 the printer did not answer.

The thread that loads the library is its owner thread: this script loads it and makes every
call on its main thread, and serves the library's steps from its own loop (a poll on the
dispatch descriptor on Linux, the thread's message loop on Windows); every event arrives
there.
"""
import ctypes
import os
import sys
import time

WINDOWS = sys.platform == "win32"
TICKET_ID, TICKET_TYPE = 1001, 2  # type 2: done event "ue_donetckjob"

path = os.environ.get("KESTRANE_LIBRARY") or ("Kestrane.dll" if WINDOWS else "libKestrane.so.0")
# stdcall on Windows, the C convention on Linux; the callback type likewise.
lib = ctypes.WinDLL(path) if WINDOWS else ctypes.CDLL(path)
FUNCTYPE = ctypes.WINFUNCTYPE if WINDOWS else ctypes.CFUNCTYPE
TDriverCallback = FUNCTYPE(ctypes.c_int32, ctypes.c_int32, ctypes.c_int32, ctypes.c_char_p)

u32, i32 = ctypes.c_uint32, ctypes.c_int32
for name, args, result in [
    ("AddPrinter", [u32], i32),
    ("RemovePrinter", [u32], i32),
    ("TransmitPrinterStatus", [u32], ctypes.c_uint16),
    ("BeginJob", [u32, u32, i32, u32, u32], i32),
    ("PrintLine", [ctypes.c_char_p, u32, u32, u32], i32),
    ("PrintLineLn", [ctypes.c_char_p, u32, u32, u32], i32),
    ("FeedPaper", [u32], i32),
    ("NewPage", [], i32),
    ("CommitJob", [], i32),
    ("RemoveJob", [i32, u32], i32),
    ("InitCallbackEx", [i32, TDriverCallback], i32),
] + ([] if WINDOWS else [("KestraneDispatchFd", [], i32), ("KestraneDispatch", [], i32)]):
    function = getattr(lib, name)
    function.argtypes, function.restype = args, result

done = False


def on_event(context, value, event):
    global done
    name = event.decode("ascii")
    if name == "ue_statuschanged":
        print(f"event {name} {value} (status {lib.TransmitPrinterStatus(value)})", flush=True)
    else:
        print(f"event {name} {value}", flush=True)
    if name == "ue_donetckjob" and value == TICKET_ID:
        done = True
    return 0


# Kept referenced for as long as it is registered: the library calls it later.
callback = TDriverCallback(on_event)


def line(text, red=False):
    data = text.encode("gb2312")
    lib.PrintLineLn(data, len(data), 16, 1 if red else 0)


def serve(seconds):
    """Runs the library's owner-thread steps until the ticket is printed or time is up."""
    end = time.monotonic() + seconds
    if WINDOWS:
        from ctypes import wintypes
        user32 = ctypes.windll.user32
        msg = wintypes.MSG()
        while not done and time.monotonic() < end:
            user32.MsgWaitForMultipleObjects(0, None, False, 100, 0x04FF)  # QS_ALLINPUT
            while user32.PeekMessageW(ctypes.byref(msg), None, 0, 0, 1):  # PM_REMOVE
                user32.TranslateMessage(ctypes.byref(msg))
                user32.DispatchMessageW(ctypes.byref(msg))
    else:
        import select
        poller = select.poll()
        poller.register(lib.KestraneDispatchFd(), select.POLLIN)
        while not done and time.monotonic() < end:
            if poller.poll(100):
                lib.KestraneDispatch()


def main():
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 1
    lib.InitCallbackEx(0, callback)
    if lib.AddPrinter(port) != -1:
        print(f"the printer on COM{port} did not answer", file=sys.stderr)
        return 2
    lib.BeginJob(port, 0, TICKET_ID, TICKET_TYPE, 2)
    line("Kestrane Python example")
    line("宫保鸡丁 x1")
    line("备注：少辣", red=True)
    lib.FeedPaper(3)
    lib.NewPage()
    if lib.CommitJob() != -1:
        print("the job was not queued", file=sys.stderr)
        return 1
    serve(30)
    lib.RemovePrinter(port)
    lib.InitCallbackEx(0, TDriverCallback())  # a null callback: events off
    print("printed" if done else "not printed")
    return 0 if done else 1


if __name__ == "__main__":
    sys.exit(main())

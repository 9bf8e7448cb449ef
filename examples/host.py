#!/usr/bin/env python3
"""A complete Kestrane host in Python, with the kestrane package (python/ in the sources:
pip install ./python): adds the printer on one COM port, prints one kitchen ticket, waits
until the library reports it printed, removes the printer and ends.

    python3 host.py [PORT]

The library is found in KESTRANE_LIBRARY if set, else by its usual name (libKestrane.so.0 on
Linux, Kestrane.dll on 32-bit Windows with a 32-bit Python). Exit status: 0 printed; 1 not
printed within 30 s; 2 the printer was not added.

The thread that creates the Kestrane object loads the library and is its owner thread: this
script makes every call on its main thread and serves the library's steps from a plain loop
(serve(): a poll on the dispatch descriptor on Linux, the thread's message loop on Windows);
every event arrives there. An asyncio host calls attach() instead.
"""
import sys

import kestrane

TICKET_ID, TICKET_TYPE = 1001, 2  # type 2: done event kestrane.EVENT_DONETCKJOB


def main():
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 1
    k = kestrane.Kestrane()
    done = []

    def on_event(name, value):
        if name == kestrane.EVENT_STATUSCHANGED:
            print(f"event {name} {value} (status {k.status(value)})", flush=True)
        else:
            print(f"event {name} {value}", flush=True)
        if name == kestrane.EVENT_DONETCKJOB and value == TICKET_ID:
            done.append(value)

    k.set_callback(on_event)
    if not k.add_printer(port):
        print(
            f"COM{port} was not added: its port did not open or the printer did not answer",
            file=sys.stderr,
        )
        return 2
    k.begin_job(port, 0, TICKET_ID, TICKET_TYPE, 2)  # no backup printer; valid for 2 hours
    k.print_line_ln("Kestrane Python example")
    k.print_line_ln("宫保鸡丁 x1")
    k.print_line_ln("备注：少辣", red=True)
    k.feed_paper(3)
    k.new_page()
    if not k.commit_job():
        print("the job was not queued", file=sys.stderr)
        return 1
    k.serve(30, until=lambda: bool(done))
    k.remove_printer(port)
    k.set_callback(None)  # events off
    print("printed" if done else "not printed")
    return 0 if done else 1


if __name__ == "__main__":
    sys.exit(main())

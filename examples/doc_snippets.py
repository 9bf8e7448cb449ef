#!/usr/bin/env python3
"""doc_snippets.py ROOT: the code blocks of the guide and the READMEs, each with what the
tests do with it. Prints one line per runnable snippet, "KIND DOC LINE FILE", after writing
its text to FILE in OUT (the second argument); fails when a block is not in the table below,
so that a new snippet cannot go into a document without being run or accounted for.

Kinds:
  sh       run with bash as written, in a fresh folder (tools of the build on PATH, ./host
           built from examples/host.c, ./python and the wheel beside it)
  python   a complete program, run against a virtual printer as COM1
  c-poll / c-glib  a complete C host, compiled and run against a virtual printer
  elsewhere FILE TEXT  run (or done) by FILE, which must hold TEXT: checked here
  shown    output, a synopsis, a diagram or a declaration: nothing to run
  template a line with names to fill in (DIR, the-host, N)
"""

import os
import re
import sys

DOCS = ["docs/integration.md", "README.md", "docs/release-README.md", "python/README.md",
        "tools/vprinter/README.md"]

# (document, the block's first line starts with, kind, more)
TABLE = [
    ("docs/integration.md", "i686-w64-mingw32-gcc host.c", "elsewhere",
     ("scripts/check-package.sh", "i686-w64-mingw32-gcc")),
    ("docs/integration.md", "cc host.c $(pkg-config", "elsewhere",
     ("scripts/check-package.sh", "$(pkg-config --cflags --libs kestrane)")),
    ("docs/integration.md", "PKG_CONFIG_PATH=DIR", "template", "DIR is where the tarball lies"),
    ("docs/integration.md", "find_package(Kestrane 0.1 CONFIG REQUIRED)", "elsewhere",
     ("examples/cmake/CMakeLists.txt", "find_package(Kestrane 0.1 CONFIG REQUIRED)")),
    ("docs/integration.md", "load the library", "shown", "the calling order"),
    ("docs/integration.md", "int32_t KestraneDispatchFd(void);", "shown", "declarations"),
    ("docs/integration.md", "#include <poll.h>", "c-poll", None),
    ("docs/integration.md", "#include <glib-unix.h>", "c-glib", None),
    ("docs/integration.md", "dir=$(mktemp -d)", "sh", None),
    ("docs/integration.md", "KESTRANE_TRACE=/var/tmp/kestrane.trace  the-host", "template",
     "the-host is yours"),
    ("docs/integration.md", "20", "shown", "a sample trace"),
    ("docs/integration.md", "COM6 = tcp://192.168.1.40", "shown", "trace lines"),
    ("docs/integration.md", "[ports]", "elsewhere", ("tests/vastrel/PortConfig_test_win32.cpp", "[ports]")),
    ("docs/integration.md", "python3 -m venv venv", "sh", None),
    ("docs/integration.md", "python3 -m venv --system-site-packages venv", "sh", None),
    ("docs/integration.md", "import asyncio, kestrane", "python", None),
    ("docs/integration.md", "10:0", "shown", "a sample trace and terminal"),
    ("docs/integration.md", "17:04:56.493 [main] COM4 = ", "shown", "a sample trace"),
    ("docs/integration.md", "VASTREL_COM3='usb://", "shown", "configuration lines"),
    # A virtual USB printer needs FUSE: the host kit starts it so for the USB suites.
    ("docs/integration.md", "mkdir -p /tmp/usb/dev", "elsewhere",
     ("tools/hostkit/VirtualPrinter.cpp", '"--dev-root"')),
    ("docs/integration.md", "结果(COM", "shown", "a verdict line"),
    ("README.md", "bash scripts/demo.sh", "elsewhere", (".ci/run", "fresh-machine.sh")),
    ("README.md", "bash scripts/test-all.sh", "elsewhere", (".ci/run", "fresh-machine.sh")),
    ("README.md", "KESTRANE_MAINTAINER='Your Name", "elsewhere",
     ("scripts/check-package.sh", "scripts/release.sh")),
    ("README.md", "KESTRANE_TRACE=/var/tmp/kestrane.trace  the-host", "template",
     "the-host is yours"),
    ("README.md", "bash scripts/install-deps.sh", "elsewhere",
     ("scripts/test-all.sh", "install-deps.sh")),
    ("README.md", "for f in Tahoma", "elsewhere", ("tests/forms/dialog_shot.sh", "SystemLink")),
    ("docs/release-README.md", "i686-w64-mingw32-gcc examples/host.c", "elsewhere",
     ("scripts/check-package.sh", "i686-w64-mingw32-gcc")),
    ("docs/release-README.md", "cc host.c $(pkg-config", "elsewhere",
     ("scripts/check-package.sh", "$(pkg-config --cflags --libs kestrane)")),
    ("python/README.md", "python3 -m venv venv", "sh", None),
    ("python/README.md", "python3 -m venv --system-site-packages venv", "sh", None),
    ("python/README.md", "import asyncio", "python", None),
    ("tools/vprinter/README.md", "kestrane-vprinter [--link PATH", "shown", "the synopsis"),
    ("tools/vprinter/README.md", "mkdir -p /tmp/usb/dev", "elsewhere",
     ("tools/hostkit/VirtualPrinter.cpp", '"--dev-root"')),
    ("tools/vprinter/README.md", "kestrane-vprinter.exe --background", "elsewhere",
     ("docs/windows-README.md.in", "kestrane-vprinter.exe --background --tcp 127.0.0.1:9100")),
    ("tools/vprinter/README.md", "kestrane-vprinter --link \"$WINEPREFIX", "template",
     "the host in the middle is yours"),
]


def blocks(path):
    """(line, language, text) of every fenced block and every indented block after a blank
    line (list items' continuation lines are not code)."""
    lines = open(path, encoding="utf-8").read().split("\n")
    i = 0
    while i < len(lines):
        line = lines[i]
        fence = re.match(r"^```(\w*)\s*$", line)
        if fence:
            start, body = i + 1, []
            i += 1
            while i < len(lines) and lines[i] != "```":
                body.append(lines[i])
                i += 1
            yield start + 1, fence.group(1), "\n".join(body) + "\n"
        elif line.startswith("    ") and line.strip() and (i == 0 or not lines[i - 1].strip()) \
                and not re.match(r"^\s*([-*|]|\d+\.)", lines[i - 1] if i else ""):
            start, body = i, []
            while i < len(lines) and (lines[i].startswith("    ") or not lines[i].strip()):
                body.append(lines[i][4:])
                i += 1
            while body and not body[-1].strip():
                body.pop()
            yield start + 1, "", "\n".join(body) + "\n"
            continue
        i += 1


def main():
    root, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    bad = 0
    for doc in DOCS:
        path = os.path.join(root, doc)
        for line, language, text in blocks(path):
            first = text.lstrip("\n").split("\n", 1)[0].strip()
            rows = [r for r in TABLE if r[0] == doc and first.startswith(r[1])]
            if not rows:
                print("%s:%d: a code block the tests do not account for: %s" % (doc, line, first),
                      file=sys.stderr)
                bad += 1
                continue
            _, _, kind, more = rows[0]
            if kind == "elsewhere":
                where, holds = more
                content = open(os.path.join(root, where), encoding="utf-8").read()
                if holds not in content:
                    print("%s:%d: said to be run by %s, which does not hold %r" %
                          (doc, line, where, holds), file=sys.stderr)
                    bad += 1
                continue
            if kind in ("shown", "template"):
                continue
            name = "%s-%d.%s" % (doc.replace("/", "_"), line,
                                 {"sh": "sh", "python": "py"}.get(kind, "c"))
            with open(os.path.join(out, name), "w", encoding="utf-8") as f:
                f.write(text)
            print(kind, doc, line, os.path.join(out, name))
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()

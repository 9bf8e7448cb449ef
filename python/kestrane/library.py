"""The library's functions, bound once with their argument and result types."""

import ctypes
import os
import sys
import threading
import traceback

from .text import encode_text

WINDOWS = sys.platform == "win32"
DEFAULT_NAME = "Kestrane.dll" if WINDOWS else "libKestrane.so.0"

# stdcall on Windows, the C convention elsewhere; the host callback likewise.
_FUNCTYPE = ctypes.WINFUNCTYPE if WINDOWS else ctypes.CFUNCTYPE
TDriverCallback = _FUNCTYPE(ctypes.c_int32, ctypes.c_int32, ctypes.c_int32, ctypes.c_char_p)

_u32, _i32 = ctypes.c_uint32, ctypes.c_int32
_SIGNATURES = [
    ("AddPrinter", [_u32], _i32),
    ("RemovePrinter", [_u32], _i32),
    ("TransmitPrinterStatus", [_u32], ctypes.c_uint16),
    ("BeginJob", [_u32, _u32, _i32, _u32, _u32], _i32),
    ("PrintLine", [ctypes.c_char_p, _u32, _u32, _u32], _i32),
    ("PrintLineLn", [ctypes.c_char_p, _u32, _u32, _u32], _i32),
    ("FeedPaper", [_u32], _i32),
    ("NewPage", [], _i32),
    ("CommitJob", [], _i32),
    ("RemoveJob", [_i32, _u32], _i32),
    ("InitCallbackEx", [_i32, TDriverCallback], _i32),
    ("ShowProperties", [_i32], _i32),
]
if not WINDOWS:
    _SIGNATURES += [("KestraneDispatchFd", [], _i32), ("KestraneDispatch", [], _i32)]

_loaded = {}
_loaded_lock = threading.Lock()

# Where the library comes from when it is not found by its name.
_INSTALL_HINT = (
    "put Kestrane.dll and Vastrel.dll (from the Kestrane zip) beside the program or on PATH"
    if WINDOWS
    else "install the libkestrane0 package (sudo apt install ./libkestrane0_*.deb), or unpack "
    "the Kestrane tarball"
)


class KestraneLibraryError(OSError):
    """The driver library could not be loaded; the message says where it was looked for and
    what to do. An OSError, as ctypes' own error is."""


def _open(path):
    try:
        return ctypes.WinDLL(path) if WINDOWS else ctypes.CDLL(path)
    except OSError as error:
        named = "KESTRANE_LIBRARY=" + path if os.environ.get("KESTRANE_LIBRARY") == path else path
        raise KestraneLibraryError(
            "cannot load the Kestrane library %s (%s): %s; or set KESTRANE_LIBRARY to the "
            "library's full path" % (named, error, _INSTALL_HINT)
        ) from error


def load(path=None):
    """The library at path (default: KESTRANE_LIBRARY, else its usual name), its functions
    typed. Loaded once per path; the thread that loads it first is its owner thread."""
    path = path or os.environ.get("KESTRANE_LIBRARY") or DEFAULT_NAME
    with _loaded_lock:
        lib = _loaded.get(path)
        if lib is None:
            lib = _open(path)
            for name, args, result in _SIGNATURES:
                function = getattr(lib, name)
                function.argtypes, function.restype = args, result
            _loaded[path] = lib
    return lib


class Kestrane:
    """A host of the library. Create it, and make every call, on the owner thread: the thread
    that runs the event loop which serves the library (attach() or serve())."""

    def __init__(self, path=None):
        self.lib = load(path)
        # The callback the library holds: kept here for as long as it is registered, since
        # the library calls it long after set_callback returned.
        self._callback = None
        self._handler = None
        self._loop = None

    # Printers
    def add_printer(self, printer_no):
        """Connects to the printer (blocks meanwhile); True once it answered."""
        return self.lib.AddPrinter(printer_no) == -1

    def remove_printer(self, printer_no):
        return self.lib.RemovePrinter(printer_no) == -1

    def status(self, printer_no):
        """The printer's status code (STATUS_*)."""
        return self.lib.TransmitPrinterStatus(printer_no)

    # Jobs
    def begin_job(self, printer_no, backup_no, job_id, job_type, hours):
        return self.lib.BeginJob(printer_no, backup_no, job_id, job_type, hours) == -1

    def print_line(self, text, red=False, mode=16):
        """One piece of a line, without line feed. text: str (encoded to GB2312) or bytes."""
        data = encode_text(text)
        return self.lib.PrintLine(data, len(data), mode, 1 if red else 0) == -1

    def print_line_ln(self, text, red=False, mode=16):
        """A line with its line feed."""
        data = encode_text(text)
        return self.lib.PrintLineLn(data, len(data), mode, 1 if red else 0) == -1

    def feed_paper(self, lines):
        return self.lib.FeedPaper(lines) == -1

    def new_page(self):
        return self.lib.NewPage() == -1

    def commit_job(self):
        return self.lib.CommitJob() == -1

    def remove_job(self, job_id, job_type):
        return self.lib.RemoveJob(job_id, job_type) == -1

    def show_properties(self, window=0):
        return self.lib.ShowProperties(window) == -1

    # Events
    def set_callback(self, handler, context=0):
        """handler(name: str, value: int) receives every event on the owner thread; None
        turns events off. An exception in it is printed and goes no further (it must not
        cross into the library)."""
        if handler is None:
            self.lib.InitCallbackEx(context, TDriverCallback())
            self._callback = self._handler = None
            return

        def trampoline(_context, value, event):
            try:
                handler(event.decode("ascii"), value)
            except BaseException:  # noqa: B902 (nothing may unwind into the library)
                traceback.print_exc()
            return 0

        callback = TDriverCallback(trampoline)
        self.lib.InitCallbackEx(context, callback)
        self._callback, self._handler = callback, handler

    # The owner thread's steps
    def dispatch_fd(self):
        """Linux: the descriptor that is readable while the library has steps to run."""
        if WINDOWS:
            raise NotImplementedError("Windows serves the library through the message loop")
        return self.lib.KestraneDispatchFd()

    def dispatch(self):
        """Linux: runs the pending steps; how many ran (-1: not the owner thread)."""
        if WINDOWS:
            return 0
        return self.lib.KestraneDispatch()

    def attach(self, loop=None):
        """Serves the library from an asyncio loop (default: the running one), on its thread."""
        if WINDOWS:
            raise NotImplementedError("on Windows, serve the message loop instead (serve())")
        import asyncio

        loop = loop or asyncio.get_running_loop()
        self.detach()
        loop.add_reader(self.dispatch_fd(), self.dispatch)
        self._loop = loop

    def detach(self):
        if self._loop is not None:
            self._loop.remove_reader(self.dispatch_fd())
            self._loop = None

    def serve(self, seconds, until=None):
        """A plain loop: serves the library for up to seconds, or until until() is true.
        True when until() became true."""
        from .loop import serve

        return serve(self, seconds, until)

"""A plain event loop for hosts without one of their own."""

import ctypes
import time

from .library import WINDOWS

_STEP_MS = 100


def serve(kestrane, seconds, until=None):
    """Runs the library's owner-thread steps for up to seconds, or until until() is true."""
    end = time.monotonic() + seconds
    done = until or (lambda: False)
    if WINDOWS:
        from ctypes import wintypes

        user32 = ctypes.windll.user32
        msg = wintypes.MSG()
        while not done() and time.monotonic() < end:
            user32.MsgWaitForMultipleObjects(0, None, False, _STEP_MS, 0x04FF)  # QS_ALLINPUT
            while user32.PeekMessageW(ctypes.byref(msg), None, 0, 0, 1):  # PM_REMOVE
                user32.TranslateMessage(ctypes.byref(msg))
                user32.DispatchMessageW(ctypes.byref(msg))
    else:
        import select

        poller = select.poll()
        poller.register(kestrane.dispatch_fd(), select.POLLIN)
        while not done() and time.monotonic() < end:
            left_ms = max(0, min(_STEP_MS, int((end - time.monotonic()) * 1000)))
            if poller.poll(left_ms):
                kestrane.dispatch()
    return done()

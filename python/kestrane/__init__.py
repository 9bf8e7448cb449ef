"""Kestrane for Python hosts: the driver library for TM-U300A kitchen printers, over ctypes.

    k = kestrane.Kestrane()        # loads the library; this thread is its owner thread
    k.set_callback(lambda name, value: print(name, value))
    k.add_printer(1)
    ...
    await ...  after k.attach()    # asyncio, or k.serve(seconds, until=...) without it
"""

from .constants import *  # noqa: F401,F403
from .constants import DONE_EVENTS, done_event  # noqa: F401
from .library import (  # noqa: F401
    DEFAULT_NAME,
    Kestrane,
    KestraneLibraryError,
    TDriverCallback,
    load,
)
from .text import MAX_LINE_BYTES, KestraneTextError, encode_text  # noqa: F401

__version__ = "0.1.0"

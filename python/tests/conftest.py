import os
import subprocess
import time

import pytest

import kestrane


@pytest.fixture(scope="session")
def host():
    """The library, loaded once for the whole run on pytest's (main) thread: its owner."""
    if not os.environ.get("KESTRANE_LIBRARY"):
        pytest.skip("KESTRANE_LIBRARY names no library")
    k = kestrane.Kestrane()
    yield k
    k.set_callback(None)


class Printer:
    """A virtual printer published as COM<port>."""

    def __init__(self, program, folder, port):
        self.port = port
        self.link = folder / ("com%d" % port)
        self.transcript = folder / "transcript.txt"
        self.process = subprocess.Popen(
            [program, "--link", str(self.link), "--transcript", str(self.transcript), "--daemon"],
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
        )
        deadline = time.monotonic() + 10
        while not self.link.is_symlink():
            assert time.monotonic() < deadline, "the virtual printer did not publish its line"
            time.sleep(0.05)
        os.environ["VASTREL_COM%d" % port] = str(self.link)

    def printed(self):
        return self.transcript.read_text(encoding="utf-8") if self.transcript.exists() else ""

    def stop(self):
        self.process.terminate()
        self.process.wait(10)


@pytest.fixture
def printer(tmp_path, request):
    program = os.environ.get("KESTRANE_VPRINTER")
    if not program:
        pytest.skip("KESTRANE_VPRINTER names no virtual printer")
    p = Printer(program, tmp_path, getattr(request, "param", 1))
    yield p
    p.stop()

import asyncio
import gc
import threading

import pytest

import kestrane

# The wire names and codes, written out: the constants must not drift from them.
EVENTS = [
    ("EVENT_STATUSCHANGED", "ue_statuschanged"),
    ("EVENT_GETJOB", "ue_getjob"),
    ("EVENT_CANCELJOB", "ue_canceljob"),
    ("EVENT_DONEJOB", "ue_donejob"),
    ("EVENT_DONEDELJOB", "ue_donedeljob"),
    ("EVENT_DONETCKJOB", "ue_donetckjob"),
    ("EVENT_DONEPOSJOB", "ue_doneposjob"),
    ("EVENT_DONECSTJOB", "ue_donecstjob"),
    ("EVENT_DONEDELCOPYJOB", "ue_donedelcopyjob"),
    ("EVENT_DONETCKCOPYJOB", "ue_donetckcopyjob"),
    ("EVENT_DONEPOSCOPYJOB", "ue_doneposcopyjob"),
    ("EVENT_DONECSTCOPYJOB", "ue_donecstcopyjob"),
    ("EVENT_DONEOTHERJOB", "ue_donejone"),
]
STATUSES = [
    ("STATUS_READY", 0),
    ("STATUS_NEAREND", 1),
    ("STATUS_PAPEROUT", 4),
    ("STATUS_OFFLINE", 99),
    ("STATUS_OTHER", 100),
]


@pytest.mark.parametrize("name, value", EVENTS + STATUSES)
def test_constants_carry_the_wire_values(name, value):
    assert getattr(kestrane, name) == value


@pytest.mark.parametrize(
    "job_type, event",
    [(1, "ue_donedeljob"), (2, "ue_donetckjob"), (8, "ue_donecstcopyjob"), (0, "ue_donejone"),
     (9, "ue_donejone")],
)
def test_done_event_by_job_type(job_type, event):
    assert kestrane.done_event(job_type) == event


@pytest.mark.parametrize(
    "text, data",
    [
        ("宫保鸡丁 x1", b"\xb9\xac\xb1\xa3\xbc\xa6\xb6\xa1 x1"),
        ("备注：少辣", b"\xb1\xb8\xd7\xa2\xa3\xba\xc9\xd9\xc0\xb1"),
        ("ABC", b"ABC"),
        (b"\xd7\xc0", b"\xd7\xc0"),
    ],
)
def test_text_is_encoded_to_gb2312(text, data):
    assert kestrane.encode_text(text) == data


@pytest.mark.parametrize("text, bad", [("price 5€", "€"), ("咖啡 ☕", "☕"), ("Größe", "ö")])
def test_a_character_gb2312_lacks_is_named(text, bad):
    with pytest.raises(kestrane.KestraneTextError) as error:
        kestrane.encode_text(text)
    assert repr(bad) in str(error.value)
    assert "U+%04X" % ord(bad) in str(error.value)
    assert "position %d" % text.index(bad) in str(error.value)


def test_a_line_longer_than_16_bits_of_length_is_refused():
    kestrane.encode_text("A" * kestrane.MAX_LINE_BYTES)
    with pytest.raises(kestrane.KestraneTextError):
        kestrane.encode_text("A" * (kestrane.MAX_LINE_BYTES + 1))


@pytest.mark.parametrize("from_environment", [False, True])
def test_a_missing_library_names_the_variable_and_the_package(tmp_path, monkeypatch, from_environment):
    missing = str(tmp_path / "libKestrane.so.0")
    if from_environment:
        monkeypatch.setenv("KESTRANE_LIBRARY", missing)
    with pytest.raises(kestrane.KestraneLibraryError) as error:
        kestrane.load(None if from_environment else missing)
    text = str(error.value)
    assert isinstance(error.value, OSError)
    assert "KESTRANE_LIBRARY" in text and missing in text
    assert ("KESTRANE_LIBRARY=" + missing in text) == from_environment
    assert ("Kestrane.dll" if kestrane.library.WINDOWS else "libkestrane0") in text


def test_argument_types_are_set_once_on_the_functions(host):
    assert host.lib.AddPrinter.argtypes and host.lib.PrintLineLn.argtypes
    assert kestrane.load() is host.lib
    # Only the low 16 bits name the printer: 65536 + 7 is printer 7, which is not there.
    assert host.status(65536 + 7) == kestrane.STATUS_OFFLINE


def test_dispatch_from_another_thread_runs_nothing(host):
    results = []
    thread = threading.Thread(target=lambda: results.append(host.dispatch()))
    thread.start()
    thread.join()
    assert results == [-1]


def ticket(host, port, job_id, lines):
    assert host.begin_job(port, 0, job_id, 2, 2)
    for text, red in lines:
        assert host.print_line_ln(text, red=red)
    assert host.feed_paper(1)
    assert host.new_page()
    assert host.commit_job()


LINES = [("Kestrane Python package", False), ("宫保鸡丁 x1", False), ("备注：少辣", True)]


def test_a_ticket_prints_through_asyncio(host, printer):
    events = []

    async def run():
        done = asyncio.Event()

        def on_event(name, value):
            events.append((name, value))
            if name == kestrane.EVENT_DONETCKJOB and value == 2001:
                done.set()

        host.set_callback(on_event)
        host.attach()
        try:
            assert host.add_printer(printer.port)
            ticket(host, printer.port, 2001, LINES)
            await asyncio.wait_for(done.wait(), 30)
        finally:
            host.remove_printer(printer.port)
            host.detach()
            host.set_callback(None)

    asyncio.run(run())
    assert (kestrane.EVENT_GETJOB, printer.port) in events
    assert events.index((kestrane.EVENT_GETJOB, printer.port)) < events.index(
        (kestrane.EVENT_DONETCKJOB, 2001)
    )
    assert events[-1] == (kestrane.EVENT_STATUSCHANGED, printer.port)
    printed = printer.printed()
    assert "Kestrane Python package" in printed
    assert "宫保鸡丁 x1" in printed
    assert "[red][2h]备注：少辣" in printed  # mode 16: double height
    assert "--- cut ---" in printed


def test_a_ticket_prints_through_the_plain_loop(host, printer):
    done = []
    host.set_callback(lambda name, value: done.append(value) if name == "ue_donetckjob" else None)
    try:
        assert host.add_printer(printer.port)
        ticket(host, printer.port, 2002, [("plain loop", False)])
        assert host.serve(30, until=lambda: 2002 in done)
    finally:
        host.remove_printer(printer.port)
        host.set_callback(None)
    assert "plain loop" in printer.printed()


def test_the_callback_stays_alive_without_a_reference_of_the_host(host, printer):
    seen = []

    def register():
        # The only reference to this closure is the one the binding keeps.
        host.set_callback(lambda name, value: seen.append(name))

    register()
    gc.collect()
    try:
        assert host.add_printer(printer.port)  # the first answer sends a status event
        assert kestrane.EVENT_STATUSCHANGED in seen
    finally:
        host.remove_printer(printer.port)
        host.set_callback(None)


def test_an_exception_in_the_handler_stays_in_python(host, printer, capsys):
    def on_event(name, value):
        raise RuntimeError("handler fault %s" % name)

    host.set_callback(on_event)
    try:
        assert host.add_printer(printer.port)
    finally:
        host.remove_printer(printer.port)
        host.set_callback(None)
    assert "handler fault ue_statuschanged" in capsys.readouterr().err


def test_no_events_once_the_callback_is_off(host, printer):
    seen = []
    host.set_callback(lambda name, value: seen.append(name))
    host.set_callback(None)
    try:
        assert host.add_printer(printer.port)
    finally:
        host.remove_printer(printer.port)
    assert seen == []

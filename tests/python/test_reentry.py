"""Python code run in the middle of a call: callbacks that call the library
again, and signal handlers, which long calls run now and then. Whatever such
code does (recurse, change what the call is reading, drop references, switch
the collector), the call gives a sound result or a clean exception, and the
process state it leaves is the one that code made."""
import gc
import json
import signal
import subprocess
import sys
import threading
import time

import pytest

from velloran import DataQualityAnalyzer, PrivacyBudget, Schema, WorldGenerator


def small_generator():
    s = Schema()
    s.add_entity("u")
    s.add_field("u", "id", "int")
    s.add_field("u", "name", "string")
    s.add_field("u", "score", "float")
    return WorldGenerator(s)


# Deep re-entry ---------------------------------------------------------------

# Recursion through a callback that streams again, and the same recursion
# through a builtin (map) as the measure of what the interpreter itself
# survives, in a thread with a small stack or in the main thread.
RECURSION_CHILD = r"""
import json, sys, threading
from velloran import Schema, WorldGenerator

route, stack_kib, limit = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
s = Schema()
s.add_entity("u")
s.add_field("u", "id", "int")
gen = WorldGenerator(s)
depth = 0

def on_chunk(name, rows):
    global depth
    depth += 1
    gen.generate_streaming(1, 1, 1, on_chunk)

def through_map(x):
    global depth
    depth += 1
    list(map(through_map, [x]))

outcome = []

def run():
    try:
        on_chunk("u", []) if route == "streaming" else through_map(0)
        outcome.append("returned")
    except BaseException as e:
        outcome.append(type(e).__name__ + ": " + str(e))

sys.setrecursionlimit(limit)
if stack_kib:
    threading.stack_size(stack_kib * 1024)
    t = threading.Thread(target=run)
    t.start()
    t.join()
else:
    run()
print(json.dumps({"depth": depth, "outcome": outcome[0]}))
"""

INNERMOST = "RecursionError: maximum recursion depth exceeded while calling a Python object"


# A thread of 4 MiB at the default limit, the main thread with the limit
# raised, and limits far beyond what either stack holds.
STACKS_AND_LIMITS = [(4096, 1000), (0, 2000), (4096, 100_000), (0, 100_000)]


def test_deep_reentry_through_a_callback_ends_with_recursion_error():
    def child(route, stack_kib, limit):
        return subprocess.run([sys.executable, "-c", RECURSION_CHILD, route, str(stack_kib),
                               str(limit)], capture_output=True, text=True, timeout=120)

    checked = []
    for stack_kib, limit in STACKS_AND_LIMITS:
        builtin = child("map", stack_kib, limit)
        if builtin.returncode != 0:
            continue  # the interpreter's own builtins overflow the stack here too
        assert json.loads(builtin.stdout)["outcome"].startswith("RecursionError")
        streamed = child("streaming", stack_kib, limit)
        assert (streamed.returncode, streamed.stderr) == (0, ""), (stack_kib, limit)
        result = json.loads(streamed.stdout)
        # Each level reports the failure of the one below it, as a failed
        # on_chunk is reported: ValueError carrying "Qualname: message".
        assert result["outcome"].startswith("ValueError: ")
        assert result["outcome"].endswith(INNERMOST)
        assert result["depth"] > 10
        checked.append((stack_kib, limit))
    # The first two hold on every supported interpreter.
    assert checked[:2] == STACKS_AND_LIMITS[:2]


# Signal handlers inside a call ---------------------------------------------

@pytest.fixture
def alarm():
    """Installs a SIGALRM handler firing every `interval` seconds for the
    duration of the test; the collector's state is restored afterwards."""
    was_enabled = gc.isenabled()
    previous = signal.getsignal(signal.SIGALRM)

    def start(handler, interval=0.005):
        signal.signal(signal.SIGALRM, handler)
        signal.setitimer(signal.ITIMER_REAL, interval, interval)

    yield start
    signal.setitimer(signal.ITIMER_REAL, 0)
    signal.signal(signal.SIGALRM, previous)
    (gc.enable if was_enabled else gc.disable)()


class InCall:
    """Marks the span of a call, so that a handler knows it ran inside it."""

    def __init__(self):
        self.active = False

    def run(self, call):
        self.active = True
        try:
            return call()
        finally:
            self.active = False


ANALYZED_ROWS = 3_000_000


def handler_cases():
    def clear_list(data, row):
        data.clear()

    def empty_the_dicts(data, row):
        row.clear()

    def append_a_non_dict(data, row):
        data.append(7)

    def analyze_again(data, row):
        DataQualityAnalyzer().analyze([{"a": "NULL"}])

    def raise_interrupt(data, row):
        raise KeyboardInterrupt

    return [
        ("clears the list", clear_list, None),
        ("empties the dicts", empty_the_dicts, None),
        ("appends a non-dict", append_a_non_dict, TypeError),
        ("analyzes again", analyze_again, None),
        ("raises KeyboardInterrupt", raise_interrupt, KeyboardInterrupt),
    ]


@pytest.mark.parametrize("name, action, raises", handler_cases(),
                         ids=[c[0] for c in handler_cases()])
def test_handlers_run_while_analyze_reads_rows(alarm, name, action, raises):
    row = {"a": "x", "b": "NULL"}
    data = [row] * ANALYZED_ROWS
    call = InCall()
    acted = []

    def handler(signum, frame):
        if call.active and not acted:
            acted.append(True)
            action(data, row)

    alarm(handler)
    if raises:
        with pytest.raises(raises):
            call.run(lambda: DataQualityAnalyzer().analyze(data))
        assert acted
        return
    metrics = call.run(lambda: DataQualityAnalyzer().analyze(data))
    assert acted, "no handler ran during the call"
    if name == "clears the list":
        # Read up to the handler, which ran long before the last row.
        assert 0 < metrics.total_records < ANALYZED_ROWS
    else:
        assert metrics.total_records == ANALYZED_ROWS


def run_with_handler(alarm, call, action):
    """Runs call() with `action` run by a handler every few milliseconds
    while it lasts; returns the result and how often the handler acted."""
    span = InCall()
    acted = []

    def handler(signum, frame):
        if span.active:
            acted.append(True)
            action()

    alarm(handler)
    result = span.run(call)
    signal.setitimer(signal.ITIMER_REAL, 0)
    return result, len(acted)


def rows_of(result):
    return result["entities"]


@pytest.mark.parametrize("action_name", ["generates again", "streams again",
                                         "drops its references to the generator"])
def test_handlers_that_use_or_drop_the_generator_leave_generate_sound(alarm, action_name):
    holder = [small_generator()]
    expected = rows_of(holder[0].generate(100_000, 5))
    seen = []
    actions = {
        "generates again": lambda: seen.append(rows_of(holder[0].generate(3, 1))),
        "streams again": lambda: holder[0].generate_streaming(
            3, 1, 2, lambda name, rows: seen.append(rows)),
        "drops its references to the generator": holder.clear,
    }
    # Once the handler has cleared the holder, the call's own reference to
    # the generator is the last one.
    result, acted = run_with_handler(alarm, lambda: holder[0].generate(100_000, 5),
                                     actions[action_name])
    assert acted > 0
    assert rows_of(result) == expected


def test_handler_streaming_again_inside_a_streaming_run(alarm):
    gen = small_generator()
    expected = gen.generate(200_000, 9)["entities"]["u"]
    inner = []
    outer = []
    result, acted = run_with_handler(
        alarm,
        lambda: gen.generate_streaming(200_000, 9, 200_000, lambda name, rows: outer.extend(rows)),
        lambda: gen.generate_streaming(2, 1, 1, lambda name, rows: inner.append(rows)))
    assert acted > 0 and inner
    assert outer == expected
    assert result["record_count"] == 200_000


# The collector's switch ----------------------------------------------------

def long_calls():
    gen = small_generator()
    budget = PrivacyBudget(100.0, 1e-5)
    return {
        "generate": lambda: gen.generate(300_000, 2),
        "generate_private": lambda: gen.generate_private(300_000, 2, budget, 0.1),
    }


@pytest.mark.parametrize("kind", ["generate", "generate_private"])
def test_handlers_see_the_collector_as_the_user_left_it(alarm, kind):
    gc.enable()
    seen = []
    _, acted = run_with_handler(alarm, long_calls()[kind], lambda: seen.append(gc.isenabled()))
    assert acted > 0
    assert set(seen) == {True}


@pytest.mark.parametrize("kind", ["generate", "generate_private"])
@pytest.mark.parametrize("before, switch", [(True, gc.disable), (False, gc.enable)])
def test_a_switch_made_by_a_handler_during_the_call_stands(alarm, kind, before, switch):
    (gc.enable if before else gc.disable)()
    switched = []

    def action():
        if not switched:
            switched.append(True)
            switch()

    _, acted = run_with_handler(alarm, long_calls()[kind], action)
    assert switched
    assert gc.isenabled() is (not before)


def test_other_threads_see_the_collector_as_the_user_left_it(alarm):
    # Threads take the lock while a handler sleeps inside the call.
    gc.enable()
    span = InCall()
    seen_inside = []
    stop = threading.Event()

    def watch():
        while not stop.is_set():
            if span.active:
                seen_inside.append(gc.isenabled())
            time.sleep(0.0005)

    watcher = threading.Thread(target=watch)
    watcher.start()
    try:
        acted = []

        def handler(signum, frame):
            if span.active:
                acted.append(True)
                time.sleep(0.002)

        alarm(handler)
        span.run(long_calls()["generate"])
    finally:
        stop.set()
        watcher.join()
    assert acted and seen_inside
    assert set(seen_inside) == {True}


def test_a_switch_made_by_another_thread_during_the_call_stands(alarm):
    gc.enable()
    span = InCall()
    switched = threading.Event()
    stop = threading.Event()

    def switch_off():
        while not stop.is_set():
            if span.active:
                gc.disable()
                switched.set()
                return
            time.sleep(0.0005)

    thread = threading.Thread(target=switch_off)
    thread.start()
    try:
        alarm(lambda signum, frame: time.sleep(0.002) if span.active else None)
        span.run(long_calls()["generate"])
    finally:
        stop.set()
        thread.join()
    assert switched.is_set()
    assert gc.isenabled() is False

"""The binding under hostile conditions: threads ended at interpreter exit,
memory running out, Ctrl-C during a long call, and keyword names that have
no UTF-8 form.

The exit, memory and Ctrl-C cases each run in a fresh interpreter, since
what they check is how a whole process, or a call it makes, ends."""
import json
import os
import signal
import subprocess
import sys
import time

import pytest

import velloran
from velloran import PrivacyBudget, Schema, WorldGenerator


def run_child(script, *args, timeout=60):
    return subprocess.run([sys.executable, "-c", script, *map(str, args)],
                          capture_output=True, text=True, timeout=timeout,
                          env=dict(os.environ))


def start_child(script, *args):
    return subprocess.Popen([sys.executable, "-c", script, *map(str, args)],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            env=dict(os.environ))


def sanitized_build():
    # An address-sanitized module needs its runtime preloaded and reserves
    # terabytes of address space, so an address-space limit means nothing.
    # GCC's runtime is libasan, clang's libclang_rt.asan-<arch>.
    with open("/proc/self/maps") as f:
        maps = f.read()
    return "libasan" in maps or "libclang_rt.asan" in maps


# Interpreter exit ----------------------------------------------------------

# A daemon thread is busy in the library when the main thread returns; the
# interpreter then ends it as soon as it asks for the lock again.
EXIT_CHILD = r"""
import sys, threading, time
from velloran import DataQualityAnalyzer, Schema, WorldGenerator

scenario = sys.argv[1]
schema = Schema()
schema.add_entity("u")
schema.add_field("u", "id", "int")
schema.add_field("u", "name", "string")
gen = WorldGenerator(schema)
words = Schema()
words.add_entity("w")
words.add_field("w", "word", "enum(λόγος, été, ünï)")
words.add_constraint("pattern", "w", r"\p{Greek}+\b|\p{Latin}\w", field="word")
words_gen = WorldGenerator(words)
busy = threading.Event()

def slow_callback(name, rows):
    busy.set()
    time.sleep(0.05)

def quick_callback(name, rows):
    busy.set()

class SlowIndex:
    def __index__(self):
        busy.set()
        time.sleep(0.05)
        return 1

class SlowRows:
    def __len__(self):
        return 10**9

    def __getitem__(self, i):
        busy.set()
        time.sleep(0.05)
        return {"a": "b"}

class SlowToDrop:
    def __del__(self):
        busy.set()
        time.sleep(0.05)

def run():
    if scenario == "inside the callback":
        gen.generate_streaming(10**12, 1, 10, slow_callback)
    elif scenario == "generating rows":
        gen.generate_streaming(10**12, 1, 50_000, quick_callback)
    elif scenario == "converting an argument":
        while True:
            gen.generate(SlowIndex(), 1)
    elif scenario == "iterating an argument":
        DataQualityAnalyzer().analyze(SlowRows())
    elif scenario == "dropping the callback's result":
        gen.generate_streaming(10**12, 1, 10, lambda name, rows: SlowToDrop())
    elif scenario == "matching a Unicode pattern":
        while True:
            words_gen.generate(200, 1)
            busy.set()

threading.Thread(target=run, daemon=True).start()
if not busy.wait(20):
    sys.exit("the thread never got busy")
time.sleep(0.1)
"""


@pytest.mark.parametrize("scenario", [
    "inside the callback",      # ended while on_chunk sleeps, lock taken by the chunk
    "generating rows",          # ended when the engine asks for the lock for a chunk
    "converting an argument",   # ended inside __index__, under an ordinary method
    "iterating an argument",    # ended inside __next__ of the rows given to analyze
    "dropping the callback's result",  # ended in a finaliser run by the library
    "matching a Unicode pattern",  # \p and \w sets, per-process tables, in use
])
def test_daemon_thread_in_the_library_at_exit(scenario):
    # The end of the thread races with the main thread's exit: a few runs
    # give each moment a chance.
    for _ in range(3):
        child = run_child(EXIT_CHILD, scenario)
        assert (child.returncode, child.stderr) == (0, "")


# Memory exhaustion ---------------------------------------------------------

# What a child process holds of address space, for the limits set above it.
VM_SIZE = r"""
def vm_size():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmSize:"):
                return int(line.split()[1]) * 1024
"""

# Runs one call under an address-space limit `extra` bytes above what the
# process already uses and prints how it ended, then how many rows reached
# on_chunk. "-thread" runs the call on a thread that has never entered the
# library before.
MEMORY_CHILD = VM_SIZE + r"""
import resource, sys, threading
from velloran import DataQualityAnalyzer, PrivacyBudget, Schema, WorldGenerator

kind, extra = sys.argv[1], int(sys.argv[2])
schema = Schema()
schema.add_entity("u")
schema.add_field("u", "id", "int")
schema.add_field("u", "name", "string")
schema.add_field("u", "score", "float")
gen = WorldGenerator(schema)
budget = PrivacyBudget(1e9, 1e-5)
N = 300_000
in_thread = kind.endswith("-thread")
kind = kind.removesuffix("-thread")
if kind == "analyze":
    data = [{"a": str(i), "b": "x" * 20} for i in range(N)]
kept = []

def run():
    if kind == "generate":
        gen.generate(N, 7)
    elif kind == "private":
        gen.generate_private(N, 7, budget, 0.5)
    elif kind == "streaming":
        # One chunk of every row: the conversion dominates what is needed.
        gen.generate_streaming(N, 7, N, lambda name, rows: None)
    elif kind == "streaming-kept":
        # Chunks of a quarter, all kept: memory runs out at a later chunk.
        gen.generate_streaming(N, 7, N // 4, lambda name, rows: kept.extend(rows))
    elif kind == "analyze":
        DataQualityAnalyzer().analyze(data)

def outcome():
    try:
        run()
        return "ok"
    except MemoryError:
        return "MemoryError"
    except ValueError as e:
        return "ValueError: " + str(e)

result = []
if in_thread:
    # Started before the limit, so that only the call itself runs short.
    go = threading.Event()
    worker = threading.Thread(target=lambda: (go.wait(), result.append(outcome())))
    worker.start()
resource.setrlimit(resource.RLIMIT_AS, (vm_size() + extra, resource.RLIM_INFINITY))
if in_thread:
    go.set()
    worker.join()
else:
    result.append(outcome())
print(result[0])
print(len(kept))
"""

MIB = 1 << 20
# From too little for the engine's own reservation to enough for the call.
LIMITS = [8 * MIB, 12 * MIB, 16 * MIB, 24 * MIB, 32 * MIB, 48 * MIB, 64 * MIB, 80 * MIB,
          96 * MIB, 128 * MIB, 160 * MIB, 256 * MIB]
# What running short may give: success, MemoryError, or the engine's own
# refusal of a reservation it cannot make; never an exit. A streaming run
# whose chunk cannot be converted ends as a chunk whose callback raised
# does, with the conversion's failure as the text.
ALLOWED = {"ok", "MemoryError", "ValueError: cannot hold 300000 rows for entity u"}
CHUNK_NOT_CONVERTED = "ValueError: MemoryError: "


def sweep_memory_limits(kind):
    """{limit in MiB: (exit code, outcome, rows on_chunk got, stderr's end)}"""
    outcomes = {}
    for start in range(0, len(LIMITS), 4):
        batch = [(limit, start_child(MEMORY_CHILD, kind, limit))
                 for limit in LIMITS[start:start + 4]]
        for limit, child in batch:
            out, err = child.communicate(timeout=120)
            lines = out.split("\n")
            outcome, rows = (lines[0], int(lines[1])) if len(lines) > 2 else (out, None)
            outcomes[limit // MIB] = (child.returncode, outcome, rows, err.strip()[-200:])
    return outcomes


@pytest.mark.skipif(sanitized_build(), reason="address-space limits do not apply under ASan")
@pytest.mark.parametrize("kind", ["generate", "private", "streaming", "analyze",
                                  "generate-thread", "streaming-thread"])
def test_memory_exhaustion_raises_instead_of_ending_the_process(kind):
    streaming = kind.startswith("streaming")
    failure = CHUNK_NOT_CONVERTED if streaming else "MemoryError"
    outcomes = sweep_memory_limits(kind)
    bad = {mib: o for mib, o in outcomes.items()
           if o[0] != 0 or o[1] not in ALLOWED | {failure}}
    assert bad == {}
    seen = {o[1] for o in outcomes.values()}
    # The sweep is only worth something if it reaches both ends.
    assert "ok" in seen and failure in seen


@pytest.mark.skipif(sanitized_build(), reason="address-space limits do not apply under ASan")
def test_chunk_not_converted_ends_the_run_after_the_chunks_handed_over():
    outcomes = sweep_memory_limits("streaming-kept")
    assert {mib: o for mib, o in outcomes.items()
            if o[0] != 0 or o[1] not in ALLOWED | {CHUNK_NOT_CONVERTED}} == {}
    chunk = 300_000 // 4
    kept = [o[2] for o in outcomes.values() if o[1] == CHUNK_NOT_CONVERTED]
    # Whole chunks only: the one that failed never reached on_chunk.
    assert all(rows % chunk == 0 and rows < 300_000 for rows in kept)
    assert any(rows > 0 for rows in kept), outcomes


# Ctrl-C --------------------------------------------------------------------

# Starts one long call, says so, and prints how it ended. Left alone, none of
# these calls would end before the parent gives up: streaming into a builtin
# never (only the last chunk is kept); generate and generate_private, and
# streaming one chunk as large as the run, only when the address-space limit
# stops them, with MemoryError; those with a slow check per row (a Unicode
# pattern on a text of 30,000 letters, a third of a second each) only after
# 256 rows in one batch, a minute and a half. So a KeyboardInterrupt shows
# the call ran the signal handlers within the row in hand, whatever the
# batch, the chunk or the cost of a row.
SIGNAL_CHILD = VM_SIZE + r"""
import functools, json, operator, resource, sys
from velloran import PrivacyBudget, Schema, WorldGenerator

kind, rows, extra = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
schema = Schema()
schema.add_entity("u")
schema.add_field("u", "id", "int")
schema.add_field("u", "score", "float")
gen = WorldGenerator(schema)
slow_schema = Schema()
slow_schema.add_entity("t")
slow_schema.add_field("t", "n", "int")
slow_schema.add_field("t", "v", "enum(" + "\u00e9" * 30_000 + ")")
slow_schema.add_constraint("pattern", "t", r"\w{1000}x", field="v")
slow = WorldGenerator(slow_schema)
budget = PrivacyBudget(1.0, 1e-5)
last_chunk = {}
calls = {
    "streaming one chunk as large as the run":
        lambda: gen.generate_streaming(rows, 1, rows, last_chunk.__setitem__),
    "generate with a slow check per row": lambda: slow.generate(rows, 1),
    "generate_private with a slow check per row":
        lambda: slow.generate_private(rows, 1, budget, 0.5),
    "streaming into dict.__setitem__":
        lambda: gen.generate_streaming(rows, 1, 1000, last_chunk.__setitem__),
    "streaming into a partial of operator.setitem":
        lambda: gen.generate_streaming(rows, 1, 1000,
                                       functools.partial(operator.setitem, last_chunk)),
    "generate": lambda: gen.generate(rows, 1),
    "generate_private": lambda: gen.generate_private(rows, 1, budget, 0.5),
}
if extra:
    resource.setrlimit(resource.RLIMIT_AS, (vm_size() + extra, resource.RLIM_INFINITY))
print("calling", flush=True)
try:
    calls[kind]()
    outcome, context = "returned", None
except BaseException as e:
    outcome = type(e).__name__ + ": " + str(e)
    context = type(e.__context__).__name__ if e.__context__ else None
print(json.dumps({"outcome": outcome, "context": context,
                  "chunks handed over": len(last_chunk),
                  "budget remaining": budget.remaining_epsilon}))
"""


def interrupted_call(kind, rows, extra=0):
    child = start_child(SIGNAL_CHILD, kind, rows, extra)
    try:
        assert child.stdout.readline() == "calling\n"
        time.sleep(0.3)  # well into the call, which takes seconds at the least
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=60)
    finally:
        if child.poll() is None:
            child.kill()
            child.communicate()
    assert (child.returncode, err) == (0, "")
    return json.loads(out)


# Rows per entity, and the address-space limit: seconds of work before the
# limit is reached, which the whole call needs several times over. Under
# ASan no such limit holds: a smaller call keeps the memory of one that
# failed to stop in bounds (without proving it stopped early).
def generation_size(kind):
    if sanitized_build():
        return 2_000_000, 0
    return {"generate": 50_000_000, "generate_private": 20_000_000,
            "streaming one chunk as large as the run": 50_000_000}[kind], 3 * 1024 * MIB


@pytest.mark.parametrize("kind", ["streaming into dict.__setitem__",
                                  "streaming into a partial of operator.setitem"])
def test_ctrl_c_ends_streaming_into_a_builtin_callback(kind):
    # As an exception of on_chunk would: chunks handed over stay so.
    assert interrupted_call(kind, 10**12) == {
        "outcome": "ValueError: KeyboardInterrupt: ", "context": None,
        "chunks handed over": 1, "budget remaining": 1.0}


def test_ctrl_c_ends_streaming_while_a_chunk_fills():
    # Rows are made without the lock; the run takes it back to ask.
    assert interrupted_call("streaming one chunk as large as the run",
                            *generation_size("streaming one chunk as large as the run")) == {
        "outcome": "ValueError: KeyboardInterrupt: ", "context": None,
        "chunks handed over": 0, "budget remaining": 1.0}


@pytest.mark.parametrize("kind, budget_remaining", [
    ("generate with a slow check per row", 1.0),
    ("generate_private with a slow check per row", 1.0),  # still making rows: nothing charged
])
def test_ctrl_c_ends_a_call_within_the_row_in_hand(kind, budget_remaining):
    assert interrupted_call(kind, 256) == {
        "outcome": "KeyboardInterrupt: ", "context": None,
        "chunks handed over": 0, "budget remaining": budget_remaining}


def test_ctrl_c_ends_generate_with_keyboard_interrupt():
    assert interrupted_call("generate", *generation_size("generate")) == {
        "outcome": "KeyboardInterrupt: ", "context": None,
        "chunks handed over": 0, "budget remaining": 1.0}


def test_ctrl_c_while_generate_private_makes_rows_charges_nothing():
    assert interrupted_call("generate_private", *generation_size("generate_private")) == {
        "outcome": "KeyboardInterrupt: ", "context": None,
        "chunks handed over": 0, "budget remaining": 1.0}


# The first Unicode-aware pattern of a process makes the class tables. When
# memory runs short then, the call fails; once memory is plentiful again,
# that pattern and every other kind must give their answers. The child first
# takes every byte its heap has free, so that what the call may use is what
# the limit leaves above the process: the sweep of that in small steps then
# runs short at every stage of the call, the making of the tables included.
UNICODE_MEMORY_CHILD = VM_SIZE + r"""
import ctypes, json, resource, sys
from velloran import Schema, WorldGenerator

PATTERNS = [r"^\w+$", r"^\d+$", r"\bλ", r"\p{Greek}", r"(?i)^\p{Lu}"]

def generator(pattern):
    s = Schema()
    s.add_entity("t")
    s.add_field("t", "v", "enum(été, λόγος, ١٢, Ωx, a b)")
    s.add_constraint("pattern", "t", pattern, field="v")
    return WorldGenerator(s)

def violations(gen):
    try:
        return gen.generate(30, 3)["quality"]["constraint_violations"]
    except MemoryError:
        return "MemoryError"

libc = ctypes.CDLL(None)
libc.malloc.restype = ctypes.c_void_p
libc.malloc.argtypes = [ctypes.c_size_t]
libc.free.argtypes = [ctypes.c_void_p]
held = (ctypes.c_void_p * 100_000)()
count = 0

def take_free_heap():
    global count
    for size in [1 << 16, 1 << 12, *range(1024, 0, -16)]:
        while count < len(held):
            p = libc.malloc(size)
            if not p:
                break
            held[count] = p
            count += 1

generators = [generator(p) for p in PATTERNS]
first = None
if sys.argv[1] != "none":
    base = vm_size()
    resource.setrlimit(resource.RLIMIT_AS, (base, resource.RLIM_INFINITY))
    take_free_heap()
    resource.setrlimit(resource.RLIMIT_AS, (base + int(sys.argv[1]), resource.RLIM_INFINITY))
    first = violations(generators[0])
    resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
    for i in range(count):
        libc.free(held[i])
print(json.dumps([first, [violations(g) for g in generators]]))
"""

KIB = 1 << 10


@pytest.mark.skipif(sanitized_build(), reason="address-space limits do not apply under ASan")
def test_memory_exhaustion_in_the_first_unicode_pattern_is_not_remembered():
    expected = json.loads(run_child(UNICODE_MEMORY_CHILD, "none").stdout)[1]
    assert "MemoryError" not in expected
    limits = [*range(0, 1024 * KIB + 1, 32 * KIB), 4096 * KIB]
    firsts = set()
    for start in range(0, len(limits), 8):
        batch = [(limit, start_child(UNICODE_MEMORY_CHILD, limit))
                 for limit in limits[start:start + 8]]
        for limit, child in batch:
            out, err = child.communicate(timeout=120)
            assert child.returncode == 0, (limit, err[-300:])
            first, again = json.loads(out)
            firsts.add(first if first == "MemoryError" else "ok")
            assert again == expected, limit
    # The sweep is only worth something if it reaches both ends.
    assert "ok" in firsts and "MemoryError" in firsts


# A pattern of many Unicode classes, judged on short texts beyond ASCII that
# it cannot match, in a child whose address space is limited to a modest
# amount above what it holds.
LARGE_PATTERN_CHILD = VM_SIZE + r"""
import resource, sys
from velloran import Schema, WorldGenerator

n, extra = int(sys.argv[1]), int(sys.argv[2])
s = Schema()
s.add_entity("t")
s.add_field("t", "v", "enum(été, λόγος)")
s.add_constraint("pattern", "t", r"\w" * n, field="v")
gen = WorldGenerator(s)
resource.setrlimit(resource.RLIMIT_AS, (vm_size() + extra, resource.RLIM_INFINITY))
print(gen.generate(20, 1)["quality"]["constraint_violations"])
"""


@pytest.mark.skipif(sanitized_build(), reason="address-space limits do not apply under ASan")
def test_a_pattern_of_many_classes_costs_what_it_reads():
    # 32,000 \w: a 64 KB pattern, which RE2 runs in tens of megabytes as
    # written. Its Unicode meaning must fit in little more.
    child = run_child(LARGE_PATTERN_CHILD, 32000, 256 * MIB)
    assert (child.returncode, child.stdout.strip()) == (0, "20"), child.stderr[-300:]


# Keyword names -------------------------------------------------------------

def f(num_records, seed):
    pass


def python_function_message(kwargs):
    with pytest.raises(TypeError) as info:
        f(1, 2, **kwargs)
    return str(info.value)


@pytest.mark.parametrize("name", ["\udcff", "seed\ud800", "x\udcffy"])
@pytest.mark.parametrize("call, callable_name", [
    (lambda kw: WorldGenerator(Schema()).generate(1, 2, **kw), "WorldGenerator.generate()"),
    (lambda kw: WorldGenerator(Schema(), **kw), "WorldGenerator.__new__()"),
    (lambda kw: PrivacyBudget(1.0, 0.0, **kw), "PrivacyBudget.__new__()"),
])
def test_keyword_name_with_lone_surrogate_is_unexpected(call, callable_name, name):
    with pytest.raises(TypeError) as info:
        call({name: 1})
    expected = python_function_message({name: 1}).replace("f()", callable_name, 1)
    assert info.value.args == (expected,)


def test_keywords_still_bind_by_name():
    gen = WorldGenerator(Schema())
    assert gen.generate(seed=5, num_records=0)["metadata"]["seed"] == 5
    with pytest.raises(TypeError) as info:
        gen.generate(1, seed=2, **{"num_records": 3})
    assert str(info.value) == (
        "WorldGenerator.generate() got multiple values for argument 'num_records'")

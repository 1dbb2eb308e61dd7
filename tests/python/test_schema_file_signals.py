"""Schema.from_yaml on a FIFO whose writer is silent: a signal that arrives
while the call blocks in open() or read() runs its Python handler at once,
and an exception raised by the handler ends the call.

The call holds the interpreter lock while it blocks, so no Python thread can
play the writer: the signal handler itself does. Each case runs in a child
process with a timeout, so a call that never runs the handlers fails the
test instead of hanging it."""

import json
import subprocess
import sys
import textwrap

import pytest

CHILD = textwrap.dedent("""
    import json, os, signal, sys
    from velloran import Schema

    fifo, stage, kind = sys.argv[1:4]
    os.mkfifo(fifo)
    DOC = b"entities:\\n  users:\\n    fields:\\n      id: {type: int}\\n"

    class Interrupted(Exception):
        pass

    calls = 0
    # For the read stage a writer is there before the call, so open() returns
    # at once and read() waits.
    writer = [os.open(fifo, os.O_RDWR)] if stage == "read" else []

    def handler(signum, frame):
        global calls
        calls += 1
        if kind == "raising":
            raise Interrupted("stop")
        # The first signal writes the document (O_RDWR never blocks on a FIFO
        # and keeps it open), the next one closes the only writer: end of file.
        if calls == 1:
            if not writer:
                writer.append(os.open(fifo, os.O_RDWR))
            os.write(writer[0], DOC)
        elif writer:
            os.close(writer.pop())

    signal.signal(signal.SIGALRM, handler)
    signal.setitimer(signal.ITIMER_REAL, 0.2, 0.05)
    try:
        out = {"names": Schema.from_yaml(fifo).entity_names()}
    except BaseException as e:
        context = e.__context__
        out = {"error": type(e).__name__, "args": list(map(str, e.args)),
               "context": type(context).__name__ if context else None}
    signal.setitimer(signal.ITIMER_REAL, 0)
    out["calls"] = calls
    print(json.dumps(out))
""")


def run_child(tmp_path, stage, kind):
    proc = subprocess.run(
        [sys.executable, "-c", CHILD, str(tmp_path / "schema.yaml"), stage, kind],
        capture_output=True, text=True, timeout=30)
    assert proc.returncode == 0, proc.stderr
    return json.loads(proc.stdout)


@pytest.mark.parametrize("stage", ["open", "read"])
def test_harmless_handler_runs_and_reading_goes_on(tmp_path, stage):
    out = run_child(tmp_path, stage, "harmless")
    assert out.pop("names", out) == ["users"]
    assert out["calls"] >= 2  # the handler wrote and then closed the writer


@pytest.mark.parametrize("stage", ["open", "read"])
def test_raising_handler_ends_the_call_with_its_exception(tmp_path, stage):
    # Only the handler's exception, not raised while handling another one
    # (such as a ValueError for the interrupted call).
    assert run_child(tmp_path, stage, "raising") == {
        "error": "Interrupted", "args": ["stop"], "context": None, "calls": 1}

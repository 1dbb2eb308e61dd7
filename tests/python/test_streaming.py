import threading

import pytest

from velloran import Schema, WorldGenerator

def linked_schema():
    s = Schema()
    s.add_entity("items")
    s.add_field("items", "order_id", "string")
    s.add_field("items", "qty", "int", unique=True)
    s.add_entity("orders")
    s.add_field("orders", "id", "uuid", unique=True)
    s.add_field("orders", "user_id", "int")
    s.add_entity("users")
    s.add_field("users", "id", "int", unique=True)
    s.add_field("users", "name", "string", nullable=True)
    s.add_relationship("users", "orders", "id", "user_id", "1:n")
    s.add_relationship("orders", "items", "id", "order_id", "1:n")
    return s


def self_ref_schema():
    s = Schema()
    s.add_entity("node")
    s.add_field("node", "id", "int", unique=True)
    s.add_field("node", "parent", "int")
    s.add_relationship("node", "node", "id", "parent", "1:n")
    return s


def collect(gen, n, seed, chunk):
    calls = []
    meta = gen.generate_streaming(n, seed, chunk, lambda name, rows: calls.append((name, rows)))
    return calls, meta


@pytest.mark.parametrize("schema_fn", [linked_schema, self_ref_schema])
@pytest.mark.parametrize("n, chunk", [(10, 4), (10, 5), (7, 1), (9, 9), (9, 100), (0, 3)])
def test_streamed_rows_equal_generate(schema_fn, n, chunk):
    gen = WorldGenerator(schema_fn())
    calls, meta = collect(gen, n, 99, chunk)
    expected = gen.generate(n, 99)["entities"]
    joined = {}
    order = []
    for name, rows in calls:
        assert 1 <= len(rows) <= chunk
        if name not in order:
            order.append(name)
        assert order[-1] == name, "chunks of one entity must not interleave"
        joined.setdefault(name, []).extend(rows)
    assert joined == {k: v for k, v in expected.items() if v}
    assert meta == {"seed": 99, "record_count": n * len(expected),
                    "generation_time_ms": meta["generation_time_ms"]}
    assert list(meta) == ["seed", "record_count", "generation_time_ms"]
    if n and schema_fn is linked_schema:
        assert order == ["users", "orders", "items"]


def test_chunk_sizes():
    s = Schema()
    s.add_entity("a")
    s.add_field("a", "x", "int")
    sizes = [len(r) for _, r in collect(WorldGenerator(s), 10, 1, 4)[0]]
    assert sizes == [4, 4, 2]
    assert [len(r) for _, r in collect(WorldGenerator(s), 10, 1, 5)[0]] == [5, 5]


def test_errors_before_any_call():
    s = linked_schema()
    s.add_relationship("ghost", "users", "id", "id", "1:1")
    gen = WorldGenerator(s)
    called = []
    with pytest.raises(ValueError) as info:
        gen.generate_streaming(5, 1, 0, lambda *a: called.append(a))
    assert str(info.value) == "Entity ghost not found"
    with pytest.raises(ValueError) as info:
        WorldGenerator(Schema()).generate_streaming(0, 1, 0, None)
    assert str(info.value) == "chunk_size must be greater than 0"
    assert called == []


class Boom(Exception):
    pass


class BadStr(Exception):
    def __str__(self):
        raise RuntimeError("nope")


class Unnamed(Exception):
    pass


class UnnamedBadStr(BadStr):
    pass


class OddName(Exception):
    pass


Unnamed.__qualname__ = ""
UnnamedBadStr.__qualname__ = ""
OddName.__qualname__ = "Odd\udcffName"


@pytest.mark.parametrize("exc, text", [
    (Boom("second chunk"), "Boom: second chunk"),
    (Unnamed("m"), ": m"),
    (UnnamedBadStr(), ": <exception str() failed>"),
    (OddName("m"), "Odd\ufffd\ufffd\ufffdName: m"),
    (KeyboardInterrupt(), "KeyboardInterrupt: "),
    (SystemExit(3), "SystemExit: 3"),
    (BadStr(), "BadStr: <exception str() failed>"),
    (ValueError("bad \ud800 text"), "ValueError: bad \ufffd\ufffd\ufffd text"),
])
def test_callback_exceptions_end_the_run(exc, text):
    gen = WorldGenerator(linked_schema())
    calls = []

    def on_chunk(name, rows):
        calls.append(name)
        if len(calls) == 2:
            raise exc

    with pytest.raises(ValueError) as info:
        gen.generate_streaming(10, 5, 4, on_chunk)
    assert info.value.args == (text,)
    assert len(calls) == 2


def test_non_callable_callback():
    gen = WorldGenerator(linked_schema())
    with pytest.raises(ValueError) as info:
        gen.generate_streaming(3, 1, 2, None)
    assert str(info.value) == "TypeError: 'NoneType' object is not callable"
    assert gen.generate_streaming(0, 1, 2, None)["record_count"] == 0
    assert WorldGenerator(Schema()).generate_streaming(5, 1, 2, None)["record_count"] == 0


def test_callback_may_keep_and_mutate_rows_and_reenter():
    gen = WorldGenerator(linked_schema())
    kept = []

    def on_chunk(name, rows):
        rows[0]["mutated"] = True
        rows.append("junk")
        kept.append(rows)
        gen.generate(1, 1)  # re-entering the same generator is allowed
        return False

    meta = gen.generate_streaming(6, 2, 4, on_chunk)
    assert meta["record_count"] == 18
    assert kept[0][0]["mutated"] is True and kept[0][-1] == "junk"


def test_argument_errors():
    gen = WorldGenerator(linked_schema())
    with pytest.raises(OverflowError):
        gen.generate_streaming(-1, 1, 1, print)
    with pytest.raises(TypeError) as info:
        gen.generate_streaming(1, 1, 1.5, print)
    assert str(info.value) == "argument 'chunk_size': 'float' object cannot be interpreted as an integer"
    with pytest.raises(TypeError, match=r"missing 1 required positional argument: 'on_chunk'$"):
        gen.generate_streaming(1, 1, 1)


def test_threads_stream_from_one_generator_at_once():
    gen = WorldGenerator(linked_schema())
    expected = gen.generate(300, 17)["entities"]
    results = [None] * 6
    errors = []

    def worker(i):
        try:
            got = {}
            gen.generate_streaming(300, 17, 32,
                                   lambda name, rows: got.setdefault(name, []).extend(rows))
            results[i] = got
        except BaseException as e:  # pragma: no cover - reported below
            errors.append(e)

    threads = [threading.Thread(target=worker, args=(i,)) for i in range(6)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
    assert all(r == expected for r in results)

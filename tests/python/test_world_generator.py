import subprocess
import sys
import textwrap
import time
import tracemalloc

import pytest

from velloran import PrivacyBudget, Schema, WorldGenerator

def shop_schema():
    s = Schema()
    # orders first: the parent must still be generated before it.
    s.add_entity("orders")
    s.add_field("orders", "user_id", "int", nullable=True)
    s.add_field("orders", "total", "float")
    s.add_field("orders", "Status", "enum(open, closed)")
    s.add_entity("users")
    s.add_field("users", "id", "int", unique=True)
    s.add_field("users", "email", "string", unique=True)
    s.add_field("users", "meta", "json")
    s.add_relationship("users", "orders", "id", "user_id", "1:n")
    s.add_constraint("range", "orders", "5-50", field="total")
    return s


def test_result_layout_and_key_orders():
    result = WorldGenerator(shop_schema()).generate(3, 7)
    assert list(result) == ["entities", "metadata", "quality"]
    assert list(result["metadata"]) == ["seed", "record_count", "generation_time_ms"]
    assert list(result["quality"]) == [
        "fidelity_score", "total_checks", "null_violations", "uniqueness_violations",
        "constraint_violations"]
    assert sorted(result["entities"]) == ["orders", "users"]
    assert result["metadata"]["seed"] == 7
    assert result["metadata"]["record_count"] == 6
    assert isinstance(result["metadata"]["generation_time_ms"], int)
    for rows in result["entities"].values():
        assert len(rows) == 3
        for row in rows:
            assert list(row) == sorted(row, key=lambda k: k.encode())
    assert list(result["entities"]["orders"][0]) == ["Status", "total", "user_id"]


def test_generation_time_leaves_out_making_the_dicts():
    # tracemalloc slows down the making of every Python object and nothing
    # in the engine: the call takes several times what generation does.
    s = Schema()
    s.add_entity("flags")
    for i in range(20):
        s.add_field("flags", f"f{i}", "bool")
    gen = WorldGenerator(s)
    tracemalloc.start()
    try:
        start = time.perf_counter()
        result = gen.generate(50_000, 1)
        call_ms = (time.perf_counter() - start) * 1000
    finally:
        tracemalloc.stop()
    assert result["metadata"]["generation_time_ms"] * 3 < call_ms


def test_foreign_keys_and_ranges():
    result = WorldGenerator(shop_schema()).generate(200, 11)
    ids = {u["id"] for u in result["entities"]["users"]}
    orders = result["entities"]["orders"]
    assert all(o["user_id"] is None or o["user_id"] in ids for o in orders)
    assert any(o["user_id"] is None for o in orders)  # 5% null draws over 200 rows
    assert all(5 <= o["total"] <= 50 and round(o["total"], 2) == o["total"] for o in orders)
    assert {o["Status"] for o in orders} == {"open", "closed"}
    meta = result["entities"]["users"][0]["meta"]
    assert list(meta) == ["priority", "tag"] and 1 <= meta["priority"] <= 5
    q = result["quality"]
    assert q["total_checks"] == 200 * 3 + 200 * 3
    assert q["constraint_violations"] == 0 and q["null_violations"] == 0


def test_same_rows_in_another_process():
    code = textwrap.dedent("""
        import json, sys
        sys.path[:0] = %r
        from velloran import Schema, WorldGenerator
        s = Schema()
        s.add_entity("users")
        for name, kind in [("id", "int"), ("email", "string"), ("score", "float"),
                           ("when", "datetime"), ("uid", "uuid"), ("ok", "bool")]:
            s.add_field("users", name, kind)
        print(json.dumps(WorldGenerator(s).generate(50, 123456789)["entities"], sort_keys=True))
    """ % (sys.path,))
    outputs = [subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                              check=True).stdout for _ in range(2)]
    assert outputs[0] == outputs[1]
    assert len(outputs[0]) > 1000


def test_calls_are_independent_and_generator_keeps_its_copy():
    s = shop_schema()
    gen = WorldGenerator(s)
    first = gen.generate(20, 3)
    s.add_field("users", "added_later", "int")
    second = gen.generate(20, 3)
    assert first["entities"] == second["entities"]
    assert first["quality"] == second["quality"]
    assert "added_later" not in second["entities"]["users"][0]
    assert "added_later" in WorldGenerator(s).generate(1, 3)["entities"]["users"][0]
    assert gen.generate(20, 4)["entities"] != first["entities"]


def test_zero_rows_and_empty_schema():
    r = WorldGenerator(shop_schema()).generate(0, 1)
    assert r["entities"] == {"orders": [], "users": []}
    assert r["metadata"]["record_count"] == 0
    assert r["quality"] == {"fidelity_score": 1.0, "total_checks": 0, "null_violations": 0,
                            "uniqueness_violations": 0, "constraint_violations": 0}
    e = WorldGenerator(Schema()).generate(1000, 1)
    assert e["entities"] == {} and e["metadata"]["record_count"] == 0


def test_validation_errors_raise_value_error():
    s = Schema()
    s.add_entity("users")
    s.add_field("users", "id", "int")
    s.add_relationship("users", "customers", "id", "user_id", "1:n")
    gen = WorldGenerator(s)  # accepted: validation happens when generating
    with pytest.raises(ValueError) as info:
        gen.generate(1, 1)
    assert info.value.args == ("Entity customers not found",)


@pytest.mark.parametrize("call, exc, text", [
    (lambda g: g.generate(-1, 7), OverflowError, None),
    (lambda g: g.generate(2 ** 64, 7), OverflowError, None),
    (lambda g: g.generate(1.5, 7), TypeError,
     "argument 'num_records': 'float' object cannot be interpreted as an integer"),
    (lambda g: g.generate(1, "7"), TypeError,
     "argument 'seed': 'str' object cannot be interpreted as an integer"),
    (lambda g: g.generate(1), TypeError,
     "WorldGenerator.generate() missing 1 required positional argument: 'seed'"),
    (lambda g: g.generate(1, 2, 3), TypeError,
     "WorldGenerator.generate() takes 2 positional arguments but 3 were given"),
])
def test_generate_argument_errors(call, exc, text):
    gen = WorldGenerator(shop_schema())
    with pytest.raises(exc) as info:
        call(gen)
    assert type(info.value) is exc
    if text:
        assert str(info.value) == text
    else:
        assert not str(info.value).startswith("argument")


def test_integer_like_arguments():
    class Idx:
        def __index__(self):
            return 2

    gen = WorldGenerator(shop_schema())
    assert gen.generate(True, 7)["metadata"]["record_count"] == 2
    assert gen.generate(Idx(), 2 ** 64 - 1)["metadata"]["seed"] == 2 ** 64 - 1


def test_constructor_errors_and_signatures():
    with pytest.raises(TypeError) as info:
        WorldGenerator(42)
    assert str(info.value) == "argument 'schema': 'int' object cannot be converted to 'Schema'"
    with pytest.raises(TypeError, match=r"^WorldGenerator\.__new__\(\) missing 1 required positional argument: 'schema'$"):
        WorldGenerator()


def test_schema_borrowed_while_copying():
    s = Schema()
    s.add_entity("users")
    caught = []

    class Sneaky:
        def __len__(self):
            return 1

        def __getitem__(self, i):
            if i:
                raise IndexError
            try:
                WorldGenerator(s)
            except RuntimeError as e:
                caught.append(str(e))
            return "x"

    s.add_field("users", "id", "int", constraints=Sneaky())
    assert caught == ["Already mutably borrowed"]


def test_unreachable_range_is_a_value_error():
    s = Schema()
    s.add_entity("t")
    s.add_field("t", "x", "float")
    s.add_constraint("range", "t", "nan-5", field="x")
    with pytest.raises(ValueError) as info:
        WorldGenerator(s).generate(1, 1)
    assert "t" in str(info.value) and "x" in str(info.value) and "nan-5" in str(info.value)


def titles_with_length(length):
    s = Schema()
    s.add_entity("t")
    s.add_field("t", "title", "string")
    s.add_constraint("length", "t", length, field="title")
    return WorldGenerator(s).generate(30, 4)["entities"]["t"]


def test_huge_length_minimum_under_a_small_maximum_needs_no_padding():
    # Padded to the minimum and then cut to the maximum: the same texts as
    # a Length of 3-3, and nothing near the minimum is ever made.
    rows = titles_with_length("2000000000-3")
    assert rows == titles_with_length("3-3")
    assert {len(r["title"]) for r in rows} == {3}


@pytest.mark.parametrize("length", ["2000000000-0", "2000000000-1500000000"])
def test_padding_beyond_the_limit_is_refused(length):
    with pytest.raises(ValueError) as info:
        titles_with_length(length)
    assert str(info.value) == (f"cannot pad t.title to the length {length}: "
                               "texts are limited to 1073741824 bytes")


@pytest.mark.parametrize("call", [
    lambda g, n: g.generate(n, 1),
    lambda g, n: g.generate_private(n, 1, PrivacyBudget(1.0, 0.0), 0.5),
])
def test_huge_count_fails_cleanly(call):
    # Both the rows turned into dicts as they are made and the rows kept
    # natively for the noise refuse a count no machine holds, before drawing.
    s = Schema()
    s.add_entity("t")
    s.add_field("t", "x", "int")
    with pytest.raises(ValueError) as info:
        call(WorldGenerator(s), 2 ** 62)
    assert str(info.value) == "cannot hold 4611686018427387904 rows for entity t"


@pytest.mark.parametrize("text, check", [
    ("-9223372036854775808--9223372036854775808", lambda v: v == -2 ** 63),
    ("9223372036854775807-9223372036854775807", lambda v: v == 2 ** 63 - 1),
    ("10-5", lambda v: v == 10),
    ("-1e300-1e300", lambda v: -2 ** 63 <= v < 2 ** 63),
])
def test_int_ranges_reach_python_as_ints(text, check):
    s = Schema()
    s.add_entity("t")
    s.add_field("t", "v", "int")
    s.add_constraint("range", "t", text, field="v")
    rows = WorldGenerator(s).generate(20, 9)["entities"]["t"]
    assert all(type(r["v"]) is int and check(r["v"]) for r in rows)

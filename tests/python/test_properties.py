"""Properties over random schemas: whatever the schema, the rows of a seed
are the same on every road (a second call, streaming in any chunk size, the
rows under private noise) and keep to the schema's structure."""

from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from velloran import PrivacyBudget, Schema, WorldGenerator

TYPES = ["string", "int", "float", "bool", "datetime", "uuid", "json", "enum(a, b, c)",
         "enum()"]
NAMES = ["id", "email", "name", "city", "phone", "zip", "title", "code", "amount", "n"]
CONSTRAINTS = [("range", "0-100"), ("range", "10-5"), ("length", "3-6"), ("length", "0-0"),
               ("pattern", "^[a-z]+$"), ("pattern", "("), ("custom", "x")]


@st.composite
def schemas(draw):
    entities = draw(st.lists(st.sampled_from(["a", "b", "c", "d"]), min_size=1, max_size=4,
                             unique=True))
    spec = []
    for e in entities:
        fields = draw(st.lists(st.tuples(st.sampled_from(NAMES), st.sampled_from(TYPES),
                                         st.booleans(), st.booleans()),
                               max_size=5, unique_by=lambda f: f[0]))
        spec.append((e, fields))
    with_fields = [(e, f) for e, fs in spec for f in fs]
    rels, cons = [], []
    if with_fields:
        pairs = st.tuples(st.sampled_from(with_fields), st.sampled_from(with_fields))
        for (pe, pf), (ce, cf) in draw(st.lists(pairs, max_size=3)):
            rels.append((pe, ce, pf[0], cf[0]))
        for (e, f), (kind, value) in draw(st.lists(
                st.tuples(st.sampled_from(with_fields), st.sampled_from(CONSTRAINTS)), max_size=3)):
            cons.append((kind, e, value, f[0]))
    s = Schema()
    for e, fields in spec:
        s.add_entity(e)
        for name, kind, nullable, unique in fields:
            s.add_field(e, name, kind, nullable=nullable, unique=unique)
    for r in rels:
        s.add_relationship(*r, "1:n")
    for kind, e, value, f in cons:
        s.add_constraint(kind, e, value, field=f)
    return s, spec


SETTINGS = settings(max_examples=200, deadline=None,
                    suppress_health_check=[HealthCheck.too_slow])


@SETTINGS
@given(schemas(), st.integers(0, 12), st.integers(0, 2 ** 64 - 1), st.integers(1, 7))
def test_every_road_gives_the_same_rows(schema_spec, n, seed, chunk):
    schema, spec = schema_spec
    gen = WorldGenerator(schema)
    first = gen.generate(n, seed)
    assert WorldGenerator(schema).generate(n, seed)["entities"] == first["entities"]

    streamed = {}
    meta = gen.generate_streaming(n, seed, chunk,
                                  lambda name, rows: streamed.setdefault(name, []).extend(rows))
    assert streamed == {k: v for k, v in first["entities"].items() if v}
    assert meta["record_count"] == first["metadata"]["record_count"] == n * len(spec)

    for entity, fields in spec:
        rows = first["entities"][entity]
        assert len(rows) == n
        keys = sorted((f[0] for f in fields), key=str.encode)
        assert all(list(row) == keys for row in rows)
    q = first["quality"]
    assert q["total_checks"] == n * sum(len(f) for _, f in spec)
    assert 0.0 <= q["fidelity_score"] <= 1.0


@SETTINGS
@given(schemas(), st.integers(1, 8), st.integers(0, 2 ** 64 - 1))
def test_private_rows_differ_only_in_numbers(schema_spec, n, seed):
    schema, spec = schema_spec
    numeric = {(e, f[0]) for e, fs in spec for f in fs if f[1] in ("int", "float")}
    gen = WorldGenerator(schema)
    plain = gen.generate(n, seed)
    budget = PrivacyBudget(10.0, 0.0)
    try:
        private = gen.generate_private(n, seed, budget, 1.0)
    except ValueError as e:
        assert not numeric and str(e) == "no Int/Float fields in this schema to privatize"
        assert budget.spent_epsilon == 0.0
        return
    assert private["quality"] == plain["quality"]
    assert budget.spent_epsilon == 1.0
    assert private["privacy"]["fields_privatized"] == [
        f"{e}.{f[0]}" for e, fs in spec for f in fs if (e, f[0]) in numeric]
    for entity, rows in plain["entities"].items():
        for before, after in zip(rows, private["entities"][entity]):
            for key, value in before.items():
                if (entity, key) not in numeric or not isinstance(value, (int, float)) \
                        or isinstance(value, bool):
                    assert after[key] == value

"""Fingerprints of generated rows over many random schemas and seeds.

The rows of a seed are part of the interface: a change to the engine must
leave them identical. This script builds a fixed, pseudo-random family of
schemas (every field type, text-rule names, relationships, Range/Length/
Pattern constraints, nullable and unique fields), generates rows with
`generate`, `generate_streaming` and `generate_private`, and prints one
SHA-256 line per case; then, with --bench-rows, one line per bench schema
(examples/shop.yaml, bench/wide.yaml, bench/chain.yaml) and seed, plain and
private, at that many rows per entity.

The output for the default arguments is committed as
tests/data/row_fingerprints.txt, and a test compares against it: a change to
the rows of a seed fails that test. To see what a change does:

    PYTHONPATH=build/python python tools/fingerprint_rows.py | diff tests/data/row_fingerprints.txt -

Timings are left out of the hashed data; everything else a result holds is in.
"""

import argparse
import difflib
import hashlib
import json
import pathlib
import random
import sys

from velloran import PrivacyBudget, Schema, WorldGenerator

TYPES = ["string", "int", "integer", "float", "double", "bool", "datetime", "uuid", "json",
         "enum(a, b, c)", "enum(Red, GREEN ,blue)", "enum()", "enum(x)"]
NAMES = ["id", "email", "name", "first_name", "last_name", "user_name", "city", "country",
         "address", "url", "website", "zip", "postal_code", "phone", "title", "code", "amount",
         "n", "price", "qty", "note", "Email", "created_at", "sku"]
CONSTRAINTS = [("range", "0-100"), ("range", "10-5"), ("range", "-5-5"), ("range", "1e-3-2"),
               ("range", "0-1000000000000"), ("range", "-0-0"), ("length", "3-6"),
               ("length", "0-0"), ("length", "5-40"), ("length", "1-1"),
               ("pattern", "^[a-z]+$"), ("pattern", "("), ("pattern", "@"),
               ("pattern", "^[0-9]{3}"), ("custom", "x")]


def random_schema(rng):
    s = Schema()
    entities = rng.sample(["a", "b", "c", "d", "e", "f"], rng.randint(1, 5))
    fields_of = {}
    for e in entities:
        s.add_entity(e)
        names = rng.sample(NAMES, rng.randint(0, 7))
        fields_of[e] = names
        for name in names:
            s.add_field(e, name, rng.choice(TYPES), nullable=rng.random() < 0.3,
                        unique=rng.random() < 0.3)
    with_fields = [(e, f) for e in entities for f in fields_of[e]]
    if with_fields:
        for _ in range(rng.randint(0, 4)):
            (pe, pf), (ce, cf) = rng.choice(with_fields), rng.choice(with_fields)
            if entities.index(pe) < entities.index(ce):  # keep the graph acyclic
                s.add_relationship(pe, ce, pf, cf, rng.choice(["1:n", "1:1", "n:m"]))
        for _ in range(rng.randint(0, 5)):
            e, f = rng.choice(with_fields)
            kind, value = rng.choice(CONSTRAINTS)
            s.add_constraint(kind, e, value, field=f)
    return s


def digest(obj):
    return hashlib.sha256(json.dumps(obj, sort_keys=True, default=repr).encode()).hexdigest()[:24]


def strip_time(result):
    result = dict(result)
    meta = dict(result.get("metadata", {}))
    meta.pop("generation_time_ms", None)
    result["metadata"] = meta
    result.pop("generation_time_ms", None)
    return result


REPO = pathlib.Path(__file__).resolve().parents[1]
BENCH_SCHEMAS = ["examples/shop.yaml", "bench/wide.yaml", "bench/chain.yaml"]
BENCH_SEEDS = [42, 18446744073709551615]


def random_schema_lines(count):
    rng = random.Random(20261214)
    for i in range(count):
        schema = random_schema(rng)
        gen = WorldGenerator(schema)
        n = rng.choice([0, 1, 3, 10, 50, 200])
        seed = rng.getrandbits(64)
        try:
            result = strip_time(gen.generate(n, seed))
        except ValueError as e:
            result = {"error": str(e)}
        streamed = []
        try:
            gen.generate_streaming(n, seed, rng.randint(1, 64),
                                   lambda entity, rows: streamed.append((entity, rows)))
        except ValueError as e:
            streamed.append(("error", str(e)))
        try:
            private = strip_time(gen.generate_private(n, seed, PrivacyBudget(10.0, 1e-5), 0.5))
        except ValueError as e:
            private = {"error": str(e)}
        yield " ".join(str(x) for x in (i, n, seed, digest(schema.to_json()), digest(result),
                                         digest(streamed), digest(private)))


def bench_schema_lines(rows):
    for path in BENCH_SCHEMAS:
        gen = WorldGenerator(Schema.from_yaml(str(REPO / path)))
        for seed in BENCH_SEEDS:
            plain = strip_time(gen.generate(rows, seed))
            private = strip_time(gen.generate_private(rows, seed, PrivacyBudget(10.0, 1e-5), 0.5))
            yield f"{path} {rows} {seed} {digest(plain)} {digest(private)}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--schemas", type=int, default=2000)
    parser.add_argument("--bench-rows", type=int, default=20000,
                        help="rows per entity for the bench schemas; 0 leaves them out")
    parser.add_argument("--check", type=pathlib.Path,
                        help="compare with this file instead of printing; exit 1 on a difference")
    args = parser.parse_args()
    lines = list(random_schema_lines(args.schemas))
    if args.bench_rows:
        lines += bench_schema_lines(args.bench_rows)
    if args.check is None:
        print("\n".join(lines))
        return 0
    want = args.check.read_text().splitlines()
    diff = list(difflib.unified_diff(want, lines, str(args.check), "these rows", lineterm="", n=0))
    if diff:
        print("\n".join(diff[:60]))
        print(f"the rows differ from {args.check}: {sum(d[0] == '+' for d in diff[2:])} lines")
        return 1
    print(f"{len(lines)} fingerprints as in {args.check}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""What a Pattern constraint's Unicode meaning costs beside the pattern as written.

Each measurement runs in a fresh subprocess so that its peak resident set
(ru_maxrss) belongs to that run alone:
  * `\\w` written N times, judged on one Enum value: "é" (beyond ASCII, so
    the Unicode meaning is built) and "a" (ASCII, RE2 on the pattern as
    written). Each generate() is one run with one row: the pattern is
    compiled for the run and judged once. The first run and a second run in
    the same process are timed apart (a run compiles its patterns afresh).
    With --boundary a `\\b` leads the pattern.
  * `^\\w+` on Enum values beyond ASCII: the median time of generate(3),
    the whole cost of a small run.

The peak RSS is the child's, less what it held before the first run.

Usage: python bench/pattern_bench.py [--counts 100 2000 32000 139798] [--boundary]
"""

import argparse
import json
import subprocess
import sys

CHILD = r"""
import json, resource, statistics, sys, time
from velloran import Schema, WorldGenerator

mode, arg, value = sys.argv[1], sys.argv[2], sys.argv[3]

def generator(pattern, values):
    s = Schema()
    s.add_entity("t")
    s.add_field("t", "v", "enum(" + values + ")")
    s.add_constraint("pattern", "t", pattern, field="v")
    return WorldGenerator(s)

def rss_mb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024

if mode == "count":
    n, boundary = int(arg), sys.argv[4] == "1"
    gen = generator(("\\b" if boundary else "") + "\\w" * n, value)
    base = rss_mb()
    times = []
    for _ in range(2):
        t = time.perf_counter()
        out = gen.generate(1, 1)
        times.append(time.perf_counter() - t)
    print(json.dumps({"first_s": times[0], "second_s": times[1], "peak_mb": rss_mb() - base,
                      "violations": out["quality"]["constraint_violations"]}))
else:
    gen = generator(arg, value)
    runs = []
    for _ in range(200):
        t = time.perf_counter()
        gen.generate(3, 1)
        runs.append(time.perf_counter() - t)
    print(json.dumps({"median_ms": statistics.median(runs) * 1e3, "min_ms": min(runs) * 1e3}))
"""


def child(*args, timeout=600):
    out = subprocess.run([sys.executable, "-c", CHILD, *map(str, args)], capture_output=True,
                         text=True, timeout=timeout)
    if out.returncode != 0:
        return {"error": out.stderr.strip()[-300:]}
    return json.loads(out.stdout)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--counts", type=int, nargs="+", default=[100, 2000, 32000, 139798])
    parser.add_argument("--boundary", action="store_true")
    args = parser.parse_args()
    print(f"{'N':>8} {'text':>5} {'first s':>9} {'second s':>9} {'peak MB':>8} {'viol':>5}")
    for n in args.counts:
        for value in ["é", "a"]:
            r = child("count", n, value, int(args.boundary))
            if "error" in r:
                print(f"{n:>8} {value:>5} failed: {r['error']}")
                continue
            print(f"{n:>8} {value:>5} {r['first_s']:>9.3f} {r['second_s']:>9.3f} "
                  f"{r['peak_mb']:>8.1f} {r['violations']:>5}")
    for value in ["été, ünï", "ete, uni"]:
        r = child("small", r"^\w+", value)
        print(f"^\\w+ generate(3) on {value}: median {r['median_ms']:.4f} ms, "
              f"min {r['min_ms']:.4f} ms")


if __name__ == "__main__":
    main()

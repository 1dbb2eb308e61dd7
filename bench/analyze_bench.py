"""Throughput and peak memory of DataQualityAnalyzer.analyze.

Builds N rows (default 1,000,000) of 10 string columns shaped like degraded
data: about 1% "NULL" values, 0.5% outlier markers, 0.5% "OFFSET" markers and
1% repeated rows; then times analyze() over the whole list and measures how
much resident memory the call adds at its peak.

Peak memory: the kernel's high-water mark of resident memory (VmHWM) is
reset just before the call (writing 5 to /proc/self/clear_refs) and read
after it; the figure is that peak less the resident memory before the call,
so it covers only what analyze() itself holds. Where the reset is not
possible, ru_maxrss after the call less the resident memory before is used,
which can only overstate.

A plain-Python analysis of the same rows (frozenset of items in a set, the
same marker tests) is timed on a slice for comparison, and both must agree.
Both sides are timed the same way: the cyclic collector off (the plain
version fills a set with tracked frozensets, and collections landing inside
it would make it look slower than it is), interleaved, median of R runs with
the spread.

Usage: PYTHONPATH=build/python python bench/analyze_bench.py [--rows N] [--repeat R]
"""

import argparse
import gc
import random
import statistics
import resource
import time

from velloran import DataQualityAnalyzer

COLUMNS = [f"column_{i}" for i in range(10)]


def make_rows(n, seed=20260301):
    rng = random.Random(seed)
    alphabet = "abcdefghijklmnopqrstuvwxyz0123456789"
    # Values are drawn from a large pool so that rows are almost all distinct
    # while the Python side stays affordable.
    pool = ["".join(rng.choices(alphabet, k=rng.randint(6, 14))) for _ in range(200_000)]
    markers = ["x_INVALID", "ANOMALY_7", "FRAUD", "OFFSET+3d"]
    rows = []
    for i in range(n):
        if rows and rng.random() < 0.01:
            rows.append(dict(rows[rng.randrange(len(rows))]))
            continue
        row = {}
        for column in COLUMNS:
            r = rng.random()
            if r < 0.01:
                row[column] = "NULL"
            elif r < 0.02:
                row[column] = markers[rng.randrange(4)]
            else:
                row[column] = pool[rng.randrange(len(pool))]
        rows.append(row)
    return rows


def rss_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * resource.getpagesize()


def reset_peak():
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
        return True
    except OSError:
        return False


def peak_bytes(after_reset):
    if after_reset:
        with open("/proc/self/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) * 1024
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024


def python_analysis(rows):
    missing = temporal = outliers = 0
    seen = set()
    for row in rows:
        for v in row.values():
            missing += v == "NULL"
            temporal += "OFFSET" in v
            outliers += "INVALID" in v or "ANOMALY" in v or "FRAUD" in v
        seen.add(frozenset(row.items()))
    return len(rows), missing, len(rows) - len(seen), outliers, temporal


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--python-rows", type=int, default=200_000,
                        help="rows given to the plain-Python comparison")
    args = parser.parse_args()

    rows = make_rows(args.rows)
    analyzer = DataQualityAnalyzer()

    before = rss_bytes()
    exact = reset_peak()
    metrics = analyzer.analyze(rows)
    peak = peak_bytes(exact) - before

    subset = rows[: args.python_rows]
    times, python_times = [], []
    gc.collect()
    gc.disable()
    try:
        for _ in range(args.repeat):
            start = time.perf_counter()
            analyzer.analyze(rows)
            times.append(time.perf_counter() - start)
            start = time.perf_counter()
            expected = python_analysis(subset)
            python_times.append(time.perf_counter() - start)
            gc.collect()
    finally:
        gc.enable()
    med = statistics.median(times)
    python_seconds = statistics.median(python_times)
    got = analyzer.analyze(subset)
    assert expected == (got.total_records, got.missing_values, got.duplicate_records,
                        got.outlier_records, got.temporal_issues), (expected, got)

    print(f"rows: {args.rows:,} x {len(COLUMNS)} string columns")
    print(f"result: {metrics!r} temporal={metrics.temporal_issues}")
    print(f"analyze: median of {args.repeat}: {med:.3f} s, {args.rows / med:,.0f} rows/s "
          f"(all runs: {', '.join(f'{t:.3f}' for t in times)})")
    print(f"peak memory added by analyze: {peak / 2**20:,.1f} MiB "
          f"({'VmHWM after reset' if exact else 'ru_maxrss'}; {peak / args.rows:,.0f} bytes/row)")
    print(f"plain Python on {len(subset):,} rows, median of {args.repeat}: "
          f"{len(subset) / python_seconds:,.0f} rows/s "
          f"(all runs: {', '.join(f'{t:.3f}' for t in python_times)}; "
          f"{python_seconds / (med * len(subset) / args.rows):.1f}x slower)")


if __name__ == "__main__":
    main()

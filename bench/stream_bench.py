"""Streaming throughput and peak memory.

Runs each measurement in a fresh subprocess so that its peak resident set
(ru_maxrss) belongs to that run alone:
  * rows/s of generate_streaming with a callback that does nothing, and the
    peak RSS, at 1M and 10M rows per entity with chunk_size 10,000, on a
    schema without foreign-key sources or unique fields (so nothing has to be
    kept whole): peak memory must not grow with num_records;
  * total rows/s of 1, 2 and 4 Python threads streaming from one generator at
    once (rows are generated without the interpreter lock; converting them to
    dicts and calling back happen with it).

Usage: python bench/stream_bench.py [--sizes 1000000 10000000] [--threads 1 2 4]
"""

import argparse
import json
import subprocess
import sys

CHILD = r"""
import json, resource, sys, threading, time
from velloran import Schema, WorldGenerator

def schema():
    s = Schema()
    s.add_entity("events")
    for name, kind in [("event_id", "uuid"), ("user", "int"), ("kind", "enum(view, click, buy)"),
                       ("amount", "float"), ("at", "datetime"), ("note", "string")]:
        s.add_field("events", name, kind)
    s.add_entity("sessions")
    for name, kind in [("session_id", "uuid"), ("city", "string"), ("pages", "int"),
                       ("mobile", "bool")]:
        s.add_field("sessions", name, kind)
    s.add_constraint("range", "events", "0-500", field="amount")
    return s

mode, n, threads = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
gen = WorldGenerator(schema())
noop = lambda name, rows: None
base = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
t = time.perf_counter()
if threads == 1:
    meta = gen.generate_streaming(n, 7, 10_000, noop)
    total = meta["record_count"]
else:
    out = []
    def work(i):
        out.append(gen.generate_streaming(n, i, 10_000, noop)["record_count"])
    ts = [threading.Thread(target=work, args=(i,)) for i in range(threads)]
    for x in ts: x.start()
    for x in ts: x.join()
    total = sum(out)
dt = time.perf_counter() - t
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(json.dumps({"rows": total, "seconds": dt, "peak_mib": peak / 1024, "base_mib": base / 1024}))
"""


def run(mode, n, threads):
    r = subprocess.run([sys.executable, "-c", CHILD, mode, str(n), str(threads)],
                       capture_output=True, text=True, check=True)
    return json.loads(r.stdout)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sizes", type=int, nargs="+", default=[1_000_000, 10_000_000])
    ap.add_argument("--threads", type=int, nargs="+", default=[1, 2, 4])
    ap.add_argument("--thread-rows", type=int, default=500_000)
    args = ap.parse_args()
    print("streaming, chunk_size 10000, no-op callback, 2 entities (6 and 4 fields)")
    for n in args.sizes:
        r = run("size", n, 1)
        print(f"  {n:>10,} rows/entity: {r['rows'] / r['seconds']:>11,.0f} rows/s, "
              f"peak RSS {r['peak_mib']:.0f} MiB (interpreter and module alone "
              f"{r['base_mib']:.0f} MiB)", flush=True)
    single = None
    for k in args.threads:
        r = run("threads", args.thread_rows, k)
        rate = r["rows"] / r["seconds"]
        single = single or rate
        print(f"  {k} thread(s) x {args.thread_rows:,} rows/entity: {rate:>11,.0f} rows/s total "
              f"({rate / single:.2f}x one thread)", flush=True)


if __name__ == "__main__":
    main()

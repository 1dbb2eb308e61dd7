"""WorldGenerator.generate against the cost of merely creating its result's
Python objects, and against two peers.

Floor: `pickle.loads` of the very result `generate` returned, pickled once
outside any timing. It builds the same dicts, lists, strs, ints and floats,
so it bounds any library that returns rows as dicts.

Fairness rules (each one matters; breaking any of them moves the ratio):
  * the cyclic collector is off for both: `generate` pauses it itself while it
    builds its result, so the floor is timed with `gc.disable()` as well —
    with the collector on, the collections that land inside `pickle.loads`
    (hundreds of thousands of fresh dicts scanned again and again) make the
    floor look slow and the ratio look good;
  * one process, warm-up first, then `generate` and the floor interleaved
    (the order alternates from one round to the next), `gc.collect()` before
    every timed call and every result freed after the clock stops;
  * median over the runs, with min-max of each side and the range of the
    per-round ratios; ratio = median(generate) / median(floor);
  * peers (Faker, Mimesis, versions pinned in bench/requirements.txt) make the
    shop schema's three tables with the same fields, the same uniqueness and
    foreign keys, each provider called per row, with bound methods and the
    library's own seeded `random` for plain numbers (the fastest honest use of
    each); they too run with the collector off, which if anything helps them.

Memory mode (`--memory`), each figure from a fresh subprocess at `--memory-size`
rows per entity:
  * held:  RSS added by `pickle.loads` of the identical result (the blob is
           already resident before the baseline): what the returned objects
           occupy, allocator overhead included;
  * peak:  ru_maxrss after `generate` minus the RSS just before the call;
  * after: RSS when `generate` has returned, after the result is deleted, and
           after malloc_trim(0) (is freed memory given back?).

Usage:
  PYTHONPATH=build/python python bench/compare.py [--schemas shop,wide,chain]
      [--sizes 1000,10000,100000,1000000] [--runs N] [--warmup N] [--quick]
      [--no-peers] [--peer-sizes 1000,10000,100000] [--collector off|on]
      [--memory [--memory-size 1000000]] [--markdown]
"""

import argparse
import gc
import json
import os
import pathlib
import pickle
import statistics
import string
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
SCHEMAS = {
    "shop": ROOT / "examples" / "shop.yaml",
    "wide": ROOT / "bench" / "wide.yaml",
    "chain": ROOT / "bench" / "chain.yaml",
}
DESCRIPTIONS = {
    "shop": "examples/shop.yaml",
    "wide": "one entity, 40 mixed fields",
    "chain": "8 entities in a foreign-key chain, 5 fields each",
}
STATUSES = ["active", "suspended", "closed"]
SEED = 42


def parse_list(text, kind=str):
    return [kind(x.replace("_", "")) for x in text.split(",") if x]


def runs_for(n):
    if n <= 10_000:
        return 11
    if n <= 100_000:
        return 7
    return 3


def warmup_for(n):
    return 3 if n <= 10_000 else 1


def load(name):
    from velloran import Schema

    return Schema.from_yaml(str(SCHEMAS[name]))


def time_call(fn):
    """Times one call with the result's destruction left outside the clock."""
    gc.collect()
    t = time.perf_counter()
    r = fn()
    dt = time.perf_counter() - t
    del r
    return dt


class CollectorState:
    """Holds the collector in the requested state for the whole measurement."""

    def __init__(self, on):
        self.on = on

    def __enter__(self):
        self.was = gc.isenabled()
        gc.collect()
        (gc.enable if self.on else gc.disable)()

    def __exit__(self, *exc):
        (gc.enable if self.was else gc.disable)()


def summary(ts):
    return {"median": statistics.median(ts), "min": min(ts), "max": max(ts), "runs": len(ts)}


def bench_generate(gen, n, runs, warmup, collector_on):
    result = gen.generate(n, SEED)
    blob = pickle.dumps(result, protocol=pickle.HIGHEST_PROTOCOL)
    if pickle.loads(blob) != result:
        raise SystemExit("pickle round trip differs from the result")
    rows = result["metadata"]["record_count"]
    del result
    fns = {"generate": lambda: gen.generate(n, SEED), "floor": lambda: pickle.loads(blob)}
    times = {"generate": [], "floor": []}
    with CollectorState(collector_on):
        for i in range(warmup + runs):
            order = ("generate", "floor") if i % 2 == 0 else ("floor", "generate")
            round_times = {name: time_call(fns[name]) for name in order}
            if i >= warmup:
                for name, dt in round_times.items():
                    times[name].append(dt)
    paired = [g / f for g, f in zip(times["generate"], times["floor"])]
    g, f = summary(times["generate"]), summary(times["floor"])
    return {"rows": rows, "generate": g, "floor": f, "ratio": g["median"] / f["median"],
            "paired_min": min(paired), "paired_max": max(paired), "pickle_bytes": len(blob)}


# --- peers -----------------------------------------------------------------

def unique(fn, seen):
    v = fn()
    while v in seen:
        v = fn()
    seen.add(v)
    return v


def faker_world(n, seed):
    from datetime import timezone

    from faker import Faker

    fake = Faker("en_US")
    fake.seed_instance(seed)
    rnd = fake.random
    email, first_name, last_name = fake.email, fake.first_name, fake.last_name
    phone, city, country = fake.phone_number, fake.city, fake.country
    between, lexify, sentence, word = fake.date_time_between, fake.lexify, fake.sentence, fake.word
    pyfloat, uuid4 = fake.pyfloat, fake.uuid4
    choice, randint, random = rnd.choice, rnd.randint, rnd.random
    lower = string.ascii_lowercase
    utc = timezone.utc

    ids = rnd.sample(range(1, 1_000_001), n)
    emails = set()
    users = [{
        "id": ids[i], "email": unique(email, emails), "first_name": first_name(),
        "last_name": last_name(), "phone": phone(), "city": city(), "country": country(),
        "status": choice(STATUSES),
        "signed_up_at": between(start_date="-10y", tzinfo=utc).isoformat(),
    } for i in range(n)]
    skus = set()
    sku = lambda: lexify("?" * randint(4, 9), letters=lower)  # noqa: E731
    products = [{
        "sku": unique(sku, skus),
        "title": sentence(nb_words=3)[:40],
        "price": pyfloat(min_value=0.5, max_value=999.99, right_digits=2),
        "stock": randint(0, 500),
        "attributes": {"tag": word(), "priority": randint(1, 5)},
    } for _ in range(n)]
    user_ids = [u["id"] for u in users]
    sku_list = [p["sku"] for p in products]
    order_ids = set()
    orders = [{
        "id": unique(uuid4, order_ids), "user_id": choice(user_ids),
        "product_sku": choice(sku_list), "quantity": randint(1, 10),
        "total": pyfloat(min_value=1, max_value=5000, right_digits=2),
        "gift": random() < 0.5, "note": sentence() if random() > 0.05 else None,
        "placed_at": between(start_date="-10y", tzinfo=utc).isoformat(),
    } for _ in range(n)]
    return {"users": users, "products": products, "orders": orders}


def mimesis_world(n, seed):
    from datetime import timezone

    from mimesis import Address, Cryptographic, Datetime, Finance, Person, Text
    from mimesis.locales import Locale

    person = Person(Locale.EN, seed=seed)
    address = Address(Locale.EN, seed=seed)
    dt = Datetime(Locale.EN, seed=seed)
    text = Text(Locale.EN, seed=seed)
    finance = Finance(Locale.EN, seed=seed)
    crypto = Cryptographic(seed=seed)
    rnd = person.random
    email, first_name, last_name = person.email, person.first_name, person.last_name
    phone, city, country = person.phone_number, address.city, address.country
    datetime_, title, word, sentence = dt.datetime, text.title, text.word, text.sentence
    price, uuid = finance.price, crypto.uuid
    choice, choices, randint, random = rnd.choice, rnd.choices, rnd.randint, rnd.random
    lower = string.ascii_lowercase
    utc = timezone.utc

    ids = rnd.sample(range(1, 1_000_001), n)
    emails = set()
    users = [{
        "id": ids[i], "email": unique(email, emails), "first_name": first_name(),
        "last_name": last_name(), "phone": phone(), "city": city(), "country": country(),
        "status": choice(STATUSES),
        "signed_up_at": datetime_(2015, 2025).replace(tzinfo=utc).isoformat(),
    } for i in range(n)]
    skus = set()
    sku = lambda: "".join(choices(lower, k=randint(4, 9)))  # noqa: E731
    products = [{
        "sku": unique(sku, skus),
        "title": title()[:40], "price": price(0.5, 999.99), "stock": randint(0, 500),
        "attributes": {"tag": word(), "priority": randint(1, 5)},
    } for _ in range(n)]
    user_ids = [u["id"] for u in users]
    sku_list = [p["sku"] for p in products]
    order_ids = set()
    orders = [{
        "id": unique(uuid, order_ids), "user_id": choice(user_ids),
        "product_sku": choice(sku_list), "quantity": randint(1, 10),
        "total": price(1, 5000), "gift": random() < 0.5,
        "note": sentence() if random() > 0.05 else None,
        "placed_at": datetime_(2015, 2025).replace(tzinfo=utc).isoformat(),
    } for _ in range(n)]
    return {"users": users, "products": products, "orders": orders}


def bench_peers(n, gen_median, collector_on):
    out = {}
    runs = 3 if n <= 10_000 else 1
    with CollectorState(collector_on):
        for name, fn in (("Faker", faker_world), ("Mimesis", mimesis_world)):
            fn(min(n, 200), SEED)  # imports and first-call caches outside the clock
            ts = [time_call(lambda: fn(n, SEED)) for _ in range(runs)]
            s = summary(ts)
            s["slower"] = s["median"] / gen_median
            out[name] = s
    return out


# --- memory ----------------------------------------------------------------

MEMORY_CHILD = r"""
import ctypes, gc, json, pickle, resource, sys
from velloran import Schema, WorldGenerator

def rss():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * PAGE
PAGE = __import__("os").sysconf("SC_PAGE_SIZE")
maxrss = lambda: resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024

mode, path, n, blob_path = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
out = {}
if mode == "dump":
    r = WorldGenerator(Schema.from_yaml(path)).generate(n, 42)
    with open(blob_path, "wb") as f:
        pickle.dump(r, f, protocol=pickle.HIGHEST_PROTOCOL)
elif mode == "held":
    with open(blob_path, "rb") as f:
        blob = f.read()
    gc.disable(); gc.collect()
    out["base"], out["hwm_before"] = rss(), maxrss()
    r = pickle.loads(blob)
    out["peak"], out["after"] = maxrss(), rss()
else:
    gen = WorldGenerator(Schema.from_yaml(path))
    gc.collect()
    out["base"], out["hwm_before"] = rss(), maxrss()
    r = gen.generate(n, 42)
    out["peak"], out["after"] = maxrss(), rss()
    del r
    gc.collect()
    out["deleted"] = rss()
    ctypes.CDLL("libc.so.6").malloc_trim(0)
    out["trimmed"] = rss()
print(json.dumps(out))
"""


def memory_child(mode, name, n, blob_path):
    r = subprocess.run([sys.executable, "-c", MEMORY_CHILD, mode, str(SCHEMAS[name]), str(n),
                        blob_path], capture_output=True, text=True)
    if r.returncode != 0:
        raise SystemExit(f"memory child {mode} {name} failed:\n{r.stderr}")
    return json.loads(r.stdout) if r.stdout.strip() else {}


def bench_memory(names, n):
    mib = 1 << 20
    print(f"\npeak memory of generate at {n:,} rows per entity (fresh process each)")
    print("| schema | result held (pickle.loads) | floor peak | generate peak | peak / held "
          "| RSS after return | after del | after malloc_trim |")
    print("|---|---|---|---|---|---|---|---|")
    rows = []
    for name in names:
        with tempfile.NamedTemporaryFile(prefix="velloran-bench-", suffix=".pickle",
                                         delete=False) as tmp:
            blob_path = tmp.name
        try:
            memory_child("dump", name, n, blob_path)
            held = memory_child("held", name, n, blob_path)
        finally:
            os.unlink(blob_path)
        gen = memory_child("generate", name, n, blob_path)
        h = held["after"] - held["base"]
        floor_peak = held["peak"] - held["base"]
        peak = gen["peak"] - gen["base"]
        line = (f"| {DESCRIPTIONS[name]} | {h / mib:,.0f} MiB | {floor_peak / mib:,.0f} MiB "
                f"| {peak / mib:,.0f} MiB | {peak / h:.2f}x "
                f"| +{(gen['after'] - gen['base']) / mib:,.0f} MiB "
                f"| +{(gen['deleted'] - gen['base']) / mib:,.0f} MiB "
                f"| +{(gen['trimmed'] - gen['base']) / mib:,.0f} MiB |")
        print(line, flush=True)
        rows.append({"schema": name, "held": held, "generate": gen})
    return rows


# --- main ------------------------------------------------------------------

def fmt_ms(s):
    return f"{s['median'] * 1e3:,.1f} ({s['min'] * 1e3:,.1f}-{s['max'] * 1e3:,.1f})"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--schemas", default="shop,wide,chain")
    ap.add_argument("--sizes", default="1000,10000,100000,1000000")
    ap.add_argument("--runs", type=int, help="timed runs per side (default: 11 up to 10k "
                    "rows per entity, 7 up to 100k, 3 above)")
    ap.add_argument("--warmup", type=int, help="untimed rounds first (default 3 up to 10k, else 1)")
    ap.add_argument("--quick", action="store_true",
                    help="1k and 10k rows per entity, 5 runs, peers at 10k only")
    ap.add_argument("--no-peers", action="store_true")
    ap.add_argument("--peer-sizes", default="1000,10000,100000")
    ap.add_argument("--collector", choices=["off", "on"], default="off",
                    help="collector state for every timed call (off: as generate builds "
                    "its result; on: shows what collections inside the floor do)")
    ap.add_argument("--memory", action="store_true", help="peak RSS mode instead of timings")
    ap.add_argument("--memory-size", type=int, default=1_000_000)
    ap.add_argument("--json", help="also write every figure to this file")
    args = ap.parse_args()

    names = parse_list(args.schemas)
    for name in names:
        if name not in SCHEMAS:
            raise SystemExit(f"unknown schema {name!r}; known: {', '.join(SCHEMAS)}")
    sizes = parse_list(args.sizes, int)
    peer_sizes = parse_list(args.peer_sizes, int)
    if args.quick:
        sizes = [s for s in sizes if s <= 10_000] or [1_000, 10_000]
        peer_sizes = [10_000]
        args.runs = args.runs or 5

    import velloran

    load0 = os.getloadavg()
    t_start = time.perf_counter()
    print(f"python {sys.version.split()[0]}, velloran from {pathlib.Path(velloran.__file__).parent}, "
          f"nproc {os.cpu_count()}, load average at start {load0[0]:.2f} {load0[1]:.2f} "
          f"{load0[2]:.2f}")
    report = {"load_start": load0, "python": sys.version.split()[0]}

    if args.memory:
        report["memory"] = bench_memory(names, args.memory_size)
    else:
        from velloran import WorldGenerator

        print(f"collector {args.collector} for every timed call; median (min-max) in ms; "
              f"ratio = median(generate) / median(floor), [range of per-round ratios]")
        print("| schema | rows per entity | rows | runs | generate ms | floor ms | generate / floor "
              "| generate rows/s | floor rows/s |")
        print("|---|---|---|---|---|---|---|---|---|")
        report["timings"] = []
        peers = []
        for name in names:
            gen = WorldGenerator(load(name))
            for n in sizes:
                runs = args.runs or runs_for(n)
                warmup = args.warmup if args.warmup is not None else warmup_for(n)
                r = bench_generate(gen, n, runs, warmup, args.collector == "on")
                g, f = r["generate"], r["floor"]
                print(f"| {name} | {n:,} | {r['rows']:,} | {runs} | {fmt_ms(g)} | {fmt_ms(f)} "
                      f"| **{r['ratio']:.2f}x** [{r['paired_min']:.2f}-{r['paired_max']:.2f}] "
                      f"| {r['rows'] / g['median']:,.0f} | {r['rows'] / f['median']:,.0f} |",
                      flush=True)
                report["timings"].append({"schema": name, "n": n, **r})
                if name == "shop" and not args.no_peers and n in peer_sizes:
                    p = bench_peers(n, g["median"], args.collector == "on")
                    peers.append((n, r, p))
        if peers:
            print("\npeers on examples/shop.yaml (same collector state; median (min-max) in ms)")
            print("| rows per entity | velloran rows/s | Faker rows/s | Faker slower | "
                  "Mimesis rows/s | Mimesis slower |")
            print("|---|---|---|---|---|---|")
            for n, r, p in peers:
                rows = r["rows"]
                fk, mm = p["Faker"], p["Mimesis"]
                print(f"| {n:,} | {rows / r['generate']['median']:,.0f} "
                      f"| {rows / fk['median']:,.0f} ({fk['runs']} runs) | {fk['slower']:.0f}x "
                      f"| {rows / mm['median']:,.0f} ({mm['runs']} runs) | {mm['slower']:.1f}x |")
                report.setdefault("peers", []).append({"n": n, **p})

    load1 = os.getloadavg()
    report["load_end"] = load1
    elapsed = time.perf_counter() - t_start
    print(f"\nload average at end {load1[0]:.2f} {load1[1]:.2f} {load1[2]:.2f}; "
          f"wall time {elapsed:,.0f} s")
    if args.json:
        pathlib.Path(args.json).write_text(json.dumps(report, indent=1))


if __name__ == "__main__":
    main()

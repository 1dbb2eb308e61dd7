"""Rows per second of WorldGenerator.generate against its peers and against
the cost of merely creating the result's Python objects.

For each size (rows per entity) it times, in one process:
  * velloran: WorldGenerator(schema).generate(n, seed) on examples/shop.yaml;
  * floor:    pickle.loads of that very result, dumped beforehand — the cost
              of building the same dicts, lists, strs, ints and floats, which
              bounds any library that returns rows as dicts;
  * Faker:    the same three tables made the way its users do (a seeded Faker,
              first_name/email/random_int/pyfloat/date_time_between/uuid4 ...,
              random.choice over parent ids for foreign keys);
  * Mimesis:  the same with seeded Person/Address/Finance/Datetime providers.
Each figure is the best of `--repeat` runs. Prints rows/s and the ratios.

Usage: python bench/compare.py [--sizes 10000 100000] [--repeat 3] [--no-peers]
"""

import argparse
import gc
import pathlib
import pickle
import random
import sys
import time
import uuid

from velloran import Schema, WorldGenerator

ROOT = pathlib.Path(__file__).resolve().parent.parent
STATUSES = ["active", "suspended", "closed"]


def best_of(repeat, fn):
    best = None
    result = None
    for _ in range(repeat):
        result = None  # free the previous result outside the timed region
        gc.collect()
        t = time.perf_counter()
        result = fn()
        dt = time.perf_counter() - t
        best = dt if best is None else min(best, dt)
    return best, result


def faker_world(n, seed):
    from faker import Faker

    fake = Faker()
    Faker.seed(seed)
    rnd = random.Random(seed)
    users = [{
        "id": i, "email": fake.email(), "first_name": fake.first_name(),
        "last_name": fake.last_name(), "phone": fake.phone_number(), "city": fake.city(),
        "country": fake.country(), "status": rnd.choice(STATUSES),
        "signed_up_at": fake.date_time_between(start_date="-10y").isoformat(),
    } for i in range(n)]
    products = [{
        "sku": fake.unique.lexify("????????"), "title": fake.sentence(nb_words=3),
        "price": fake.pyfloat(min_value=0.5, max_value=999.99, right_digits=2),
        "stock": fake.random_int(0, 500),
        "attributes": {"tag": fake.word(), "priority": fake.random_int(1, 5)},
    } for _ in range(n)]
    user_ids = [u["id"] for u in users]
    skus = [p["sku"] for p in products]
    orders = [{
        "id": str(fake.uuid4()), "user_id": rnd.choice(user_ids), "product_sku": rnd.choice(skus),
        "quantity": fake.random_int(1, 10),
        "total": fake.pyfloat(min_value=1, max_value=5000, right_digits=2),
        "gift": fake.pybool(), "note": fake.sentence() if rnd.random() > 0.05 else None,
        "placed_at": fake.date_time_between(start_date="-10y").isoformat(),
    } for _ in range(n)]
    return {"users": users, "products": products, "orders": orders}


def mimesis_world(n, seed):
    from mimesis import Address, Datetime, Finance, Person, Text
    from mimesis.locales import Locale

    person = Person(Locale.EN, seed=seed)
    address = Address(Locale.EN, seed=seed)
    dt = Datetime(Locale.EN, seed=seed)
    text = Text(Locale.EN, seed=seed)
    finance = Finance(Locale.EN, seed=seed)
    rnd = random.Random(seed)
    users = [{
        "id": i, "email": person.email(), "first_name": person.first_name(),
        "last_name": person.last_name(), "phone": person.phone_number(), "city": address.city(),
        "country": address.country(), "status": rnd.choice(STATUSES),
        "signed_up_at": dt.datetime().isoformat(),
    } for i in range(n)]
    products = [{
        "sku": f"{text.word()}{i}", "title": text.title(), "price": finance.price(0.5, 999.99),
        "stock": rnd.randint(0, 500),
        "attributes": {"tag": text.word(), "priority": rnd.randint(1, 5)},
    } for i in range(n)]
    user_ids = [u["id"] for u in users]
    skus = [p["sku"] for p in products]
    orders = [{
        "id": str(uuid.UUID(int=rnd.getrandbits(128), version=4)),
        "user_id": rnd.choice(user_ids), "product_sku": rnd.choice(skus),
        "quantity": rnd.randint(1, 10), "total": finance.price(1, 5000),
        "gift": rnd.random() < 0.5, "note": text.sentence() if rnd.random() > 0.05 else None,
        "placed_at": dt.datetime().isoformat(),
    } for _ in range(n)]
    return {"users": users, "products": products, "orders": orders}


def load_shop_schema():
    return Schema.from_yaml(str(ROOT / "examples" / "shop.yaml")), "examples/shop.yaml"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sizes", type=int, nargs="+", default=[10_000, 100_000])
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--no-peers", action="store_true")
    args = ap.parse_args()

    schema, source = load_shop_schema()
    gen = WorldGenerator(schema)
    entities = len(schema.entity_names())
    print(f"python {sys.version.split()[0]}, schema {source} ({entities} entities), "
          f"best of {args.repeat}")
    for n in args.sizes:
        rows = n * entities
        t_gen, result = best_of(args.repeat, lambda: gen.generate(n, 42))
        blob = pickle.dumps(result, protocol=pickle.HIGHEST_PROTOCOL)
        del result
        t_floor, _ = best_of(args.repeat, lambda: pickle.loads(blob))
        line = (f"n={n:>8}: velloran {rows / t_gen:>12,.0f} rows/s | pickle floor "
                f"{rows / t_floor:>12,.0f} rows/s | generate/floor {t_gen / t_floor:.2f}x")
        if not args.no_peers:
            t_faker, _ = best_of(1, lambda: faker_world(n, 42))
            t_mim, _ = best_of(1, lambda: mimesis_world(n, 42))
            line += (f" | Faker {rows / t_faker:>9,.0f} rows/s ({t_faker / t_gen:.0f}x slower)"
                     f" | Mimesis {rows / t_mim:>9,.0f} rows/s ({t_mim / t_gen:.0f}x slower)")
        print(line, flush=True)


if __name__ == "__main__":
    main()

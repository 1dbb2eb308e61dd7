"""The entities of a result come parents first, so they load table by table
into a database that enforces foreign keys."""
import json
import pathlib
import sqlite3

import pytest

from velloran import PrivacyBudget, Schema, WorldGenerator

SHOP = pathlib.Path(__file__).resolve().parents[2] / "examples" / "shop.yaml"

# Children declared before their parents, so neither the schema's order nor
# its reverse is the order a database accepts.
CHILDREN_FIRST = """
entities:
  order_items:
    fields:
      order_id: {type: uuid}
      product_id: {type: int}
      qty: {type: int}
  orders:
    fields:
      id: {type: uuid, unique: true}
      customer_id: {type: int}
  products:
    fields:
      id: {type: int, unique: true}
      title: {type: string}
  customers:
    fields:
      id: {type: int, unique: true}
      email: {type: string, unique: true}
relationships:
  - {from_entity: orders, to_entity: order_items, from_field: id, to_field: order_id,
     cardinality: one_to_many}
  - {from_entity: products, to_entity: order_items, from_field: id, to_field: product_id,
     cardinality: one_to_many}
  - {from_entity: customers, to_entity: orders, from_field: id, to_field: customer_id,
     cardinality: one_to_many}
"""

SCHEMAS = {
    "shop": lambda: Schema.from_yaml(str(SHOP)),
    "children_first": lambda: Schema.from_yaml_str(CHILDREN_FIRST),
}


def relationships(schema):
    return json.loads(schema.to_json())["relationships"]


def create_tables(db, schema, entities):
    rels = relationships(schema)
    referenced = {(r["from_entity"], r["from_field"]) for r in rels}
    for name in schema.entity_names():
        columns = []
        for field in sorted(entities[name][0]):
            decl = f'"{field}"'
            if (name, field) in referenced:
                decl += " UNIQUE"
            for r in rels:
                if (r["to_entity"], r["to_field"]) == (name, field):
                    decl += f' REFERENCES "{r["from_entity"]}"("{r["from_field"]}")'
            columns.append(decl)
        db.execute(f'CREATE TABLE "{name}" ({", ".join(columns)})')


def insert_in_dict_order(db, entities):
    for name, rows in entities.items():
        fields = sorted(rows[0])
        marks = ", ".join("?" * len(fields))
        cols = ", ".join(f'"{f}"' for f in fields)
        db.executemany(
            f'INSERT INTO "{name}" ({cols}) VALUES ({marks})',
            [[json.dumps(v) if isinstance(v, (dict, list)) else v for v in (row[f] for f in fields)]
             for row in rows])


@pytest.mark.parametrize("schema_name", SCHEMAS)
def test_world_loads_into_sqlite_with_foreign_keys_in_dict_order(schema_name):
    schema = SCHEMAS[schema_name]()
    entities = WorldGenerator(schema).generate(200, 7)["entities"]
    db = sqlite3.connect(":memory:")
    db.execute("PRAGMA foreign_keys=ON")
    create_tables(db, schema, entities)
    insert_in_dict_order(db, entities)
    for name, rows in entities.items():
        (count,) = db.execute(f'SELECT count(*) FROM "{name}"').fetchone()
        assert count == len(rows) == 200, name
    assert db.execute("PRAGMA foreign_key_check").fetchall() == []


def test_the_load_fails_in_an_order_that_puts_a_child_first():
    # Shows that the database above really enforces the keys.
    schema = Schema.from_yaml_str(CHILDREN_FIRST)
    entities = WorldGenerator(schema).generate(20, 1)["entities"]
    db = sqlite3.connect(":memory:")
    db.execute("PRAGMA foreign_keys=ON")
    create_tables(db, schema, entities)
    with pytest.raises(sqlite3.IntegrityError, match="FOREIGN KEY"):
        insert_in_dict_order(db, {"order_items": entities["order_items"]})


@pytest.mark.parametrize("schema_name", SCHEMAS)
def test_dict_order_is_the_order_streaming_delivers(schema_name):
    schema = SCHEMAS[schema_name]()
    gen = WorldGenerator(schema)
    streamed = []

    def on_chunk(entity, rows):
        if not streamed or streamed[-1] != entity:
            streamed.append(entity)

    gen.generate_streaming(50, 3, 16, on_chunk)
    assert list(gen.generate(50, 3)["entities"]) == streamed
    # Noise on the integer fields (foreign keys among them) keeps the order.
    private = gen.generate_private(50, 3, PrivacyBudget(1.0, 1e-5), 0.5)
    assert list(private["entities"]) == streamed


def test_every_entity_comes_after_the_entities_it_draws_from():
    schema = Schema.from_yaml_str(CHILDREN_FIRST)
    order = list(WorldGenerator(schema).generate(3, 0)["entities"])
    assert sorted(order) == sorted(schema.entity_names())
    for r in relationships(schema):
        assert order.index(r["from_entity"]) < order.index(r["to_entity"]), r

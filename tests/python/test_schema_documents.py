import json
import pathlib

import pytest

from velloran import Schema, WorldGenerator

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"

DATA = pathlib.Path(__file__).resolve().parents[1] / "data"
# The exports of the worked example; the engine tests read the same files.
WORKED_JSON = (DATA / "worked_example.json").read_text(encoding="utf-8")
WORKED_YAML = (DATA / "worked_example.yaml").read_text(encoding="utf-8")


def worked_schema():
    s = Schema()
    s.add_entity("users")
    s.add_field("users", "id", "Int", unique=True)
    s.add_field("users", "status", "enum(active, inactive)")
    s.add_entity("orders")
    s.add_field("orders", "user_id", "int", nullable=True, constraints=["indexed"])
    s.add_relationship("users", "orders", "id", "user_id", "one_to_many")
    s.add_constraint("range", "users", "1-500", field="id")
    s.add_constraint("custom", "orders", "true")
    return s


def test_worked_example_exports():
    s = worked_schema()
    assert s.to_json() == WORKED_JSON
    assert s.to_yaml() == WORKED_YAML
    assert json.loads(s.to_json())["entities"]["users"]["fields"]["status"]["field_type"] == {
        "Enum": ["active", "inactive"]}


def test_empty_schema_exports():
    assert Schema().to_json() == '{\n  "entities": {},\n  "relationships": [],\n  "constraints": []\n}'
    assert Schema().to_yaml() == "entities: {}\nrelationships: []\nconstraints: []\n"


def test_exports_with_fields_do_not_read_back_but_field_less_ones_do():
    s = worked_schema()
    for text in (s.to_yaml(), s.to_json()):
        with pytest.raises(ValueError, match=r"missing field `type`"):
            Schema.from_yaml_str(text)
    bare = Schema()
    bare.add_entity("a")
    bare.add_constraint("custom", "a", "x")
    again = Schema.from_yaml_str(bare.to_yaml())
    assert again.entity_names() == ["a"] and again.to_json() == bare.to_json()
    rel = Schema()
    rel.add_entity("a")
    rel.add_relationship("a", "a", "x", "y", "1:n")
    with pytest.raises(ValueError) as info:
        Schema.from_yaml_str(rel.to_yaml())
    assert str(info.value) == "Unknown cardinality: OneToMany"


@pytest.mark.parametrize("text, message", [
    ("entities:\n  users:\n    fields:\n      id:\n        nullable: true\n",
     "entities.users.fields.id: missing field `type` at line 5 column 9"),
    ("entities:\n  users:\n    fields:\n      id:\n        type: int\n        nullable: yes\n",
     'entities.users.fields.id.nullable: invalid type: string "yes", expected a boolean '
     "at line 6 column 19"),
    ("entities:\n  users: {fields: ~}\n",
     "entities.users.fields: invalid type: unit value, expected a map at line 2 column 19"),
    ("entities: {}\nentities: {}\n", "duplicate field `entities`"),
    ("# c\nentities: {}\nentities: {}\n", "duplicate field `entities` at line 2 column 1"),
    ("- a\n", "invalid type: sequence, expected struct YamlSchema"),
    ("entities: {}\n---\nentities: {}\n",
     "deserializing from YAML containing more than one document is not supported"),
    ("entities:\n  users:\n    fields:\n      id: {type: Text}\n", "Unknown field type: Text"),
    ("relationships:\n- {from_entity: a, to_entity: b, from_field: x, to_field: y, "
     "cardinality: 1:n}\n", "Entity a not found; Entity b not found"),
    ("entities:\n  u: {fields: {id: {type: ~}}}\n", "Unknown field type: ~"),
    # Nesting far beyond any schema document stops parsing at the collection
    # that opens level 1001, before the parser's cost grows with the depth.
    ("x: " + "[" * 100000 + "]" * 100000, "recursion limit exceeded at line 1 column 1003"),
    ("x: " + "{a: " * 100000 + "}" * 100000, "recursion limit exceeded at line 1 column 4000"),
])
def test_reading_errors(text, message):
    with pytest.raises(ValueError) as info:
        Schema.from_yaml_str(text)
    assert info.value.args == (message,)


def test_reading_builds_the_model():
    s = Schema.from_yaml_str(
        "entities:\n  users:\n    fields:\n      status: {type: \"Enum(Active, Inactive)\"}\n"
        "      id: {type: STRING, unique: True}\n    primary_key: nosuch\n"
        "constraints:\n- {constraint_type: RANGE, entity: nosuch, value: 1-10}\n")
    exported = json.loads(s.to_json())
    users = exported["entities"]["users"]
    assert users["fields"]["status"]["field_type"] == {"Enum": ["active", "inactive"]}
    assert users["fields"]["id"]["unique"] is True
    assert users["primary_key"] == "nosuch"
    assert exported["constraints"][0]["entity"] == "nosuch"
    assert Schema.from_yaml_str("").entity_names() == []


def test_nesting_below_the_limit_reads():
    # An unknown key may hold a value nested up to the limit (the root
    # mapping is the first of its 1000 levels).
    deep = "[" * 999 + "]" * 999
    s = Schema.from_yaml_str(f"notes: {deep}\nentities:\n  u:\n    fields:\n"
                             "      id: {type: int, constraints: [pk]}\n")
    assert s.entity_names() == ["u"]


def test_from_yaml_file_errors(tmp_path):
    with pytest.raises(ValueError) as info:
        Schema.from_yaml(str(tmp_path / "missing.yaml"))
    assert str(info.value) == "No such file or directory (os error 2)"
    with pytest.raises(ValueError) as info:
        Schema.from_yaml(str(tmp_path))
    assert str(info.value) == "Is a directory (os error 21)"
    with pytest.raises(ValueError) as info:
        Schema.from_yaml("a\0b")
    assert str(info.value) == "file name contained an unexpected NUL byte"
    bad = tmp_path / "bad.yaml"
    bad.write_bytes(b"entities: {}\n\xff\n")
    with pytest.raises(ValueError) as info:
        Schema.from_yaml(str(bad))
    assert str(info.value) == "stream did not contain valid UTF-8"
    bom = tmp_path / "bom.yaml"
    bom.write_bytes(b"\xef\xbb\xbfentities:\n  a: {fields: {}}\n")
    assert Schema.from_yaml(str(bom)).entity_names() == ["a"]
    with pytest.raises(TypeError, match=r"^argument 'path': "):
        Schema.from_yaml(tmp_path)
    with pytest.raises(TypeError, match=r"^Schema\.from_yaml\(\) missing 1 required positional argument: 'path'$"):
        Schema.from_yaml()
    with pytest.raises(UnicodeEncodeError):
        Schema.from_yaml_str("a\ud800")


def test_example_document_generates():
    s = Schema.from_yaml(str(EXAMPLES / "shop.yaml"))
    assert s.entity_names() == ["users", "products", "orders"]
    result = WorldGenerator(s).generate(50, 1)
    q = result["quality"]
    assert q["null_violations"] == 0 and q["uniqueness_violations"] == 0
    skus = {p["sku"] for p in result["entities"]["products"]}
    assert all(o["product_sku"] in skus for o in result["entities"]["orders"])


def test_yaml_quoting_and_literal_styles():
    s = Schema()
    s.add_entity("t")
    for v in ["true", "12", "007", "", "a\nb", "a: b", "tab\there", "yes", "1-500", "\u00e9"]:
        s.add_constraint("custom", "t", v)
    text = s.to_yaml()
    for line in ["value: 'true'", "value: '12'", "value: '007'", "value: ''", "value: |-\n    a\n    b",
                 "value: 'a: b'", 'value: "tab\\there"', "value: yes", "value: 1-500",
                 "value: \u00e9"]:
        assert line in text, line

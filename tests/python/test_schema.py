import pytest

from velloran import Schema


@pytest.fixture
def schema():
    s = Schema()
    s.add_entity("users")
    return s


def test_new_schema_is_empty():
    assert Schema().entity_names() == []


def test_entity_names_keep_insertion_order_and_reset_in_place(schema):
    schema.add_entity("orders")
    schema.add_field("users", "id", "int")
    schema.add_entity("users")
    assert schema.entity_names() == ["users", "orders"]
    # The reset entity lost its field: adding it again is fine, and no error appears.
    schema.add_field("users", "id", "string")


def test_entity_names_returns_a_new_list(schema):
    names = schema.entity_names()
    names.append("x")
    assert schema.entity_names() == ["users"]


@pytest.mark.parametrize("call, exc, text", [
    (lambda s: s.add_field("nosuch", "bio", "Text"), ValueError, "Unknown field type: text"),
    (lambda s: s.add_field("nosuch", "bio", "int"), ValueError, "Entity nosuch not found"),
    (lambda s: s.add_relationship("users", "orders", "id", "user_id", "N:1"), ValueError,
     "Unknown cardinality: n:1"),
    (lambda s: s.add_constraint("Regex", "users", "x"), ValueError,
     "Unknown constraint type: regex"),
    (lambda s: s.add_field("users"), TypeError,
     "Schema.add_field() missing 2 required positional arguments: 'name' and 'field_type'"),
    (lambda s: s.add_relationship("a"), TypeError,
     "Schema.add_relationship() missing 4 required positional arguments: "
     "'to_entity', 'from_field', 'to_field', and 'cardinality'"),
    (lambda s: s.add_entity(), TypeError,
     "Schema.add_entity() missing 1 required positional argument: 'name'"),
    (lambda s: s.add_entity("a", "b"), TypeError,
     "Schema.add_entity() takes 1 positional arguments but 2 were given"),
    (lambda s: s.add_field("a", "b", "c", False, False, None, 7), TypeError,
     "Schema.add_field() takes from 3 to 6 positional arguments but 7 were given"),
    (lambda s: s.add_entity(title="x"), TypeError,
     "Schema.add_entity() got an unexpected keyword argument 'title'"),
    (lambda s: s.add_entity("x", name="y"), TypeError,
     "Schema.add_entity() got multiple values for argument 'name'"),
    (lambda s: s.add_entity(5), TypeError,
     "argument 'name': 'int' object cannot be converted to 'PyString'"),
    (lambda s: s.add_field("users", "x", "int", constraints={"a": 1}), TypeError,
     "argument 'constraints': 'dict' object cannot be converted to 'Sequence'"),
    (lambda s: s.add_field("users", "x", "int", constraints=(x for x in "ab")), TypeError,
     "argument 'constraints': 'generator' object cannot be converted to 'Sequence'"),
    (lambda s: s.add_field("users", "x", "int", constraints=["a", 1]), TypeError,
     "argument 'constraints': 'int' object cannot be converted to 'PyString'"),
    (lambda s: s.add_constraint("range", "users", "1-2", field=3), TypeError,
     "argument 'field': 'int' object cannot be converted to 'PyString'"),
])
def test_argument_and_vocabulary_errors(schema, call, exc, text):
    with pytest.raises(exc) as info:
        call(schema)
    assert str(info.value) == text
    assert type(info.value) is exc


def test_constructor_arity():
    with pytest.raises(TypeError, match=r"^Schema\.__new__\(\) takes 0 positional arguments but 1 was given$"):
        Schema(1)
    with pytest.raises(TypeError, match=r"^Schema\.__new__\(\) got an unexpected keyword argument 'x'$"):
        Schema(x=1)


@pytest.mark.parametrize("value", [1, 0, None, "yes", 1.0])
def test_flags_refuse_non_bools(schema, value):
    with pytest.raises(TypeError, match=r"^argument 'nullable': "):
        schema.add_field("users", "x", "int", nullable=value)
    with pytest.raises(TypeError, match=r"^argument 'unique': "):
        schema.add_field("users", "x", "int", unique=value)


def test_numpy_bools_are_accepted(schema):
    np = pytest.importorskip("numpy")
    schema.add_field("users", "x", "int", nullable=np.bool_(True), unique=np.bool_(False))
    with pytest.raises(TypeError, match=r"^argument 'nullable': "):
        schema.add_field("users", "x", "int", nullable=np.int64(1))


def test_str_subclass_and_tuple_constraints(schema):
    class Name(str):
        pass

    schema.add_field(Name("users"), Name("bio"), Name("String"), constraints=("a", "b"))
    schema.add_entity(Name("orders"))
    assert schema.entity_names() == ["users", "orders"]


def test_lone_surrogate_passes_the_interpreters_error(schema):
    with pytest.raises(UnicodeEncodeError):
        schema.add_entity("bad\ud800")


def test_index_error_of_sequence_passes_unchanged_or_prefixed(schema):
    class Raising:
        def __init__(self, exc):
            self.exc = exc

        def __len__(self):
            return 1

        def __getitem__(self, i):
            raise self.exc

    with pytest.raises(KeyError):
        schema.add_field("users", "x", "int", constraints=Raising(KeyError("boom")))
    with pytest.raises(TypeError, match=r"^argument 'constraints': boom$"):
        schema.add_field("users", "x", "int", constraints=Raising(TypeError("boom")))


def test_failed_calls_leave_schema_unchanged(schema):
    schema.add_field("users", "id", "int")
    for bad in [lambda: schema.add_field("users", "id", "nonsense"),
                lambda: schema.add_field("users", "id", "int", unique=1)]:
        with pytest.raises((ValueError, TypeError)):
            bad()
    assert schema.entity_names() == ["users"]


def test_borrow_conflicts_while_converting(schema):
    seen = []

    class Sneaky:
        def __len__(self):
            return 1

        def __getitem__(self, i):
            if i == 0:
                for call in (schema.entity_names, lambda: schema.add_entity("x")):
                    try:
                        call()
                    except RuntimeError as e:
                        seen.append(str(e))
                return "c"
            raise IndexError

    schema.add_field("users", "x", "int", constraints=Sneaky())
    assert seen == ["Already mutably borrowed", "Already borrowed"]
    assert schema.entity_names() == ["users"]

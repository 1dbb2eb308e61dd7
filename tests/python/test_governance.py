import pytest

from velloran import DataGovernanceManager, DataGovernancePolicy

RANGE_TEXT = "out of range integral type conversion attempted"


@pytest.fixture
def manager():
    return DataGovernanceManager()


class Index:
    def __init__(self, fn):
        self.fn = fn

    def __index__(self):
        return self.fn()


class Name(str):
    pass


# DataGovernancePolicy -----------------------------------------------------

@pytest.mark.parametrize("name", ["x", "", "it's", Name("sub"), "caf\u00e9 \U0001f600"])
def test_policy_made_directly(name):
    p = DataGovernancePolicy(name)
    assert p.policy_id == "" and p.name == name
    assert type(p.name) is str and type(p.policy_id) is str
    assert repr(p) == f"DataGovernancePolicy(name='{name}')"


def test_policy_reads_give_new_equal_texts_and_are_read_only():
    p = DataGovernancePolicy(name="x")
    assert p.name == p.name == "x"
    for attr in ("name", "policy_id"):
        with pytest.raises(AttributeError):
            setattr(p, attr, "y")
    assert (p.policy_id, p.name) == ("", "x")


@pytest.mark.parametrize("call, exc, text", [
    (lambda: DataGovernancePolicy(), TypeError,
     "DataGovernancePolicy.__new__() missing 1 required positional argument: 'name'"),
    (lambda: DataGovernancePolicy("a", "b"), TypeError,
     "DataGovernancePolicy.__new__() takes 1 positional arguments but 2 were given"),
    (lambda: DataGovernancePolicy(title="a"), TypeError,
     "DataGovernancePolicy.__new__() got an unexpected keyword argument 'title'"),
    (lambda: DataGovernancePolicy(5), TypeError,
     "argument 'name': 'int' object cannot be converted to 'PyString'"),
    (lambda: DataGovernancePolicy(b"x"), TypeError,
     "argument 'name': 'bytes' object cannot be converted to 'PyString'"),
    (lambda: DataGovernanceManager(1), TypeError,
     "DataGovernanceManager.__new__() takes 0 positional arguments but 1 was given"),
])
def test_constructor_errors(call, exc, text):
    with pytest.raises(exc) as info:
        call()
    assert type(info.value) is exc
    assert str(info.value) == text


def test_policy_name_with_lone_surrogate():
    with pytest.raises(UnicodeEncodeError):
        DataGovernancePolicy("\ud800")


# DataGovernanceManager ----------------------------------------------------

def test_create_then_get_hands_out_new_copies(manager):
    created = manager.create_policy("p1", "First")
    assert type(created) is DataGovernancePolicy
    assert (created.policy_id, created.name) == ("p1", "First")
    first, second = manager.get_policy("p1"), manager.get_policy(policy_id="p1")
    assert (first.policy_id, first.name) == ("p1", "First")
    assert len({id(created), id(first), id(second)}) == 3


def test_create_replaces_a_record_silently(manager):
    old = manager.create_policy("p1", "First")
    new = manager.create_policy("p1", "Second", 30, True)
    assert manager.get_policy("p1").name == "Second"
    assert (old.name, new.name) == ("First", "Second")


@pytest.mark.parametrize("lookup", ["P1", " p1", "p1 ", "p", "", "p1\x00"])
def test_get_matches_exact_bytes_only(manager, lookup):
    manager.create_policy("p1", "First")
    assert manager.get_policy(lookup) is None


def test_empty_id_and_name_are_valid(manager):
    assert manager.get_policy("") is None
    manager.create_policy("", "")
    p = manager.get_policy(Name(""))
    assert (p.policy_id, p.name) == ("", "")


def test_managers_do_not_share_records():
    a, b = DataGovernanceManager(), DataGovernanceManager()
    a.create_policy("p1", "A")
    assert b.get_policy("p1") is None
    b.create_policy("p1", "B")
    assert a.get_policy("p1").name == "A"


def test_all_parameters_by_keyword(manager):
    p = manager.create_policy(encryption_required=True, retention_days=7, policy_name="N",
                              policy_id="k")
    assert (p.policy_id, p.name) == ("k", "N")


@pytest.mark.parametrize("days", [None, 0, 30, 4294967295, True, False, Index(lambda: 12)],
                         ids=repr)
def test_retention_days_accepted(manager, days):
    p = manager.create_policy("p", "n", retention_days=days)
    assert p.name == "n" and manager.get_policy("p").name == "n"


def test_retention_days_numpy_integer(manager):
    np = pytest.importorskip("numpy")
    manager.create_policy("p", "n", np.int64(365))
    with pytest.raises(OverflowError) as info:
        manager.create_policy("p", "n", np.int64(-1))
    assert str(info.value) == RANGE_TEXT


@pytest.mark.parametrize("days, exc, text", [
    (4294967296, OverflowError, RANGE_TEXT),
    (-1, OverflowError, RANGE_TEXT),
    (2**63 - 1, OverflowError, RANGE_TEXT),
    (-(2**63), OverflowError, RANGE_TEXT),
    (Index(lambda: -5), OverflowError, RANGE_TEXT),
    # Outside the signed 64-bit range: the interpreter's own message.
    (2**63, OverflowError, None),
    (-(2**63) - 1, OverflowError, None),
    (3.0, TypeError, "argument 'retention_days': 'float' object cannot be interpreted as an integer"),
    ("30", TypeError, "argument 'retention_days': 'str' object cannot be interpreted as an integer"),
    (Index(lambda: 1.5), TypeError,
     "argument 'retention_days': __index__ returned non-int (type float)"),
    (Index(lambda: {}[0]), KeyError, "0"),
], ids=repr)
def test_retention_days_refused(manager, days, exc, text):
    with pytest.raises(exc) as info:
        manager.create_policy("p", "n", retention_days=days)
    assert type(info.value) is exc
    if text is None:
        assert str(info.value) != RANGE_TEXT and not str(info.value).startswith("argument")
    else:
        assert str(info.value) == text


@pytest.mark.parametrize("flag", [True, False])
def test_encryption_required_takes_bools(manager, flag):
    assert manager.create_policy("p", "n", None, flag).policy_id == "p"


def test_encryption_required_takes_numpy_bools(manager):
    np = pytest.importorskip("numpy")
    manager.create_policy("p", "n", encryption_required=np.bool_(True))
    manager.create_policy("p", "n", encryption_required=np.False_)
    with pytest.raises(TypeError, match=r"^argument 'encryption_required': 'int64' object"):
        manager.create_policy("p", "n", encryption_required=np.int64(1))


@pytest.mark.parametrize("flag, type_name", [(None, "NoneType"), (0, "int"), (1, "int"),
                                             ("yes", "str"), (1.0, "float")])
def test_encryption_required_refuses_non_bools(manager, flag, type_name):
    with pytest.raises(TypeError) as info:
        manager.create_policy("p", "n", encryption_required=flag)
    assert str(info.value) == (
        f"argument 'encryption_required': '{type_name}' object cannot be converted to 'PyBool'")


@pytest.mark.parametrize("kwargs, name", [
    ({"policy_id": 1, "policy_name": 2, "retention_days": "x", "encryption_required": None},
     "policy_id"),
    ({"policy_id": "p", "policy_name": 2, "retention_days": "x"}, "policy_name"),
    ({"policy_id": "p", "policy_name": "n", "retention_days": "x", "encryption_required": None},
     "retention_days"),
])
def test_first_failing_conversion_is_reported(manager, kwargs, name):
    with pytest.raises(TypeError, match=rf"^argument '{name}': "):
        manager.create_policy(**kwargs)


@pytest.mark.parametrize("bad", [
    {"retention_days": -1}, {"retention_days": "30"}, {"encryption_required": 1},
    {"policy_name": 5}, {"policy_id": "\udc80"},
], ids=repr)
def test_failed_create_leaves_the_store_unchanged(manager, bad):
    manager.create_policy("p1", "First")
    args = {"policy_id": "p1", "policy_name": "Second", **bad}
    with pytest.raises((TypeError, OverflowError, UnicodeEncodeError)):
        manager.create_policy(**args)
    assert manager.get_policy("p1").name == "First"
    if "policy_id" in bad:
        with pytest.raises(UnicodeEncodeError):
            manager.get_policy(bad["policy_id"])


def test_exclusive_borrow_is_held_across_conversions(manager):
    manager.create_policy("p1", "First")
    seen = []

    def reenter():
        for call in (lambda: manager.get_policy("p1"), lambda: manager.create_policy("x", "y")):
            try:
                call()
            except RuntimeError as e:
                seen.append(str(e))
        return 5

    manager.create_policy("p2", "Second", retention_days=Index(reenter))
    assert seen == ["Already mutably borrowed", "Already borrowed"]
    assert manager.get_policy("x") is None
    assert manager.get_policy("p2").name == "Second"


def test_borrow_is_released_after_a_failed_call(manager):
    with pytest.raises(TypeError):
        manager.create_policy("p", "n", encryption_required=None)
    assert manager.create_policy("p", "n").name == "n"


@pytest.mark.parametrize("call, text", [
    (lambda m: m.create_policy("p"), "DataGovernanceManager.create_policy() missing 1 required "
     "positional argument: 'policy_name'"),
    (lambda m: m.create_policy(), "DataGovernanceManager.create_policy() missing 2 required "
     "positional arguments: 'policy_id' and 'policy_name'"),
    (lambda m: m.create_policy("a", "b", None, False, 1), "DataGovernanceManager.create_policy() "
     "takes from 2 to 4 positional arguments but 5 were given"),
    (lambda m: m.create_policy("a", "b", days=3), "DataGovernanceManager.create_policy() got an "
     "unexpected keyword argument 'days'"),
    (lambda m: m.create_policy("a", "b", policy_id="c"), "DataGovernanceManager.create_policy() "
     "got multiple values for argument 'policy_id'"),
    (lambda m: m.get_policy(), "DataGovernanceManager.get_policy() missing 1 required "
     "positional argument: 'policy_id'"),
    (lambda m: m.get_policy(3), "argument 'policy_id': 'int' object cannot be converted to "
     "'PyString'"),
    (lambda m: m.create_policy("a", None), "argument 'policy_name': 'NoneType' object cannot be "
     "converted to 'PyString'"),
])
def test_manager_argument_errors(manager, call, text):
    with pytest.raises(TypeError) as info:
        call(manager)
    assert str(info.value) == text


def test_methods_refuse_another_object_as_self():
    with pytest.raises(TypeError):
        DataGovernanceManager.create_policy(DataGovernancePolicy("x"), "p", "n")
    with pytest.raises(TypeError):
        DataGovernanceManager.get_policy(5, "p")


def test_manager_has_no_repr_of_its_own():
    assert "__repr__" not in vars(DataGovernanceManager)

import subprocess
import sys
import textwrap

import pytest

from velloran import _core

CLASS_ORDER = [
    "Schema", "WorldGenerator", "DataQualityAnalyzer", "DataQualityMetrics", "OutlierPattern",
    "DataGovernanceManager", "DataGovernancePolicy", "AuditEvent", "AuditEventType",
    "PrivacyBudget",
]


def test_all_lists_every_class_in_fixed_order():
    assert _core.__all__ == CLASS_ORDER
    assert _core.__doc__ == ""
    own = {k for k in vars(_core) if not k.startswith("__")}
    assert own == set(_core.__all__)


@pytest.mark.parametrize("name", CLASS_ORDER)
def test_class_names_are_builtins(name):
    cls = getattr(_core, name)
    assert cls.__module__ == "builtins"
    assert cls.__qualname__ == name
    assert cls.__name__ == name


def run_python(code):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)],
                          capture_output=True, text=True, timeout=120)


def test_reimport_gives_same_module_object():
    r = run_python("""
        import sys
        import velloran._core as first
        del sys.modules["velloran._core"]
        del sys.modules["velloran"]
        import velloran._core as second
        assert first is second
        assert second.__all__.count("Schema") == 1, second.__all__
        print("same")
    """)
    assert r.returncode == 0, r.stderr
    assert r.stdout.strip() == "same"


def test_sub_interpreter_is_refused_and_main_keeps_working():
    r = run_python("""
        import velloran._core as core
        try:
            import _interpreters as interp
        except ImportError:
            import _xxsubinterpreters as interp
        sid = interp.create()
        code = (
            "try:\\n"
            "    import velloran._core\\n"
            "    result = 'imported'\\n"
            "except ImportError as e:\\n"
            "    result = 'ImportError: ' + str(e)\\n"
            "assert result.startswith('ImportError'), result\\n"
        )
        try:
            interp.run_string(sid, code)
        finally:
            interp.destroy(sid)
        s = core.Schema()
        s.add_entity("still_works")
        assert s.entity_names() == ["still_works"]
        print("refused")
    """)
    assert r.returncode == 0, r.stdout + r.stderr
    assert "refused" in r.stdout


# Every callable of the module with the receiver its calls need: the class for
# constructors and static methods, an instance for the other methods.
def _instances():
    schema = _core.Schema.from_yaml_str("entities:\n  A:\n    fields:\n      id: {type: int}\n")
    return {
        "Schema": _core.Schema(), "WorldGenerator": _core.WorldGenerator(schema),
        "DataQualityAnalyzer": _core.DataQualityAnalyzer(),
        "DataQualityMetrics": _core.DataQualityMetrics(1, 0, 0, 0, 0, 0, 1.0),
        "DataGovernanceManager": _core.DataGovernanceManager(),
        "DataGovernancePolicy": _core.DataGovernancePolicy("p"),
        "AuditEvent": _core.AuditEvent("e"), "PrivacyBudget": _core.PrivacyBudget(1.0, 0.0),
    }


def _callables():
    instances = _instances()
    for cname in CLASS_ORDER:
        cls = getattr(_core, cname)
        if cls.__text_signature__ is not None:
            yield f"{cname}.__new__", cls, cls.__text_signature__
        for name, attr in vars(cls).items():
            if name.startswith("__"):
                continue
            if isinstance(attr, staticmethod):
                yield f"{cname}.{name}", getattr(cls, name), attr.__func__.__text_signature__
            elif callable(attr):
                bound = getattr(instances[cname], name)
                yield f"{cname}.{name}", bound, attr.__text_signature__


def _parameters(text_signature):
    # "($self, a, b=None)" -> [("a", False), ("b", True)]: name, has a default.
    inner = text_signature[1:-1]
    params = [p.strip() for p in inner.split(",") if p.strip()]
    return [(p.split("=")[0], "=" in p) for p in params if not p.startswith("$")]


CALLABLES = list(_callables())


@pytest.mark.parametrize("qualname, call, text_signature", CALLABLES,
                         ids=[c[0] for c in CALLABLES])
def test_argument_messages_follow_the_text_signature(qualname, call, text_signature):
    # The parameters a call is checked against and the ones its docstring
    # shows are the same list: the count, the required ones and their names.
    params = _parameters(text_signature)
    required = [name for name, has_default in params if not has_default]
    n = len(params)
    too_many = [None] * (n + 1)
    with pytest.raises(TypeError) as info:
        call(*too_many)
    if n == 0 and not qualname.endswith(".__new__"):
        # Methods without parameters take no arguments at all, as the
        # interpreter words it for them.
        assert str(info.value) == f"{qualname}() takes no arguments (1 given)"
        return
    given = f"{n + 1} {'was' if n + 1 == 1 else 'were'} given"
    takes = f"from {len(required)} to {n}" if len(required) != n else f"{n}"
    assert str(info.value) == f"{qualname}() takes {takes} positional arguments but {given}"
    if required:
        with pytest.raises(TypeError) as info:
            call()
        names = [f"'{name}'" for name in required]
        listed = (" and ".join(names) if len(names) <= 2
                  else ", ".join(names[:-1]) + ", and " + names[-1])
        plural = "s" if len(names) > 1 else ""
        assert str(info.value) == (
            f"{qualname}() missing {len(names)} required positional argument{plural}: {listed}")
    with pytest.raises(TypeError) as info:
        call(**{name: None for name, _ in params}, unexpected=None)
    assert str(info.value) == f"{qualname}() got an unexpected keyword argument 'unexpected'"

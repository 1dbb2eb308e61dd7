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


def test_all_lists_registered_classes_in_fixed_order():
    # Classes join as they are built, always in the module's fixed order.
    expected = [name for name in CLASS_ORDER if hasattr(_core, name)]
    assert _core.__all__ == expected
    assert _core.__doc__ == ""
    own = {k for k in vars(_core) if not k.startswith("__")}
    assert own == set(_core.__all__)


@pytest.mark.parametrize("name", CLASS_ORDER)
def test_class_names_are_builtins(name):
    if not hasattr(_core, name):
        pytest.skip(f"{name} is not registered")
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

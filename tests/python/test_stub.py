"""The shipped stub (velloran/_core.pyi) against the module it describes."""
import ast
import inspect
import os
import pathlib
import re
import site
import subprocess
import sys

import pytest

import velloran
from velloran import _core

PACKAGE = pathlib.Path(velloran.__file__).resolve().parent
STUB = PACKAGE / "_core.pyi"
TYPING = pathlib.Path(__file__).resolve().parents[1] / "typing"


def site_dirs():
    dirs = site.getsitepackages()
    if site.ENABLE_USER_SITE:
        dirs.append(site.getusersitepackages())
    return {pathlib.Path(d).resolve() for d in dirs}


def child_env():
    """The environment of the child interpreters and of mypy: the package
    imported here, whatever their current directory. Installed, it is found
    where the interpreter finds it, and mypy finds its types as a user's
    mypy would (by py.typed; mypy refuses a site directory in MYPYPATH). From
    a build tree its folder goes first on PYTHONPATH, which mypy searches
    the same way."""
    env = {k: v for k, v in os.environ.items() if k != "MYPYPATH"}
    if PACKAGE.parent not in site_dirs():
        env["PYTHONPATH"] = os.pathsep.join(
            [str(PACKAGE.parent), *filter(None, [os.environ.get("PYTHONPATH")])])
    return env


ENV = child_env()


def mypy(args, tmp_path):
    return subprocess.run([sys.executable, "-m", *args, "--cache-dir", str(tmp_path / "cache")],
                          capture_output=True, text=True, env=ENV, cwd=tmp_path, timeout=600)


def test_child_interpreters_import_this_package(tmp_path):
    r = subprocess.run([sys.executable, "-c", "import velloran; print(velloran.__file__)"],
                       capture_output=True, text=True, env=ENV, cwd=tmp_path)
    assert r.returncode == 0, r.stderr
    assert pathlib.Path(r.stdout.strip()).resolve() == PACKAGE / "__init__.py"


def test_the_package_ships_its_types():
    assert (PACKAGE / "py.typed").is_file() and STUB.is_file()


def test_stubtest_finds_the_stub_and_module_in_step(tmp_path):
    # Names, parameter kinds and defaults (from __text_signature__), static
    # methods, properties, and that the classes cannot be subclassed. The
    # package is named, not velloran._core: stubtest says nothing when it
    # finds no stub for a private module, and would pass having checked
    # nothing. The package's __all__ is made at run time from _core's, which
    # no stub can show.
    allowlist = tmp_path / "allowlist.txt"
    allowlist.write_text("velloran.__all__\n")
    r = subprocess.run([sys.executable, "-m", "mypy.stubtest", "--allowlist", str(allowlist),
                        "velloran"], capture_output=True, text=True, cwd=tmp_path, timeout=600,
                       env=ENV)
    assert r.returncode == 0, r.stdout + r.stderr
    assert "no issues found in 2 modules" in r.stdout, r.stdout


@pytest.mark.parametrize("script, should_pass", [("uses_every_class.py", True),
                                                 ("misuses.py", False)])
def test_mypy_strict(script, should_pass, tmp_path):
    r = mypy(["mypy", "--strict", "--no-incremental", "--verbose", str(TYPING / script)],
             tmp_path)
    # The stub read is the one beside the module imported here, not some
    # other copy on the path.
    read = re.findall(r"^LOG:  Parsing (.+) \(velloran\._core\)$", r.stderr, re.M)
    assert [pathlib.Path(p).resolve() for p in read] == [STUB], r.stderr[-3000:]
    if should_pass:
        assert r.returncode == 0, r.stdout + r.stderr[-3000:]
    else:
        # One error for each misuse, on every line below the docstring.
        lines = {int(line.split(":")[1]) for line in r.stdout.splitlines() if ": error:" in line}
        source = (TYPING / script).read_text().splitlines()
        assert lines == set(range(4, len(source) + 1)), r.stdout


def test_the_typed_script_runs():
    r = subprocess.run([sys.executable, str(TYPING / "uses_every_class.py")],
                       capture_output=True, text=True, env=ENV)
    assert r.returncode == 0, r.stderr


def stub_docstrings():
    """(class, member or None) -> docstring written in the stub."""
    tree = ast.parse(STUB.read_text(encoding="utf-8"))
    docs = {}
    for cls in tree.body:
        if isinstance(cls, ast.ClassDef) and not cls.name.startswith("_"):
            docs[(cls.name, None)] = ast.get_docstring(cls)
            for fn in cls.body:
                if isinstance(fn, ast.FunctionDef) and fn.name != "__new__":
                    docs[(cls.name, fn.name)] = ast.get_docstring(fn)
    return docs


def runtime_docstring(cls, member):
    if member is None:
        return cls.__doc__
    attr = inspect.getattr_static(cls, member)
    if isinstance(attr, staticmethod):
        attr = attr.__func__
    return attr.__doc__


def test_stub_docstrings_are_the_module_docstrings():
    docs = stub_docstrings()
    assert {c for c, _ in docs} == set(_core.__all__)
    for (cls, member), written in docs.items():
        runtime = runtime_docstring(getattr(_core, cls), member)
        expected = inspect.cleandoc(runtime) if runtime else None
        assert written == expected, (cls, member)

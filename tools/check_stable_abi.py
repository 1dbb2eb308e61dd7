"""Loads one built _core.abi3.so under every other CPython 3.10+ that pyenv
lists, without installing anything, and runs a few calls on it.

Usage: check_stable_abi.py PATH/TO/_core.abi3.so
"""

import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

PROBE = r"""
import sys
from velloran import _core
s = _core.Schema()
s.add_entity("users")
s.add_field("users", "id", "int", unique=True)
assert s.entity_names() == ["users"], s.entity_names()
try:
    s.add_field("nosuch", "id", "int")
except ValueError as e:
    assert str(e) == "Entity nosuch not found", e
else:
    raise AssertionError("no error")
gen = _core.WorldGenerator(s)
rows = gen.generate(5, 7)["entities"]["users"]
assert len(rows) == 5 and all(type(r["id"]) is int for r in rows)
streamed = []
gen.generate_streaming(5, 7, 2, lambda name, chunk: streamed.extend(chunk))
assert streamed == rows
budget = _core.PrivacyBudget(1.0, 0.0)
gen.generate_private(5, 7, budget, 0.5)
assert budget.spent_epsilon == 0.5
assert _core.DataQualityAnalyzer().analyze([{"a": "NULL"}]).missing_values == 1
assert _core.AuditEvent("x").timestamp[4] == "-"
print("loaded on", sys.version.split()[0])
"""


# The exit status CTest is told means "skipped".
SKIPPED = 77


def interpreters():
    root = os.environ.get("PYENV_ROOT", os.path.expanduser("~/.pyenv"))
    versions = pathlib.Path(root, "versions")
    if not versions.is_dir():
        return []
    found = []
    for d in sorted(versions.iterdir()):
        parts = d.name.split(".")
        if len(parts) < 2 or not parts[0].isdigit() or not parts[1].isdigit():
            continue
        if (int(parts[0]), int(parts[1])) < (3, 10):
            continue
        exe = d / "bin" / "python3"
        if exe.exists():
            found.append(exe)
    return found


def main():
    so = pathlib.Path(sys.argv[1]).resolve()
    pkg_init = pathlib.Path(__file__).resolve().parent.parent / "python" / "velloran" / "__init__.py"
    tried = 0
    with tempfile.TemporaryDirectory() as tmp:
        pkg = pathlib.Path(tmp, "velloran")
        pkg.mkdir()
        shutil.copy(so, pkg / so.name)
        shutil.copy(pkg_init, pkg / "__init__.py")
        for exe in interpreters():
            env = dict(os.environ, PYTHONPATH=tmp, PYTHONNOUSERSITE="1")
            r = subprocess.run([str(exe), "-c", PROBE], env=env, capture_output=True, text=True)
            sys.stdout.write(f"{exe}: {r.stdout.strip()} {r.stderr.strip()}\n")
            if r.returncode != 0:
                sys.exit(f"stable ABI check failed under {exe}")
            tried += 1
    if tried == 0:
        print("no other CPython 3.10+ found; nothing to check")
        sys.exit(SKIPPED)
    else:
        print(f"{tried} interpreters loaded {so.name}")


if __name__ == "__main__":
    main()

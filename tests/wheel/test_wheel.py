"""The built wheel, installed as a user would install it, on a system whose
copies of libyaml, RE2 and ICU are hidden.

Needs VELLORAN_WHEEL (the wheel file), VELLORAN_AUDITWHEEL (the auditwheel
program) and VELLORAN_BUILD_PYTHON (the build tree's python/ folder, whose
module links the system's libraries and gives the expected answers). Run by
`make wheel-test`. Hiding takes a mount namespace (`unshare -m`, as root):
each library file is covered by an empty file, so loading it fails.
"""
import glob
import json
import os
import pathlib
import re
import subprocess
import sys
import zipfile

import pytest

HERE = pathlib.Path(__file__).resolve().parent
REPO = HERE.parents[1]
LIB_GLOBS = ["/usr/lib/x86_64-linux-gnu/libyaml*", "/usr/lib/x86_64-linux-gnu/libre2*",
             "/usr/lib/x86_64-linux-gnu/libicu*", "/lib/x86_64-linux-gnu/libyaml*",
             "/lib/x86_64-linux-gnu/libre2*", "/lib/x86_64-linux-gnu/libicu*"]


def env_path(name):
    value = os.environ.get(name)
    if not value:
        pytest.fail(f"{name} is not set (run `make wheel-test`)")
    return pathlib.Path(value)


@pytest.fixture(scope="session")
def wheel():
    return env_path("VELLORAN_WHEEL")


def interpreters():
    """This interpreter and the oldest and newest CPython 3.10+ that pyenv has."""
    found = {sys.version_info[:2]: sys.executable}
    for exe in glob.glob(os.path.expanduser("~/.pyenv/versions/3.*/bin/python3")):
        m = re.search(r"/3\.(\d+)\.\d+/", exe)
        if m and int(m.group(1)) >= 10:
            found.setdefault((3, int(m.group(1))), exe)
    versions = sorted(found)
    return [found[v] for v in dict.fromkeys([versions[0], sys.version_info[:2], versions[-1]])]


def hidden_files():
    return sorted({os.path.realpath(p) for g in LIB_GLOBS for p in glob.glob(g)
                   if os.path.isfile(p)})


def run_hidden(argv, tmp_path, **kw):
    """argv in a mount namespace where the system's libraries are empty files."""
    empty = tmp_path / "empty"
    empty.write_bytes(b"")
    mounts = "".join(f"mount --bind {empty} {f} && " for f in hidden_files())
    script = f'{mounts}exec "$@"'
    return subprocess.run(["unshare", "-m", "sh", "-c", script, "sh", *argv],
                          capture_output=True, text=True, cwd=tmp_path,
                          env={**os.environ, "LD_LIBRARY_PATH": ""}, **kw)


@pytest.fixture(scope="session")
def expected(tmp_path_factory):
    env = {**os.environ, "PYTHONPATH": str(env_path("VELLORAN_BUILD_PYTHON"))}
    out = subprocess.run([sys.executable, str(HERE / "probe.py")], check=True, env=env,
                         capture_output=True, text=True,
                         cwd=tmp_path_factory.mktemp("expected")).stdout
    return json.loads(out)


@pytest.fixture(scope="session", params=interpreters(), ids=lambda p: p.split("/")[-3])
def installed(request, wheel, tmp_path_factory):
    """A fresh virtual environment with the wheel installed, offline."""
    venv = tmp_path_factory.mktemp("venv")
    subprocess.run([request.param, "-m", "venv", str(venv)], check=True)
    python = venv / "bin" / "python"
    subprocess.run([python, "-m", "pip", "install", "-q", "--no-index", "--no-deps",
                    "--disable-pip-version-check", str(wheel)], check=True)
    return python


def test_the_wheel_is_one_abi3_manylinux_wheel(wheel):
    assert re.fullmatch(r"velloran-[\d.]+-cp310-abi3-manylinux_2_\d+_x86_64\.whl", wheel.name)
    with zipfile.ZipFile(wheel) as z:
        names = z.namelist()
        tags = z.read(next(n for n in names if n.endswith(".dist-info/WHEEL"))).decode()
    assert re.search(r"^Tag: cp310-abi3-manylinux_2_\d+_x86_64$", tags, re.M)
    assert "velloran/_core.abi3.so" in names
    assert "velloran/py.typed" in names and "velloran/_core.pyi" in names
    # ICU's own 30 MB data library must not have come along.
    assert wheel.stat().st_size < 4_000_000


def test_auditwheel_finds_nothing_outside_the_policy(wheel):
    out = subprocess.run([env_path("VELLORAN_AUDITWHEEL"), "show", str(wheel)],
                         check=True, capture_output=True, text=True).stdout
    flat = " ".join(out.split())
    assert re.search(r'consistent with the following platform tag: "manylinux_2_\d+_x86_64"',
                     flat), out
    # Only the libraries every manylinux system has may come from outside.
    match = re.search(r"system-provided shared libraries: (.*?)This constrains", flat)
    outside = set(re.findall(r"(\S+\.so\.\d+) with versions", match.group(1))) if match else set()
    assert outside <= {"libc.so.6", "libm.so.6", "libgcc_s.so.1", "libstdc++.so.6",
                       "libpthread.so.0", "libdl.so.2", "ld-linux-x86-64.so.2"}, out
    assert "external shared libraries are required" not in flat, out


def test_hiding_really_hides_the_system_libraries(tmp_path):
    # Without this, a pass below could come from the system's copies.
    assert any("libicuuc" in f for f in hidden_files())
    env_python = env_path("VELLORAN_BUILD_PYTHON")
    r = run_hidden(["env", f"PYTHONPATH={env_python}", sys.executable, "-c",
                    "import velloran"], tmp_path)
    assert r.returncode != 0 and "ImportError" in r.stderr, r.stderr


def test_installed_wheel_runs_without_system_libraries(installed, expected, tmp_path):
    r = run_hidden([str(installed), str(HERE / "probe.py")], tmp_path)
    assert r.returncode == 0, r.stderr
    got = json.loads(r.stdout)
    assert "/site-packages/velloran/" in got["module"]
    for lib in ("libyaml", "libre2", "libicuuc", "libicudata"):
        mapped = [m for m in got["libraries"] if lib in m]
        assert mapped and all("/velloran.libs/" in m for m in mapped), (lib, got["libraries"])
    # The same answers as the module that uses the system's full ICU.
    assert all(status == 0 and size > 0 for status, size, _ in got["icu_sets"].values())
    for key in ("schema_json", "rows", "quality", "fingerprint", "icu_sets"):
        assert got[key] == expected[key], key


def test_readme_runs_against_the_installed_wheel(installed, tmp_path):
    r = run_hidden([str(installed), str(REPO / "tests" / "python" / "readme_blocks.py")],
                   tmp_path)
    assert r.returncode == 0, r.stdout + r.stderr
    assert "README blocks ran" in r.stdout

"""The built wheels, installed as a user would install them: the x86-64 one
natively, on a system whose copies of libyaml, RE2 and ICU are hidden; the
aarch64 one under user-mode emulation (qemu-aarch64-static) with Debian's
arm64 CPython, in a root that holds none of those libraries.

Needs VELLORAN_WHEEL_DIR (the folder of the two wheels), VELLORAN_AUDITWHEEL
(the auditwheel program), VELLORAN_BUILD_PYTHON (the build tree's python/
folder, whose module links the system's libraries and gives the expected
answers), VELLORAN_ARM64_ROOT (tools/arm64_root.sh), and
VELLORAN_TEST_TOOLS and VELLORAN_ARM64_TEST_TOOLS (the test tools of
requirements-dev.txt as wheels for this interpreter and for the emulated
one, with a requirements.txt). Run by `make wheel-test`. Hiding takes a mount namespace (`unshare -m`, as root):
each library file is covered by an empty file, so loading it fails.
"""
import glob
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import zipfile

import pytest

HERE = pathlib.Path(__file__).resolve().parent
REPO = HERE.parents[1]
REFERENCE = REPO / "tests" / "data" / "row_fingerprints.txt"
ARCHES = ["x86_64", "aarch64"]
LIB_GLOBS = ["/usr/lib/x86_64-linux-gnu/libyaml*", "/usr/lib/x86_64-linux-gnu/libre2*",
             "/usr/lib/x86_64-linux-gnu/libicu*", "/lib/x86_64-linux-gnu/libyaml*",
             "/lib/x86_64-linux-gnu/libre2*", "/lib/x86_64-linux-gnu/libicu*"]
# Linked into the module: no process may map a copy of these for it. The
# arm64 root has none of the first three.
NOT_IN_ARM64_ROOT = ("libyaml", "libre2", "libicu")
LINKED_IN = NOT_IN_ARM64_ROOT + ("libstdc++",)
# What every manylinux2014 system has, and all the module may need.
SYSTEM_LIBRARIES = {"libc.so.6", "libm.so.6", "libgcc_s.so.1", "libpthread.so.0", "libdl.so.2"}


def env_path(name):
    value = os.environ.get(name)
    if not value:
        pytest.fail(f"{name} is not set (run `make wheel-test`)")
    return pathlib.Path(value)


@pytest.fixture(scope="session")
def wheels():
    found = {}
    for path in sorted(env_path("VELLORAN_WHEEL_DIR").resolve().glob("velloran-*.whl")):
        arch = next((a for a in ARCHES if path.name.endswith(f"_{a}.whl")), None)
        assert arch and arch not in found, f"unexpected or second wheel: {path.name}"
        found[arch] = path
    assert sorted(found) == sorted(ARCHES), found
    return found


@pytest.fixture(scope="session")
def module_files(wheels, tmp_path_factory):
    """Each wheel's _core.abi3.so, unpacked."""
    out = {}
    for arch, wheel in wheels.items():
        folder = tmp_path_factory.mktemp(f"core-{arch}")
        with zipfile.ZipFile(wheel) as z:
            out[arch] = pathlib.Path(z.extract("velloran/_core.abi3.so", folder))
    return out


@pytest.mark.parametrize("arch", ARCHES)
def test_the_wheel_is_one_abi3_manylinux2014_wheel_with_everything_linked_in(wheels, arch):
    wheel = wheels[arch]
    assert re.fullmatch(
        rf"velloran-[\d.]+-cp310-abi3-manylinux2014_{arch}\.manylinux_2_17_{arch}\.whl", wheel.name)
    with zipfile.ZipFile(wheel) as z:
        names = z.namelist()
        tags = z.read(next(n for n in names if n.endswith(".dist-info/WHEEL"))).decode()
    assert re.findall(r"^Tag: (.*)$", tags, re.M) == [
        f"cp310-abi3-manylinux_2_17_{arch}", f"cp310-abi3-manylinux2014_{arch}"]
    # No velloran.libs/: libyaml, RE2, ICU and libstdc++ are inside _core.
    assert {n for n in names if ".dist-info/" not in n and not n.endswith("/")} == {
        "velloran/__init__.py", "velloran/_core.abi3.so", "velloran/_core.pyi",
        "velloran/py.typed"}
    # ICU's own 30 MB data library must not have come along.
    assert wheel.stat().st_size < 4_000_000


@pytest.mark.parametrize("arch", ARCHES)
def test_auditwheel_finds_nothing_outside_the_manylinux2014_policy(wheels, arch):
    out = subprocess.run([env_path("VELLORAN_AUDITWHEEL"), "show", str(wheels[arch])],
                         check=True, capture_output=True, text=True).stdout
    flat = " ".join(out.split())
    assert f'consistent with the following platform tag: "manylinux_2_17_{arch}"' in flat, out
    match = re.search(r"system-provided shared libraries: (.*?)(This constrains|The wheel|$)", flat)
    outside = set(re.findall(r"(\S+\.so\.\d+) with versions", match.group(1))) if match else set()
    assert outside <= SYSTEM_LIBRARIES, out
    assert "external shared libraries are required" not in flat, out


def dynamic_symbols(path):
    """(name, version or None, section) of each dynamic symbol, by readelf,
    which reads any architecture's files."""
    out = subprocess.run(["readelf", "--dyn-syms", "-W", str(path)], check=True,
                         capture_output=True, text=True).stdout
    symbols = []
    for line in out.splitlines():
        cols = line.split()
        if len(cols) < 8 or not cols[0].rstrip(":").isdigit() or cols[0] == "0:":
            continue
        name, _, version = cols[7].partition("@")
        symbols.append((name, version.lstrip("@") or None, cols[6]))
    return symbols


@pytest.mark.parametrize("arch", ARCHES)
def test_the_module_asks_nothing_newer_than_glibc_2_17(module_files, arch):
    # auditwheel reads symbol versions only: a symbol that the linker found
    # in no library (say one of glibc 2.36, absent from 2.17) would be left
    # unversioned and pass it, and fail to load on an older system.
    symbols = dynamic_symbols(module_files[arch])
    undefined = [(n, v) for n, v, section in symbols if section == "UND"]
    assert undefined
    for name, version in undefined:
        if version is None:
            assert name.startswith(("Py", "_Py")), f"{name} is from no library"
        elif version.startswith("GLIBC_"):
            assert tuple(map(int, version[6:].split("."))) <= (2, 17), (name, version)
        else:
            assert version.startswith("GCC_"), (name, version)
    exported = [n for n, _, section in symbols if section != "UND"]
    assert exported == ["PyInit__core"]
    dynamic = subprocess.run(["readelf", "-d", "-W", str(module_files[arch])], check=True,
                             capture_output=True, text=True).stdout
    needed = set(re.findall(r"\(NEEDED\)\s+Shared library: \[(.*?)\]", dynamic))
    assert needed - {f"ld-linux-{arch.replace('_', '-')}.so.2", "ld-linux-aarch64.so.1"} \
        <= SYSTEM_LIBRARIES, needed


@pytest.fixture(scope="session")
def expected(tmp_path_factory):
    env = {**os.environ, "PYTHONPATH": str(env_path("VELLORAN_BUILD_PYTHON"))}
    out = subprocess.run([sys.executable, str(HERE / "probe.py")], check=True, env=env,
                         capture_output=True, text=True,
                         cwd=tmp_path_factory.mktemp("expected")).stdout
    return json.loads(out)


def check_probe(got, expected):
    """What the installed wheel computed, against the build tree's module
    with the system's full ICU, and against the committed fingerprints."""
    assert "/site-packages/velloran/" in got["module"]
    assert not [m for m in got["libraries"] if any(lib in m for lib in LINKED_IN)], \
        got["libraries"]
    # Each class takes some of the sampled code points and leaves others.
    assert all(0 < v < 30000 for v in got["class_violations"].values()), got["class_violations"]
    for key in ("schema_json", "rows", "quality", "class_violations", "class_rows",
                "fingerprint"):
        assert got[key] == expected[key], key
    assert got["fingerprint"] == REFERENCE.read_text().splitlines()


# x86-64: natively, in fresh venvs of several CPythons.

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


def run_hidden(argv, tmp_path, env=os.environ):
    """argv in a mount namespace where the system's libraries are empty files."""
    empty = tmp_path / "empty"
    empty.write_bytes(b"")
    mounts = "".join(f"mount --bind {empty} {f} && " for f in hidden_files())
    script = f'{mounts}exec "$@"'
    return subprocess.run(["unshare", "-m", "sh", "-c", script, "sh", *map(str, argv)],
                          capture_output=True, text=True, cwd=tmp_path,
                          env={**env, "LD_LIBRARY_PATH": ""})


@pytest.fixture(scope="session", params=interpreters(), ids=lambda p: p.split("/")[-3])
def installed(request, wheels, tmp_path_factory):
    """A fresh virtual environment with the x86-64 wheel installed, offline."""
    venv = tmp_path_factory.mktemp("venv")
    subprocess.run([request.param, "-m", "venv", str(venv)], check=True)
    python = venv / "bin" / "python"
    subprocess.run([python, "-m", "pip", "install", "-q", "--no-index", "--no-deps",
                    "--disable-pip-version-check", str(wheels["x86_64"])], check=True)
    return python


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
    check_probe(json.loads(r.stdout), expected)


def test_readme_runs_against_the_installed_wheel(installed, tmp_path):
    r = run_hidden([str(installed), str(REPO / "tests" / "python" / "readme_blocks.py")],
                   tmp_path)
    assert r.returncode == 0, r.stdout + r.stderr
    assert "README blocks ran" in r.stdout


def test_python_suite_passes_against_the_installed_wheel(wheels, tmp_path):
    # The whole suite, the daemon-thread exit and memory-exhaustion tests
    # among it, against the module zig compiled and linked, installed as a
    # user installs it: into site-packages, beside the test tools of
    # requirements-dev.txt (mypy among them, for the stub's tests), run
    # from a folder where neither the build tree nor the source's python/
    # folder can stand in for it.
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", str(venv)], check=True)
    python = venv / "bin" / "python"
    tools = env_path("VELLORAN_TEST_TOOLS")
    subprocess.run([python, "-m", "pip", "install", "-q", "--no-index",
                    "--disable-pip-version-check", "--find-links", str(tools),
                    "-r", str(tools / "requirements.txt"), str(wheels["x86_64"])], check=True)
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    r = run_hidden([python, "-m", "pytest", "-p", "no:cacheprovider",
                    REPO / "tests" / "python"], tmp_path, env=env)
    check_suite_ran_installed(r, venv)


def check_suite_ran_installed(r, venv):
    """The suite passed, none of it skipped, against the module in the
    venv's site-packages (tests/python/conftest.py names it in the header)."""
    assert r.returncode == 0, r.stdout[-3000:] + r.stderr[-3000:]
    module = re.search(r"^velloran\._core: (.*)$", r.stdout, re.M)
    assert module, r.stdout[:3000]
    assert pathlib.Path(module.group(1)).resolve().parent.parent == next(
        venv.glob("lib/python3.*/site-packages")).resolve(), module.group(1)
    last = r.stdout.splitlines()[-1]
    assert re.search(r"\b\d+ passed\b", last) and "skipped" not in last, r.stdout[-3000:]


# aarch64: Debian's arm64 CPython under qemu-aarch64-static. Without the
# kernel's binfmt_misc (not to be had in every container) an aarch64 program
# cannot be started by exec, so each venv gets bin/python-qemu, a shell
# script that starts its python under qemu and gives it its own name as
# argv[0]: sys.executable is the script, and child interpreters that a
# test starts go through it too.

@pytest.fixture(scope="session")
def arm_root():
    root = env_path("VELLORAN_ARM64_ROOT")
    assert (root / "usr/bin/python3.11").is_file(), root
    return root


def arm_venv(root, venv):
    """A fresh venv of the emulated CPython, without pip; its python-qemu."""
    qemu = shutil.which("qemu-aarch64-static")
    assert qemu, "qemu-aarch64-static is missing: tools/install_system_deps.sh wheel"
    r = subprocess.run([qemu, "-L", root, root / "usr/bin/python3.11", "-m", "venv",
                        "--without-pip", venv], capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    wrapper = venv / "bin" / "python-qemu"
    wrapper.write_text(f'#!/bin/sh\nexec "{qemu}" -L "{root}" -0 "$0" "{venv}/bin/python" "$@"\n')
    wrapper.chmod(0o755)
    return wrapper


def run_arm(argv, cwd, **env):
    return subprocess.run(list(map(str, argv)), capture_output=True, text=True, cwd=cwd,
                          env={"PATH": os.environ["PATH"], "LANG": "C.UTF-8", **env})


def arm_pip(root, python, args, cwd):
    """The pip that Debian ships for venv, run from its wheel."""
    pip = next((root / "usr/share/python-wheels").glob("pip-*.whl"))
    r = run_arm([python, pip / "pip", "install", "-q", "--no-index", "--disable-pip-version-check",
                 *args], cwd)
    assert r.returncode == 0, r.stdout + r.stderr


@pytest.fixture(scope="session")
def arm_installed(arm_root, wheels, tmp_path_factory):
    """A fresh venv of the emulated CPython with the aarch64 wheel installed."""
    cwd = tmp_path_factory.mktemp("arm")
    python = arm_venv(arm_root, cwd / "venv")
    arm_pip(arm_root, python, ["--no-deps", wheels["aarch64"]], cwd)
    return python


def test_the_arm64_root_holds_no_copy_of_libyaml_re2_or_icu(arm_root):
    # Without this, a pass below could come from copies in the root. (Its
    # libstdc++ serves NumPy; check_probe shows the module maps none.)
    assert (arm_root / "lib/ld-linux-aarch64.so.1").exists()
    copies = [p for p in arm_root.rglob("*.so*") if p.name.startswith(NOT_IN_ARM64_ROOT)]
    assert not copies, copies


def test_aarch64_wheel_gives_the_rows_of_x86_64(arm_installed, expected, tmp_path):
    r = run_arm([arm_installed, HERE / "probe.py"], tmp_path)
    assert r.returncode == 0, r.stderr
    got = json.loads(r.stdout)
    assert any("ld-linux-aarch64" in m for m in got["libraries"]), got["libraries"]
    check_probe(got, expected)


def test_readme_runs_against_the_aarch64_wheel(arm_installed, tmp_path):
    r = run_arm([arm_installed, REPO / "tests" / "python" / "readme_blocks.py"], tmp_path)
    assert r.returncode == 0, r.stdout + r.stderr
    assert "README blocks ran" in r.stdout


def test_python_suite_passes_under_emulation(arm_root, wheels, tmp_path):
    # The test tools of requirements-dev.txt, as aarch64 wheels that
    # `make wheel-test` downloaded, and the wheel, installed as for x86-64.
    # Left out: the sweeps of address-space limits, which qemu's user mode
    # does not apply (it needs the whole space itself).
    venv = tmp_path / "venv"
    python = arm_venv(arm_root, venv)
    tools = env_path("VELLORAN_ARM64_TEST_TOOLS")
    arm_pip(arm_root, python, ["--find-links", tools, "-r", tools / "requirements.txt",
                               wheels["aarch64"]], tmp_path)
    r = run_arm([python, "-m", "pytest", "-p", "no:cacheprovider",
                 "-k", "not memory_exhaustion and not chunk_not_converted",
                 REPO / "tests" / "python"], tmp_path)
    check_suite_ran_installed(r, venv)

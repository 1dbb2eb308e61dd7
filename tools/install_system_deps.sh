#!/usr/bin/env bash
# Installs the Debian packages that the named groups need, when any is missing.
#   build     compile the extension (make demo, pip install .)
#   test      the engine tests (GoogleTest)
#   sanitize  clang with its sanitizer and libFuzzer runtime (make asan, make fuzz)
#   bench     the engine benchmark (Google Benchmark)
#   wheel     the manylinux wheels (make wheel, make wheel-test): Debian's
#             source packages (a deb-src entry is added), the aarch64 cross
#             C++ library, qemu-user-static and the arm64 architecture for
#             the emulated CPython (tools/build_wheel.sh, tools/arm64_root.sh)
# With no group, installs them all.
set -euo pipefail
[ $# -gt 0 ] || set -- build test sanitize bench wheel
packages=()
wheel=0
for group in "$@"; do
  case "$group" in
    build)    packages+=(g++ make pkg-config libyaml-dev libre2-dev libicu-dev python3-venv) ;;
    test)     packages+=(libgtest-dev libgmock-dev) ;;
    # --no-install-recommends leaves out clang's runtime libraries (ASan,
    # UBSan, libFuzzer), which the default clang's libclang-rt-dev carries.
    sanitize) packages+=(clang libclang-rt-dev) ;;
    bench)    packages+=(libbenchmark-dev) ;;
    # The paths of GCC 12's C++ library are named in tools/build_wheel.sh.
    # dpkg-dev unpacks source packages; unicode-data and perl feed RE2's
    # table scripts; unshare and mount hide the system's libraries, and
    # readelf reads the wheels' symbols (tests/wheel).
    wheel)    packages+=(g++ libstdc++-12-dev pkg-config dpkg-dev unicode-data perl binutils
                         util-linux mount libstdc++-12-dev-arm64-cross libgcc-s1-arm64-cross
                         qemu-user-static)
              wheel=1 ;;
    *) echo "unknown group: $group" >&2; exit 2 ;;
  esac
done
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
update=0
if [ "$wheel" = 1 ]; then
  # Source packages need a deb-src entry: the machine's Debian entry again,
  # for sources (deb822 or one-line format).
  if ! grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
        $SUDO tee /etc/apt/sources.list.d/velloran-deb-src.sources > /dev/null
    else
      sed -n 's/^deb /deb-src /p' /etc/apt/sources.list |
        $SUDO tee /etc/apt/sources.list.d/velloran-deb-src.list > /dev/null
    fi
    update=1
  fi
  if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    $SUDO dpkg --add-architecture arm64
    update=1
  fi
  # Both are of no use until the package lists know them.
  apt-cache showsrc libyaml 2>/dev/null | grep -q '^Package:' || update=1
  apt-cache show libc6:arm64 > /dev/null 2>&1 || update=1
fi
missing=()
for p in "${packages[@]}"; do
  # python3-venv is only needed when the interpreter lacks venv (pyenv builds have it).
  if [ "$p" = python3-venv ] && python3 -c 'import venv, ensurepip' 2>/dev/null; then continue; fi
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && [ "$update" = 0 ] && exit 0
$SUDO apt-get update -q
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing system packages: ${missing[*]}"
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"

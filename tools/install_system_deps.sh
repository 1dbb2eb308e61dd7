#!/usr/bin/env bash
# Installs the Debian packages that the named groups need, when any is missing.
#   build     compile the extension (make demo, pip install .)
#   test      the engine tests (GoogleTest)
#   sanitize  clang with its sanitizer and libFuzzer runtime (make asan, make fuzz)
#   bench     the engine benchmark (Google Benchmark)
# With no group, installs them all.
set -euo pipefail
[ $# -gt 0 ] || set -- build test sanitize bench
packages=()
for group in "$@"; do
  case "$group" in
    build)    packages+=(g++ make pkg-config libyaml-dev libre2-dev libicu-dev python3-venv) ;;
    test)     packages+=(libgtest-dev libgmock-dev) ;;
    # --no-install-recommends leaves out clang's runtime libraries (ASan,
    # UBSan, libFuzzer), which the default clang's libclang-rt-dev carries.
    sanitize) packages+=(clang libclang-rt-dev) ;;
    bench)    packages+=(libbenchmark-dev) ;;
    *) echo "unknown group: $group" >&2; exit 2 ;;
  esac
done
missing=()
for p in "${packages[@]}"; do
  # python3-venv is only needed when the interpreter lacks venv (pyenv builds have it).
  if [ "$p" = python3-venv ] && python3 -c 'import venv, ensurepip' 2>/dev/null; then continue; fi
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing system packages: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"

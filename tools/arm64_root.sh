#!/usr/bin/env bash
# Unpacks Debian's arm64 CPython 3.11, with venv and pip, and the shared
# libraries it needs, into DIR: a root for qemu-aarch64-static -L DIR, in
# which tests/wheel runs the aarch64 wheel, and whose Python headers the
# aarch64 wheel is built with (tools/build_wheel.sh).
#
# Nothing else is in it: no libyaml, RE2 or ICU, so the wheel has to bring
# its own. libstdc++ is there for NumPy, which the Python suite uses; the
# wheel's tests check that the module maps no copy of it. The packages are only unpacked, not
# installed: no maintainer script runs, and the machine's dpkg database
# does not change. Needs the arm64 architecture that
# `tools/install_system_deps.sh wheel` adds.
#
# Usage: arm64_root.sh DIR
set -euo pipefail
root=$1
[ -f "$root/.complete" ] && exit 0
packages=(
  # The interpreter, its standard library and headers, venv.
  python3.11-minimal libpython3.11-minimal libpython3.11-stdlib libpython3.11-dev
  python3.11-venv
  # What the interpreter and its standard library's extension modules link.
  libc6 libgcc-s1 zlib1g libexpat1 libffi8 libssl3 libbz2-1.0 liblzma5 libcrypt1
  libuuid1 libsqlite3-0 libncursesw6 libtinfo6 libreadline8 libdb5.3 libnsl2 libtirpc3
  libgssapi-krb5-2 libkrb5-3 libk5crypto3 libkrb5support0 libcom-err2 libkeyutils1
  libstdc++6
)
# The same for every architecture: the pip and setuptools that venv installs.
all_packages=(python3-pip-whl python3-setuptools-whl)
rm -rf "$root"
mkdir -p "$root/.debs"
(cd "$root/.debs" && apt-get download -q "${packages[@]/%/:arm64}" "${all_packages[@]}")
for deb in "$root"/.debs/*.deb; do
  dpkg-deb -x "$deb" "$root"
done
# The versions, for the build log.
(cd "$root/.debs" && ls ./*.deb)
rm -rf "$root/.debs"
touch "$root/.complete"

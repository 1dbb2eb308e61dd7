#!/usr/bin/env bash
# Unpacks Debian's source packages of libyaml, RE2 and ICU into DIR, as
# DIR/libyaml, DIR/re2 and DIR/icu, for the wheel's static libraries
# (packaging/deps). Needs the deb-src entry and the tools that
# `tools/install_system_deps.sh wheel` installs.
#
# Debian's RE2 source leaves out the Unicode and Perl class tables that RE2
# generates; they are generated here by RE2's own scripts, from the Unicode
# files of Debian's unicode-data package, as Debian's own build does.
#
# Usage: fetch_wheel_sources.sh DIR PYTHON   (PYTHON: with six, which RE2's scripts import)
set -euo pipefail
mkdir -p "$1"
out=$(cd "$1" && pwd)
python=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
[ -f "$out/.complete" ] && exit 0
rm -rf "${out:?}"/*
mkdir -p "$out/debian"
(cd "$out/debian" && apt-get source -q libyaml re2 icu)
for name in libyaml re2 icu; do
  mv "$out/debian/$name"-*/ "$out/$name"
done
(cd "$out/re2/re2" &&
   "$python" make_unicode_casefold.py > unicode_casefold.cc &&
   "$python" make_unicode_groups.py > unicode_groups.cc &&
   perl make_perl_groups.pl > perl_groups.cc)
# The versions, for the build log: Debian updates stable sources only for fixes.
(cd "$out/debian" && ls ./*.dsc)
touch "$out/.complete"

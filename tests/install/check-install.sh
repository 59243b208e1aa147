#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks that it is a usable
# system: the five programs, the page sound and the menu entries.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
fail=0
for f in bin/harbeck-eng bin/harbeck-ger bin/wendlow-eng bin/wendlow-ger bin/installer; do
  [ -x "$prefix/$f" ] || { echo "missing program: $f"; fail=1; }
done
[ -s "$prefix/share/brambix/pager.wav" ] || { echo "missing: share/brambix/pager.wav"; fail=1; }
for p in harbeck-eng harbeck-ger wendlow-eng wendlow-ger; do
  d="$prefix/share/applications/brambix-$p.desktop"
  if [ ! -f "$d" ]; then echo "missing menu entry: $d"; fail=1; continue; fi
  exe=$(sed -n 's/^Exec=//p' "$d")
  [ -x "$prefix/bin/$exe" ] || { echo "$d starts $exe, which is not installed"; fail=1; }
  if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$d" || fail=1; fi
done
exit $fail

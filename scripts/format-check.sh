#!/usr/bin/env bash
# Checks that every C++ source and header keeps to .clang-format (clang-format
# 14, Debian 12's); names each file that does not and exits non-zero. To
# mend: clang-format -i FILE.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # Tracked files and new ones not ignored, so a file not yet added counts too.
  mapfile -d '' files < <(git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.h')
else
  mapfile -d '' files < <(find . -path './build*' -prune -o \( -name '*.cpp' -o -name '*.h' \) -print0)
fi
existing=()
for f in "${files[@]}"; do [ -f "$f" ] && existing+=("$f"); done
clang-format --dry-run -Werror "${existing[@]}"
echo "Formatting: ${#existing[@]} files as .clang-format says."

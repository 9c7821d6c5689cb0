#!/usr/bin/env bash
# Checks that every C and C++ source of the project follows the committed
# .clang-format. Prints the files that differ and exits 1 when any does.
set -uo pipefail
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-clang-format}
command -v "$format" >/dev/null 2>&1 || { echo "check-format: $format not installed" >&2; exit 1; }
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
else
  mapfile -t files < <(find . -path ./build\* -prune -o \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print)
fi
bad=0
# One process for all files; it names each file and line that differs.
if ! "$format" --style=file --dry-run -Werror "${files[@]}"; then
  echo "check-format: run clang-format -i on the files named above"
  bad=1
fi
[ "$bad" -eq 0 ] && echo "check-format: ${#files[@]} files follow .clang-format"
exit $bad

#!/usr/bin/env bash
# Checks that C++ sources are formatted as .clang-format says.
#
#   scripts/check-format.sh            every tracked .cpp and .h file
#   scripts/check-format.sh FILE...    only these files
#   scripts/check-format.sh --fix ...  formats them in place instead
#
# Prints each file that differs with the lines that would change; exits 1
# when any does (0 when all are formatted, or with --fix).
set -euo pipefail
cd "$(dirname "$0")/.."

fix=0
if [ "${1:-}" = --fix ]; then
  fix=1
  shift
fi
format=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$format" ]; then
  echo "check-format: no clang-format found (scripts/setup.sh installs clang-format-14)"
  exit 1
fi

if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
fi

if [ $fix -eq 1 ]; then
  "$format" -i --style=file "${files[@]}"
  exit 0
fi

status=0
for f in "${files[@]}"; do
  if ! out=$("$format" --style=file "$f" | diff -u --label "$f" --label "$f (formatted)" "$f" -); then
    echo "$out" | head -n 40
    status=1
  fi
done
[ $status -eq 0 ] && echo "check-format: ${#files[@]} files formatted as .clang-format says"
exit $status

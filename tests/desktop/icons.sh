#!/usr/bin/env bash
# The icons in data/ are what tools/makeicon.py draws, at every size the install rules name, so
# that a change to the drawing reaches each of them. Usage: icons.sh <source folder>
set -euo pipefail

source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() {
  local committed=$1
  shift
  python3 "$source/tools/makeicon.py" "$@" "$work/drawn"
  if ! cmp -s "$work/drawn" "$source/$committed"; then
    echo "icons: $committed is not what tools/makeicon.py $* draws" >&2
    failures=$((failures + 1))
  fi
}
check data/tovix-loader.png
for size in 16 48 64 128 256; do
  check "data/icons/tovix-loader-$size.png" --size "$size"
done
python3 "$source/tools/makeicon.py" "$work/drawn.svg"
cmp -s "$work/drawn.svg" "$source/data/icons/tovix-loader.svg" ||
  { echo "icons: data/icons/tovix-loader.svg is not what tools/makeicon.py draws" >&2; failures=$((failures + 1)); }
[ "$failures" -eq 0 ]

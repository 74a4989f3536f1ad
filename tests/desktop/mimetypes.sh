#!/usr/bin/env bash
# Writes the fixture images, asks xdg-mime (through GIO, as a file manager does) for each one's
# type, and checks that the desktop entry claims exactly the Mega Drive type and is that type's
# handler once installed. Images whose extension another type owns (".md" is Markdown) or that
# carry no mark where shared-mime-info looks (a half-split ".mgd") are not offered the launcher.
set -euo pipefail
gallery=$1
desktopfile=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/images" "$work/data/applications" "$work/home"
"$gallery" "$work/images"

export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_DATA_DIRS="$work/data:/usr/share"
export XDG_CURRENT_DESKTOP=GNOME
failures=0
expect() {
  local what=$1 wanted=$2 got=$3
  if [ "$got" != "$wanted" ]; then
    echo "FAIL: $what: expected '$wanted', got '$got'"
    failures=$((failures + 1))
  else
    echo "ok: $what: $got"
  fi
}

while IFS='|' read -r name wanted; do
  expect "type of $name" "$wanted" "$(xdg-mime query filetype "$work/images/$name")"
done <<'TABLE'
Comet Courier.bin|application/x-genesis-rom
Quarry Run.smd|application/x-genesis-rom
Harbour Lights.md|text/markdown
Tile Garden.mgd|application/octet-stream
TABLE

expect "types the entry claims" "application/x-genesis-rom;" \
  "$(sed -n 's/^MimeType=//p' "$desktopfile")"
expect "the entry's Exec takes a file" "tovix-loader %f" "$(sed -n 's/^Exec=//p' "$desktopfile")"
cp "$desktopfile" "$work/data/applications/"
update-desktop-database "$work/data/applications"
expect "handler of application/x-genesis-rom" "$(basename "$desktopfile")" \
  "$(xdg-mime query default application/x-genesis-rom)"
[ "$failures" -eq 0 ]

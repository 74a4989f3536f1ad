#!/usr/bin/env bash
# Starts the real launcher on a virtual X server against a temporary program folder with a
# settings file and two images, checks that its window comes up, presses "Exit" and checks that
# the settings file was written. Usage: smoke.sh <tovix-loader binary> [screenshot.png]
set -euo pipefail

binary=$1
screenshot=${2:-}
name=smoke
# shellcheck source=tests/smoke/xsession.sh
source "$(dirname "$0")/xsession.sh"

program="$work/program folder"
games="$work/my games"
mkdir -p "$program" "$games" "$work/emu"
cp "$binary" "$program/tovix-loader"
makeimage "$games/Racer.bin" "RACER"
makeimage "$games/second game.bin" "SECOND"
printf '[DERIDEV]\r\ntovixdir=%s\r\nwarntovix=0\r\ntovgames=%s\r\nrate=7\r\n' \
  "$work/emu" "$games" >"$program/deridev.ini"

"$program/tovix-loader" >"$work/launcher.log" 2>&1 &
launcher=$!
window=$(waitwindow "Tovix Loader") ||
  fail "no launcher window: $(cat "$work/launcher.log")"
sleep 0.5
if [ -n "$screenshot" ] && command -v import >/dev/null; then
  import -window root "$screenshot" || true
fi

pressexit "$window" || fail "\"Exit\" changed nothing"
ended "the first start"

settings="$program/deridev.ini"
for key in tovixdir warntovix tovgames efrate mute type z80 fz80 nojoy modex rate; do
  grep -q "^$key=" "$settings" || fail "\"Exit\" did not write $key: $(cat "$settings")"
done
grep -q "^rate=7" "$settings" || fail "the rate was not kept: $(cat "$settings")"
grep -q "^tovgames=$games" "$settings" || fail "the games folder was not kept"

# A PATH that names nothing: the message about it comes over the shown window.
"$program/tovix-loader" "$work/missing.bin" >"$work/launcher.log" 2>&1 &
launcher=$!
timeout 20 xdotool search --sync --onlyvisible --name '^RUVAVEZ6$' >/dev/null ||
  fail "no message about the missing PATH: $(cat "$work/launcher.log")"
xdotool search --onlyvisible --name '^Tovix Loader$' >/dev/null ||
  fail "the message about the PATH came without the window behind it"
kill "$launcher"
wait "$launcher" 2>/dev/null || true
launcher=""
echo "smoke: the launcher came up, \"Exit\" wrote its settings, a bad PATH was said over the window"

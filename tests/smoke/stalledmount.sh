#!/usr/bin/env bash
# The real launcher on a games folder behind a FUSE mount (bindfs) whose daemon is stopped, as a
# network share that stops answering: the window keeps answering (the About box opens and closes
# each second for five seconds), the folder is listed again once the daemon goes on (an image
# added meanwhile is started through the list and "Start Tovix"), and "Exit" with the daemon
# stopped again ends the launcher within a second. Usage: stalledmount.sh <tovix-loader binary>
set -euo pipefail

binary=$1
name=stalledmount
if [ "$(id -u)" -ne 0 ]; then
  echo "$name: a FUSE mount needs root (sudo scripts/test)"
  exit 77
fi
command -v bindfs >/dev/null || { echo "$name: bindfs not found (scripts/setup-deps --tests)"; exit 77; }
# shellcheck source=tests/smoke/xsession.sh
source "$(dirname "$0")/xsession.sh"

src="$work/src"
games="$work/games"
emu="$work/emu"
mkdir -p "$src" "$games" "$emu"
# In a session of its own: stopped, it would be a stopped job of the script's process group, and
# should that group be orphaned meanwhile (the shell that started the test run ending first), the
# kernel sends the group SIGHUP, which ends the daemon. setsid makes no new process here (without
# job control a background command leads no group), so $! is the daemon.
setsid bindfs -f "$src" "$games" 2>"$work/bindfs.log" &
daemon=$!
finish() {
  kill -CONT "$daemon" 2>/dev/null || true
  [ -n "$launcher" ] && kill -9 "$launcher" 2>/dev/null || true
  fusermount -u "$games" 2>/dev/null || umount -l "$games" 2>/dev/null || true
  kill "$daemon" 2>/dev/null || true
  wait "$daemon" 2>/dev/null || true
  cleanup
}
trap finish EXIT
for _ in $(seq 100); do
  mountpoint -q "$games" && break
  sleep 0.1
done
mountpoint -q "$games" || fail "bindfs did not mount: $(cat "$work/bindfs.log")"

# A native stand-in for the emulator: it records the image it was given.
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >"%s/started"\n' "$work" >"$emu/tovix.exe"
chmod +x "$emu/tovix.exe"
printf '[DERIDEV]\r\ntovixdir=%s\r\nwarntovix=0\r\ntovgames=%s\r\n' "$emu" "$games" \
  >"$work/deridev.ini"
cp "$binary" "$work/tovix-loader"
# A sanitizer build's leak check stops every thread at the end to scan memory, and a thread in a
# call to the stopped daemon cannot be stopped: the launcher would never end. Its other checks
# stay on.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  "$work/tovix-loader" >"$work/launcher.log" 2>&1 &
launcher=$!
window=$(waitwindow "Tovix Loader") || fail "no launcher window: $(cat "$work/launcher.log")"
sleep 1

# Clicks the point (x, y) given in twips of window $1, whose size is $2 x $3 twips.
clickat() {
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove --window "$1" $((WIDTH * $4 / $2)) $((HEIGHT * $5 / $3)) click 1
}

# Within a second of the daemon's stop the window's checks of the folder are waiting on it.
kill -STOP "$daemon"
printf 'x' >"$src/0new.bin"
sleep 1
for round in 1 2 3 4 5; do
  start=$(date +%s%N)
  clickat "$window" 8655 6030 $((180 + 435 / 2)) $((5580 + 315 / 2))
  about=""
  for _ in $(seq 10); do
    about=$(windows About | head -n 1)
    [ -n "$about" ] && break
    sleep 0.1
  done
  [ -n "$about" ] || fail "round $round: the window did not answer a click while the folder waited"
  clickat "$about" 3645 3990 $((360 + 2955 / 2)) $((3600 + 375 / 2))
  for _ in $(seq 10); do
    [ -z "$(windows About)" ] && break
    sleep 0.1
  done
  [ -z "$(windows About)" ] || fail "round $round: the About box did not close"
  rest=$((1000 - ($(date +%s%N) - start) / 1000000))
  [ "$rest" -gt 0 ] && sleep "0.$(printf '%03d' "$rest")"
done
[ -e "$work/started" ] && fail "a start came from nowhere"

# Listed again once the daemon goes on: the new image is the list's first row.
kill -CONT "$daemon"
sleep 3
clickat "$window" 8655 6030 720 390
clickat "$window" 8655 6030 $((2820 + 180 + 1275 / 2)) $((4800 + 555 / 2))
for _ in $(seq 50); do
  [ -s "$work/started" ] && break
  [ -n "$(windows RUVAVEZ6)" ] && fail "the new image was not listed once the folder answered"
  sleep 0.1
done
[ -s "$work/started" ] || fail "the new image was not started: $(cat "$work/launcher.log")"
grep -qx "$games/0new.bin" "$work/started" || fail "another image was started: $(cat "$work/started")"

# "Exit" with the folder waiting again: the settings are saved and the launcher ends at once.
kill -STOP "$daemon"
sleep 1
start=$(date +%s%N)
pressexit "$window" || fail "\"Exit\" changed nothing: $(cat "$work/launcher.log")"
took=$((($(date +%s%N) - start) / 1000000))
ended "\"Exit\" while the folder waited"
[ "$took" -lt 1000 ] || fail "\"Exit\" took $took ms while the folder waited"
grep -q "^tovgames=$games" "$work/deridev.ini" || fail "the settings were not saved"
echo "$name: answered while the folder waited; \"Exit\" took $took ms"

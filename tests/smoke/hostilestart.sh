#!/usr/bin/env bash
# Starts the real launcher on a virtual X server where its surroundings fail it: no HOME,
# XDG_RUNTIME_DIR or XDG_CACHE_HOME, TMPDIR naming nothing, and (unless the build is sanitized,
# whose shadow memory needs more address space than any such limit leaves) an address-space
# limit under which a settings file of 200 MB cannot be read, and one of 300 MB is too large to
# be. Each time the window opens, or the message box says why the settings could not be read,
# and the launcher ends on "Exit" with status 0: never an abort.
# Usage: hostilestart.sh <tovix-loader binary> <sanitized: ON or OFF>
set -euo pipefail

binary=$1
sanitized=$2
name=hostilestart
# shellcheck source=tests/smoke/xsession.sh
source "$(dirname "$0")/xsession.sh"

program="$work/program"
mkdir -p "$program" "$work/games"
cp "$binary" "$program/tovix-loader"
settings="$program/deridev.ini"

# Starts the launcher in the bare environment, with `ulimit -v $1` when $1 is not empty. The
# sanitizers' own settings pass (their leak suppressions among them). glibc gives threads that
# meet in malloc arenas of their own, each reserving 64 MiB (128 MiB while it is aligned), as
# many more as the machine's load makes them meet: one arena keeps the address space the same
# from start to start, so that a limit taken from one start holds for the next.
start() {
  local limit=$1
  local keep=()
  local variable
  for variable in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS; do
    [ -n "${!variable:-}" ] && keep+=("$variable=${!variable}")
  done
  (
    [ -n "$limit" ] && ulimit -v "$limit"
    exec env -i DISPLAY="$DISPLAY" PATH=/usr/bin:/bin TMPDIR="$work/nothing here" MALLOC_ARENA_MAX=1 \
      "${keep[@]}" \
      "$program/tovix-loader"
  ) >"$work/launcher.log" 2>&1 &
  launcher=$!
}

# A settings file it can read: the window, and "Exit" writes the settings. Three starts: the
# most address space any of them took with its window up, in KiB, sets the limit below.
needed=0
for run in 1 2 3; do
  printf '[DERIDEV]\r\nwarntovix=0\r\ntovgames=%s\r\nrate=%s\r\n' "$work/games" "$run" >"$settings"
  start ""
  window=$(waitwindow "Tovix Loader") ||
    fail "bare environment: no window: $(cat "$work/launcher.log")"
  sleep 0.3
  peak=$(awk '/^VmPeak:/ { print $2 }' "/proc/$launcher/status")
  [ "$peak" -gt "$needed" ] && needed=$peak
  pressexit "$window" || fail "\"Exit\" changed nothing"
  ended "bare environment"
  grep -q "^rate=$run" "$settings" || fail "bare environment: the settings were not written"
done
echo "hostilestart: bare environment: the window came up and \"Exit\" wrote the settings" \
  "(three starts, address space $((needed / 1024)) MiB at most)"

if [ "$sanitized" = "ON" ]; then
  echo "hostilestart: sanitized build: the address-space limit is left out (its shadow memory)"
  exit 0
fi

# Room for the launcher at its largest, and 100 MiB more: a 200 MB buffer does not fit.
limit=$((needed + 100 * 1024))

# 200 MB: within the size a settings file may have, beyond the memory: the window opens on the
# defaults, and "Exit" says the file could not be read and leaves it.
truncate -s 200M "$settings"
start "$limit"
window=$(waitwindow "Tovix Loader") || fail "200 MB: no window: $(cat "$work/launcher.log")"
pressexit "$window" || fail "\"Exit\" changed nothing"
dismissmessage 100 || fail "200 MB: no message at \"Exit\": $(cat "$work/launcher.log")"
ended "200 MB"
[ "$(stat -c %s "$settings")" -eq $((200 * 1024 * 1024)) ] || fail "200 MB: the file was replaced"
echo "hostilestart: 200 MB under the limit: the window came up, \"Exit\" said why and kept the file"

# 300 MB: more than a settings file may have: said at the start, then the window.
truncate -s 300M "$settings"
start "$limit"
dismissmessage 200 || fail "300 MB: no message at the start: $(cat "$work/launcher.log")"
window=$(waitwindow "Tovix Loader") || fail "300 MB: no window: $(cat "$work/launcher.log")"
pressexit "$window" || fail "\"Exit\" changed nothing"
ended "300 MB"
[ "$(stat -c %s "$settings")" -eq $((300 * 1024 * 1024)) ] || fail "300 MB: the file was replaced"
echo "hostilestart: 300 MB under the limit: said at the start, the window came up"

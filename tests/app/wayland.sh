#!/usr/bin/env bash
# The real launcher against a real Wayland compositor (weston, headless) and a virtual X server
# (Xvfb): each row gives WAYLAND_DISPLAY, DISPLAY, XDG_SESSION_TYPE and QT_QPA_PLATFORM and says
# where the window must open ("wayland", "x11") or the one line the launcher must end with,
# status 1. Usage: wayland.sh <tovix-loader binary>
set -euo pipefail

binary=$1
work=$(mktemp -d)
chmod 700 "$work"
weston=""
xvfb=""
launcher=""
cleanup() {
  [ -n "$launcher" ] && kill "$launcher" 2>/dev/null || true
  [ -n "$weston" ] && kill "$weston" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "wayland: $*" >&2
  exit 1
}

command -v weston >/dev/null || fail "no weston (scripts/setup-deps --tests installs it)"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# The kiosk shell starts no helper clients of its own.
weston --backend=headless-backend.so --shell=kiosk-shell.so --socket=tovtest-wayland \
  --idle-time=0 --log="$work/weston.log" &
weston=$!
# -noreset: the server would reset, refusing connections, each time its last client (an xdotool
# call among them) leaves.
exec 3<> <(:)
Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
read -r -t 20 display <&3 || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
for _ in $(seq 100); do
  [ -S "$XDG_RUNTIME_DIR/tovtest-wayland" ] && break
  sleep 0.1
done
[ -S "$XDG_RUNTIME_DIR/tovtest-wayland" ] || fail "weston did not start: $(cat "$work/weston.log")"
live_wayland=tovtest-wayland
live_x=":$display"

# A settings file beside a copy of the program, so that no warning dialog comes first.
mkdir -p "$work/program" "$work/emu"
cp "$binary" "$work/program/tovix-loader"
printf '[DERIDEV]\r\ntovixdir=%s\r\nwarntovix=0\r\n' "$work/emu" >"$work/program/deridev.ini"

# Starts the launcher with the row's environment ("-" leaves a variable unset) and prints where
# its window opened, or its status and standard error when it ended first.
opens() {
  local -a environment=(env -u WAYLAND_DISPLAY -u DISPLAY -u XDG_SESSION_TYPE -u QT_QPA_PLATFORM)
  local name value
  for name in WAYLAND_DISPLAY DISPLAY XDG_SESSION_TYPE QT_QPA_PLATFORM; do
    value=$1
    shift
    [ "$value" != - ] && environment+=("$name=$value")
  done
  # libwayland logs each request of a Wayland client: the window's title is one.
  "${environment[@]}" WAYLAND_DEBUG=client "$work/program/tovix-loader" >"$work/out" 2>"$work/err" &
  launcher=$!
  local where=""
  for _ in $(seq 200); do
    if ! kill -0 "$launcher" 2>/dev/null; then
      local status=0
      wait "$launcher" || status=$?
      launcher=""
      echo "status $status: $(grep -v '^\[' "$work/err" || true)"
      return
    fi
    if grep -q 'xdg_toplevel@[0-9]*\.set_title("Tovix Loader")' "$work/err"; then
      where=wayland
    elif DISPLAY=$live_x xdotool search --onlyvisible --pid "$launcher" >/dev/null 2>&1; then
      where=x11
    fi
    [ -n "$where" ] && break
    sleep 0.1
  done
  kill "$launcher"
  wait "$launcher" 2>/dev/null || true
  launcher=""
  echo "${where:-no window}"
}

failures=0
# name | WAYLAND_DISPLAY | DISPLAY | XDG_SESSION_TYPE | QT_QPA_PLATFORM | where, or the line
while IFS='|' read -r name wayland x session platform expected; do
  [ -z "$name" ] && continue
  wayland=${wayland//LIVE/$live_wayland}
  x=${x//LIVE/$live_x}
  expected=${expected//LIVE/$live_x}
  got=$(opens "$wayland" "$x" "$session" "$platform")
  if [ "$got" != "$expected" ]; then
    echo "wayland: $name: expected '$expected', got '$got'" >&2
    failures=$((failures + 1))
  fi
done <<'ROWS'
native Wayland|LIVE|-|-|-|wayland
native Wayland in a Wayland session|LIVE|-|wayland|-|wayland
both, Wayland first|LIVE|LIVE|-|-|wayland
both, X11 named|LIVE|LIVE|-|xcb|x11
missing socket|gone|-|wayland|-|status 1: tovix-loader: cannot open a display: Wayland socket "gone" refused the connection; DISPLAY is not set
missing socket, X11 there|gone|LIVE|-|-|x11
no X server|-|:987|-|-|status 1: tovix-loader: cannot open a display: X display ":987" refused the connection
Wayland session without WAYLAND_DISPLAY|-|LIVE|wayland|-|x11
neither|-|-|-|-|status 1: tovix-loader: cannot open a display: neither WAYLAND_DISPLAY nor DISPLAY is set
Wayland named, missing socket|gone|LIVE|-|wayland|status 1: tovix-loader: cannot open a display: Wayland socket "gone" refused the connection
ROWS
[ "$failures" -eq 0 ] || exit 1
echo "wayland: every row opened where it should"

# shellcheck shell=bash
# What the smoke scripts (and the package's installed-program test) share: a private virtual X
# server, the launcher started on it, the waits and clicks a user's hand makes, and a cartridge
# image to make. Sourced after the script sets `name` (the prefix of its messages); leaves `work`
# (a temporary folder removed at exit) and DISPLAY set.

work=$(mktemp -d)
xvfb=""
launcher=""
cleanup() {
  [ -n "$launcher" ] && kill "$launcher" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "$name: $*" >&2
  [ -s "$work/xvfb.log" ] && echo "$name: the X server said: $(cat "$work/xvfb.log")" >&2
  exit 1
}

# -displayfd picks a free display and tells its number once the server is ready. -noreset: an X
# server resets itself whenever its last client leaves, refusing connections meanwhile, and each
# xdotool call is a client that comes and goes; a launcher starting then would be refused.
exec 3<> <(:)
Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -dpi 96 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
read -r -t 20 display <&3 || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$display"
unset QT_QPA_PLATFORM

# A plain image: 0x100 bytes of vectors, then a header of exact field widths.
makeimage() {
  local path=$1 title=$2
  {
    head -c 256 /dev/zero
    printf '%-16s%-16s%-48s%-48s' "SEGA MEGA DRIVE" "(C)TEST 2026.DEC" "$title" "$title"
    printf '%-14s\x00\x00%-16s' "GM 00000000-00" "J"
    printf '\x00\x00\x00\x00\x00\x07\xff\xff\x00\xff\x00\x00\x00\xff\xff\xff'
    printf 'RA\xf8\x20\x00\x20\x00\x01\x00\x20\x3f\xff%-12s%-40s%-16s' "" "" "JUE"
    head -c 1024 /dev/zero
  } >"$path"
}

# The visible windows titled $1, one id a line.
windows() {
  xdotool search --onlyvisible --name "^$1\$" 2>/dev/null || true
}

# Waits up to 20 s for a visible window titled $1 and prints its id; fails when the launcher
# ends first.
waitwindow() {
  for _ in $(seq 200); do
    local found
    found=$(windows "$1" | head -n 1)
    [ -n "$found" ] && echo "$found" && return 0
    kill -0 "$launcher" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Input goes through XTEST alone, as a hand's would: the server makes each press and its release
# together, whatever becomes of the window in between. A synthetic event sent to a window
# (`xdotool key --window`) that closes on the press leaves the key held in the server when its
# release finds no window, and autorepeat then presses it into every later window. Each xdotool
# call stands alone, so that no window stack of an earlier command redirects a click or a key.

# Clicks button 1 at $2, $3 pixels within window $1; false when the window is gone.
clickpixels() {
  xdotool mousemove --window "$1" "$2" "$3" 2>/dev/null && xdotool click 1 2>/dev/null
}

# Presses key $2 in window $1, given the input focus first (no window manager gives it here);
# false when the window is gone.
presskey() {
  timeout 5 xdotool windowfocus --sync "$1" 2>/dev/null && xdotool key "$2" 2>/dev/null
}

# Presses "Exit" (7200, 5580 twips, 1335 x 315, in the window's 8655 x 6030 twips: its centre is
# found in the window's size in pixels, whatever the screen's resolution makes of a twip) until
# the launcher ends or shows a message box. A loaded machine can take a click before the window
# handles input, so a click that changes nothing within two seconds is made again, five times
# at most; a second click reaches only a window that is still there and shows no box.
pressexit() {
  for _ in $(seq 5); do
    eval "$(xdotool getwindowgeometry --shell "$1" 2>/dev/null)" || return 0
    clickpixels "$1" $((WIDTH * (7200 + 1335 / 2) / 8655)) \
      $((HEIGHT * (5580 + 315 / 2) / 6030)) || true
    for _ in $(seq 20); do
      kill -0 "$launcher" 2>/dev/null || return 0
      [ -n "$(windows RUVAVEZ6)" ] && return 0
      sleep 0.1
    done
  done
  return 1
}

# Dismisses the message box the launcher shows, if it shows one within $1 tenths of a second,
# with Return on its default button; true when it did. A press that a loaded machine's box has
# not taken within two seconds is made again, five times at most, while the box is there.
dismissmessage() {
  local box=""
  for _ in $(seq "$1"); do
    box=$(windows RUVAVEZ6 | head -n 1)
    [ -n "$box" ] && break
    kill -0 "$launcher" 2>/dev/null || return 1
    sleep 0.1
  done
  [ -n "$box" ] || return 1
  for _ in $(seq 5); do
    presskey "$box" Return || true
    for _ in $(seq 20); do
      [ -z "$(windows RUVAVEZ6)" ] && return 0
      kill -0 "$launcher" 2>/dev/null || return 0
      sleep 0.1
    done
    box=$(windows RUVAVEZ6 | head -n 1)
    [ -n "$box" ] || return 0
  done
  return 1
}

# Waits up to 10 s for the launcher to end, and fails (naming $1) unless it ended with status 0
# and without an abort.
ended() {
  local status=0
  for _ in $(seq 100); do
    kill -0 "$launcher" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$launcher" 2>/dev/null && fail "$1: the launcher did not end on \"Exit\""
  wait "$launcher" || status=$?
  launcher=""
  [ "$status" -eq 0 ] || fail "$1: the launcher ended with status $status: $(cat "$work/launcher.log")"
  if grep -q "terminate called\|Aborted" "$work/launcher.log"; then
    fail "$1: $(cat "$work/launcher.log")"
  fi
}

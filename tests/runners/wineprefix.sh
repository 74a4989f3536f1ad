#!/usr/bin/env bash
# The private Wine prefix of one test run. "setup PREFIX" makes it anew (wineboot -i) and leaves
# its wineserver running for the tests, "cleanup PREFIX" stops that server and removes it.
# Without Wine, setup only says so: the tests that need the prefix then say why they cannot run.
set -euo pipefail
action=$1
prefix=$2
export WINEPREFIX=$prefix WINEDEBUG=-all LC_ALL=C.UTF-8
# No Mono or Gecko: a prefix made without them never asks to download them.
export WINEDLLOVERRIDES="mscoree=d;mshtml=d"

# What Wine's processes wait on when $1 did not end in time (exit status $2), then fails.
stuck() {
  echo "wineprefix: $1 ended with status $2; Wine's processes:" >&2
  for dir in /proc/[0-9]*; do
    name=$(cat "$dir/comm" 2>/dev/null) || continue
    commandline=$(tr '\0' ' ' <"$dir/cmdline" 2>/dev/null) || continue
    case "$name $commandline" in
      *wine* | *.exe*)
        echo "  ${dir#/proc/} $(cut -d' ' -f3 "$dir/stat" 2>/dev/null) in $(cat "$dir/wchan" 2>/dev/null): $commandline" >&2
        ;;
    esac
  done
  exit 1
}

case $action in
  setup)
    if ! command -v wine >/dev/null; then
      echo "wine not found: the Wine tests cannot run (scripts/setup-deps installs wine, wine64)"
      exit 0
    fi
    [ -e "$prefix" ] && { wineserver -k 2>/dev/null || true; rm -rf "$prefix"; }
    # Wine finds a prefix's wineserver by the folder's device and inode: a server still lingering
    # for a prefix removed a moment before answers a new folder that got its inode, and the new
    # prefix is then made against the old one's files ("could not load kernel32.dll"). The
    # folder is made first, and whatever server answers for it stopped.
    mkdir -p "$prefix"
    wineserver -k 2>/dev/null || true
    # Within the test's own time limit (180 s for all three), so that a Wine that hangs is seen
    # where it waits.
    timeout 90 wine wineboot -i || stuck "wineboot -i" $?
    # wineboot returns before the prefix's first settings are written out.
    timeout 30 wineserver -w || stuck "wineserver -w" $?
    # One server for the whole run, which the tests' starts join. Debian's wineserver ends the
    # moment its last program does (-p0); a start with none running starts a server anew, which
    # boots the prefix (wineboot, services, the desktop and six more), and the program waits for
    # that boot, up to two minutes, before it runs. The server and the boot are the setup's own,
    # their standard streams let go, or ctest would wait on them; the server ends at the cleanup,
    # or five minutes after its last program when the cleanup never comes.
    wineserver -p300 </dev/null >/dev/null 2>&1
    timeout 45 wine wineboot </dev/null >/dev/null 2>&1 || stuck "wineboot" $?
    ls -l "$prefix/dosdevices"
    ;;
  cleanup)
    if command -v wineserver >/dev/null && [ -d "$prefix" ]; then
      wineserver -k 2>/dev/null || true
    fi
    rm -rf "$prefix"
    ;;
  *)
    echo "usage: wineprefix.sh setup|cleanup PREFIX" >&2
    exit 2
    ;;
esac

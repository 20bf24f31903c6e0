#!/usr/bin/env bash
# Runs a command on a private X server with a tray host (trayer), and stops both
# afterwards, also when the command fails.
set -euo pipefail

dir=$(mktemp -d /tmp/softphone-x.XXXXXX)
xvfb=""
tray=""
cleanup() {
    [ -n "$tray" ] && kill "$tray" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT

# A free display number.
for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
done
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >"$dir/xvfb.log" 2>&1 &
xvfb=$!
export DISPLAY="$display"
for _ in $(seq 1 100); do
    [ -e "/tmp/.X11-unix/X${display#:}" ] && break
    sleep 0.05
done
trayer --edge top --align right --widthtype pixel --width 200 --height 32 >"$dir/trayer.log" 2>&1 &
tray=$!
sleep 0.5
unset QT_QPA_PLATFORM
export QT_QPA_PLATFORM=xcb
"$@"

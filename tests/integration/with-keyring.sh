#!/usr/bin/env bash
# Runs a command inside its own D-Bus session with an unlocked GNOME keyring as
# the Secret Service, so that secrets are kept encrypted as on a desktop.
set -euo pipefail
home=$(mktemp -d /tmp/softphone-keyring.XXXXXX)
trap 'rm -rf "$home"' EXIT
# No display: a prompt of the keyring (to unlock it) can never come up on the
# screen of whoever runs the tests; it fails as a dismissed one does.
unset DISPLAY WAYLAND_DISPLAY
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
exec dbus-run-session -- bash -c '
    printf "keyring-password" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    exec "$@"' keyring "$@"

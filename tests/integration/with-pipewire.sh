#!/usr/bin/env bash
# Runs a command beside a private PipeWire (pipewire, wireplumber and
# pipewire-pulse, the service PulseAudio's clients reach) with a null sink and
# a null source, in a runtime folder of its own and a D-Bus session of its own
# (WirePlumber needs one), and stops them afterwards. As with-pulse.sh: the
# command finds it through PULSE_SERVER, ALSA's default device and mixer through
# the pulse plugin, and $SOFTPHONE_SOUND_SERVER_CTL stop|start restarts it.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${SOFTPHONE_IN_DBUS_SESSION:-}" ]; then
    export SOFTPHONE_IN_DBUS_SESSION=1
    exec dbus-run-session -- "$0" "$@"
fi

dir=$(mktemp -d /tmp/softphone-pipewire.XXXXXX)
chmod 700 "$dir"
cleanup() {
    "$here/sound-server.sh" stop || true
    rm -rf "$dir"
}
trap cleanup EXIT

export XDG_RUNTIME_DIR="$dir" HOME="$dir" XDG_CONFIG_HOME="$dir/config" XDG_STATE_HOME="$dir/state"
export PULSE_SERVER="unix:$dir/pulse/native"
export SOFTPHONE_SOUND_SERVER=pipewire SOFTPHONE_SOUND_DIR="$dir" SOFTPHONE_SOUND_SERVER_CTL="$here/sound-server.sh"
"$here/sound-server.sh" start

"$@"

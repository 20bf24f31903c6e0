#!/usr/bin/env bash
# Runs a command beside a private PulseAudio daemon with a null sink and a null
# source, in a temporary folder, and stops the daemon afterwards (also when the
# command fails). ALSA's default device and mixer reach it through the pulse
# plugin; the command finds it through PULSE_SERVER, and may stop and start it
# again with $SOFTPHONE_SOUND_SERVER_CTL stop|start (sound-server.sh).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d /tmp/softphone-pulse.XXXXXX)
cleanup() {
    "$here/sound-server.sh" stop || true
    rm -rf "$dir"
}
trap cleanup EXIT

export XDG_RUNTIME_DIR="$dir" PULSE_RUNTIME_PATH="$dir" PULSE_STATE_PATH="$dir" HOME="$dir"
export PULSE_SERVER="unix:$dir/native"
export SOFTPHONE_SOUND_SERVER=pulse SOFTPHONE_SOUND_DIR="$dir" SOFTPHONE_SOUND_SERVER_CTL="$here/sound-server.sh"
"$here/sound-server.sh" start

"$@"

#!/usr/bin/env bash
# Runs a command beside a private PulseAudio daemon with a null sink and a null
# source, in a temporary folder, and stops the daemon afterwards (also when the
# command fails). ALSA's default device and mixer reach it through the pulse
# plugin; the command finds it through PULSE_SERVER.
set -euo pipefail

dir=$(mktemp -d /tmp/softphone-pulse.XXXXXX)
pid=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT

export XDG_RUNTIME_DIR="$dir" PULSE_RUNTIME_PATH="$dir" PULSE_STATE_PATH="$dir" HOME="$dir"
export PULSE_SERVER="unix:$dir/native"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --system=no \
    --disable-shm=yes --log-target=file:"$dir/pulse.log" \
    -L "module-native-protocol-unix socket=$dir/native auth-anonymous=1" \
    -L "module-null-sink sink_name=softphone_sink" \
    -L "module-null-source source_name=softphone_source" &
pid=$!

for _ in $(seq 1 100); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
done
pactl info >/dev/null 2>&1 || { echo "PulseAudio did not start:"; cat "$dir/pulse.log"; exit 1; }
pactl set-default-sink softphone_sink
pactl set-default-source softphone_source

"$@"

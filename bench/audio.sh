#!/usr/bin/env bash
# What a person hears, the phone beside baresip: round trip through an echoing
# far end, and one-way quality of speech at 0, 3 and 10 % RTP loss. Everything
# runs in a network namespace of its own (loopback only), so the loss rules
# (nftables) never touch the machine's firewall; root only. Appends its medians
# to bench/results/audio.csv. baresip runs with its plc module (spandsp's G.711
# concealment), AUDIO_BARESIP_NO_PLC=1 without it (an extra, labelled so).
#   bench/audio.sh                BENCH_RUNS=3
# AUDIO_KEEP=DIR keeps the speaker recordings (8 kHz, 16-bit mono raw).
# AUDIO_OUTPUT=headset: the speaker is a headset (the phone's echo canceller off).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" != "--in-namespace" ]; then
    [ "$(id -u)" = 0 ] || { echo "audio bench: needs root (a network namespace and nftables rules in it)"; exit 2; }
    # The test lists bring kamailio, baresip, PulseAudio and nftables; the bench's
    # own: the spoken reference (espeak-ng) and its conversion to 8 kHz (sox).
    make deps test-deps >/dev/null
    missing=$(for p in espeak-ng sox; do
        dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q 'ok installed' || echo "$p"
    done)
    if [ -n "$missing" ]; then
        apt-get update >/dev/null
        DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing >/dev/null
    fi
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build --target softphone_audio_bench netlab-phone -j "$(nproc)" >/dev/null
    [ -f /usr/lib/baresip/modules/plc.so ] || { echo "audio bench: baresip's plc module is missing"; exit 2; }
    unshare -n true 2>/dev/null || { echo "audio bench: cannot make a network namespace (unshare -n); stopping"; exit 2; }
    # The benchmark refuses to set rules in this namespace (the machine's).
    AUDIO_OUTER_NETNS=$(readlink /proc/self/ns/net)
    export AUDIO_OUTER_NETNS
    exec unshare -n "$0" --in-namespace
fi

# From here on: inside the namespace, which goes with this script.
[ "$(readlink /proc/self/ns/net)" != "${AUDIO_OUTER_NETNS:-}" ] || { echo "audio bench: not in a namespace of its own"; exit 2; }
ip link set lo up
# A default route, over the loopback itself: without one the phone takes the
# machine as offline and does not register.
ip route add default dev lo src 127.0.0.1
nft list tables >/dev/null || { echo "audio bench: nftables does not work in the namespace; stopping"; exit 2; }

dir=$(mktemp -d /tmp/softphone-audio.XXXXXX)
pid=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
    [ -z "${AUDIO_KEEP:-}" ] || cp "$dir/pulse.log" "$AUDIO_KEEP/" 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT

# The spoken reference: about 20 s of speech after 1 s of silence, 8 kHz mono.
espeak-ng -v en-us -s 150 -w "$dir/speech-raw.wav" \
    "The quick brown fox jumps over the lazy dog. A telephone call carries the voice from one place to another. \
Please call me back at five thirty, or leave a message after the tone. \
She sells sea shells by the sea shore, and the shells she sells are surely sea shells. \
Numbers: one, two, three, four, five, six, seven, eight, nine, ten."
sox "$dir/speech-raw.wav" -r 8000 -c 1 -b 16 "$dir/speech.wav" pad 1 1 norm -3
[ -z "${AUDIO_KEEP:-}" ] || cp "$dir/speech.wav" "$AUDIO_KEEP/"

# AUDIO_OUTPUT=headset: the speaker sink says it is a headset, as a USB or
# Bluetooth headset's does, and the phone leaves its echo canceller out (baresip
# runs none either way); otherwise it says nothing, and the phone cancels echo.
case "${AUDIO_OUTPUT:-speakers}" in
    headset) spk_properties="sink_properties=device.form_factor=headset" ;;
    speakers) spk_properties="" ;;
    *) echo "audio bench: AUDIO_OUTPUT is headset or speakers"; exit 2 ;;
esac
export XDG_RUNTIME_DIR="$dir" PULSE_RUNTIME_PATH="$dir" PULSE_STATE_PATH="$dir" HOME="$dir"
export PULSE_SERVER="unix:$dir/native"
# "bench": a stereo null sink; left is fed by bench_ref and read as bench_mic
# (the client's microphone), right is bench_spk (the client's speaker).
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --system=no \
    --disable-shm=yes --log-target=file:"$dir/pulse.log" --log-level=debug --log-time=1 \
    -L "module-native-protocol-unix socket=$dir/native auth-anonymous=1" \
    -L "module-null-sink sink_name=bench rate=48000 channels=2 channel_map=front-left,front-right norewinds=1" \
    -L "module-remap-sink sink_name=bench_ref master=bench channels=1 channel_map=mono master_channel_map=front-left remix=no" \
    -L "module-remap-sink sink_name=bench_spk master=bench channels=1 channel_map=mono master_channel_map=front-right remix=no $spk_properties" \
    -L "module-remap-source source_name=bench_mic master=bench.monitor channels=1 channel_map=mono master_channel_map=front-left remix=no" \
    -L "module-null-sink sink_name=bench_other" &
pid=$!
for _ in $(seq 1 100); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
done
pactl info >/dev/null 2>&1 || { echo "PulseAudio did not start:"; cat "$dir/pulse.log"; exit 1; }
# Silence fed all along from inside the server (a null source looped in at
# 10 ms) keeps the null sink from rendering far ahead: with that and no
# rewinds, the monitor's recording is one timeline. Inside the server it runs
# on the server's own thread, so it does not starve on a busy machine.
pactl set-default-sink bench_spk
pactl set-default-source bench_mic
pactl load-module module-null-source source_name=bench_silence >/dev/null
pactl load-module module-loopback source=bench_silence sink=bench latency_msec=10 \
    source_dont_move=true sink_dont_move=true >/dev/null

mkdir -p bench/results
# The headset's lines in a file of their own: audio.csv's are on speakers.
if [ "${AUDIO_OUTPUT:-speakers}" = headset ]; then
    export BENCH_CSV="${BENCH_CSV:-$PWD/bench/results/audio-headset.csv}"
else
    export BENCH_CSV="${BENCH_CSV:-$PWD/bench/results/audio.csv}"
fi
BENCH_COMMIT=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
export BENCH_COMMIT
export AUDIO_PHONE="$PWD/build/lab/net/netlab-phone" AUDIO_SPEECH="$dir/speech.wav" AUDIO_PULSE_LOG="$dir/pulse.log"
export AUDIO_ENGINE_LOG="${AUDIO_ENGINE_LOG:-$dir/engine.log}"
build/bench/softphone_audio_bench

#!/usr/bin/env bash
# The tests' private sound server, started and stopped in the runtime folder of
# the fixture that set it up (with-pulse.sh, with-pipewire.sh), also in the
# middle of a test that restarts it:
#   sound-server.sh start|stop|freeze|thaw
# (freeze: the server's processes stopped where they are, a server too busy to
# answer; thaw: they go on).
# SOFTPHONE_SOUND_SERVER says which (pulse, pipewire); SOFTPHONE_SOUND_DIR is
# the folder. Either way the server has a null sink "softphone_sink" and a null
# source "softphone_source", both the default, and answers at PULSE_SERVER.
set -euo pipefail

dir=${SOFTPHONE_SOUND_DIR:?}
kind=${SOFTPHONE_SOUND_SERVER:-pulse}
pids="$dir/server.pids"

answers() { pactl info >/dev/null 2>&1; }

start() {
    answers && return 0  # already there: left as it is
    : >"$pids"
    if [ "$kind" = pipewire ]; then
        # Debian's pipewire, its service for PulseAudio clients and the session
        # manager that links streams to the default devices; never pipewire-alsa.
        pipewire >>"$dir/pipewire.log" 2>&1 &
        echo $! >>"$pids"
        for _ in $(seq 1 50); do [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] && break; sleep 0.1; done
        wireplumber >>"$dir/wireplumber.log" 2>&1 &
        echo $! >>"$pids"
        pipewire-pulse >>"$dir/pipewire-pulse.log" 2>&1 &
        echo $! >>"$pids"
    else
        pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --system=no \
            --disable-shm=yes --log-target=file:"$dir/pulse.log" \
            -L "module-native-protocol-unix socket=$dir/native auth-anonymous=1" \
            -L "module-null-sink sink_name=softphone_sink" \
            -L "module-null-source source_name=softphone_source" >/dev/null 2>&1 &
        echo $! >>"$pids"
    fi
    for _ in $(seq 1 100); do answers && break; sleep 0.1; done
    answers || { echo "the $kind sound server did not start:"; cat "$dir"/*.log; exit 1; }
    if [ "$kind" = pipewire ]; then
        pactl load-module module-null-sink sink_name=softphone_sink >/dev/null
        pactl load-module module-null-sink sink_name=softphone_source media.class=Audio/Source/Virtual >/dev/null
    fi
    # The session manager may take a moment to know the devices.
    for _ in $(seq 1 50); do
        pactl set-default-sink softphone_sink 2>/dev/null && pactl set-default-source softphone_source 2>/dev/null \
            && [ "$(pactl get-default-sink)" = softphone_sink ] && [ "$(pactl get-default-source)" = softphone_source ] \
            && return 0
        sleep 0.1
    done
    echo "the $kind sound server has no default devices"
    exit 1
}

stop() {
    [ -f "$pids" ] || return 0
    local p
    for p in $(tac "$pids"); do kill "$p" 2>/dev/null || true; done
    for p in $(cat "$pids"); do
        for _ in $(seq 1 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$p" 2>/dev/null || true
    done
    rm -f "$pids"
}

signal() {
    [ -f "$pids" ] || return 0  # stopped: nothing to freeze or thaw
    local p
    for p in $(cat "$pids"); do kill "-$1" "$p"; done
}

case "${1:-}" in
start) start ;;
stop) stop ;;
freeze) signal STOP ;;
thaw) signal CONT ;;
*) echo "usage: $0 start|stop|freeze|thaw" >&2; exit 2 ;;
esac

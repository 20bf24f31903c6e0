#!/usr/bin/env bash
# Builds the benchmark and runs it against a private PulseAudio, kamailio and
# baresip on 127.0.0.1. BENCH_ITERATE_MS sets the engine's timer (default 20).
set -euo pipefail
cd "$(dirname "$0")/.."
make build >/dev/null
cmake --build build --target softphone_bench -j "$(nproc)" >/dev/null
QT_QPA_PLATFORM=offscreen tests/integration/with-pulse.sh build/bench/softphone_bench 2>/dev/null | grep -E '^(\||engine)'

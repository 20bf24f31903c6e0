#!/usr/bin/env bash
# Builds the benchmark and runs it against a private PulseAudio, kamailio and
# baresip on 127.0.0.1; appends its medians to bench/results/bench.csv.
#   bench/run.sh             the side-by-side table (BENCH_RUNS=3, BENCH_IDLE_S=60)
#   bench/run.sh --soak N    N calls through the lab in one phone
set -euo pipefail
cd "$(dirname "$0")/.."
make deps test-deps >/dev/null
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target softphone_bench -j "$(nproc)" >/dev/null
mkdir -p bench/results
export BENCH_CSV="$PWD/bench/results/bench.csv"
BENCH_COMMIT=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
export BENCH_COMMIT
QT_QPA_PLATFORM=offscreen tests/integration/with-pulse.sh build/bench/softphone_bench "$@"

#!/usr/bin/env bash
# One fuzz target for a while: run.sh DIR TARGET SECONDS SEED
# New inputs stay in DIR/corpus/TARGET, a finding in DIR/findings; the log in
# DIR/fuzz_TARGET.log, its figures printed, or its end when the target failed.
set -uo pipefail
dir=$1 target=$2 seconds=$3 seed=$4
src=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$dir/corpus/$target" "$dir/findings"
log="$dir/fuzz_$target.log"
if ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$dir/fuzz_$target" -max_total_time="$seconds" -seed="$seed" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$dir/findings/$target-" "$dir/corpus/$target" "$src/corpus/$target" \
    >"$log" 2>&1; then
    echo "fuzz_$target, $seconds s: $(grep -E '^stat::(number_of_executed_units|new_units_added)' "$log" | tr '\n' ' ')"
else
    echo "fuzz_$target failed:"
    tail -n 80 "$log"
    exit 1
fi

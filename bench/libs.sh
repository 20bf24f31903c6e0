#!/usr/bin/env bash
# Our own code against the library that could replace it, each pair measured
# in one run on the same input, interleaved (bench/README.md, "Our code or a
# library's"). Not part of make test.
#
#   bench/libs.sh                 all four
#   bench/libs.sh cp1252|mask|plc|tick
#
# LIBS_ROUNDS (15): rounds of the interleaved timings; LIBS_PATTERNS (15):
# loss patterns for the concealment; LIBS_TICK_S (20) and LIBS_TICK_RUNS (6):
# length and number of each loop's turns on the tick.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${BUILD_DIR:-$root/build}
what=${1:-all}
rounds=${LIBS_ROUNDS:-15}
patterns=${LIBS_PATTERNS:-15}
export QT_QPA_PLATFORM=offscreen

cmake --build "$build" -j2 --target softphone_libs_bench softphone_audio_bench >/dev/null
bench=$build/bench/softphone_libs_bench

echo "# $(date -u +%Y-%m-%dT%H:%MZ), commit $(git -C "$root" rev-parse --short HEAD), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"

if [ "$what" = all ] || [ "$what" = cp1252 ]; then
    "$bench" cp1252 "$rounds"
fi
if [ "$what" = all ] || [ "$what" = mask ]; then
    "$bench" mask "$root/resources/skin" "$rounds"
fi
if [ "$what" = all ] || [ "$what" = plc ]; then
    # The audio bench's spoken reference, and its frame-by-frame comparison.
    for p in espeak-ng sox; do
        command -v "$p" >/dev/null || { echo "libs.sh: $p is needed for the concealment (apt-get install $p)" >&2; exit 2; }
    done
    dir=$(mktemp -d /tmp/softphone-libs.XXXXXX)
    trap 'rm -rf "$dir"' EXIT
    espeak-ng -v en-us -s 150 -w "$dir/speech-raw.wav" \
        "The quick brown fox jumps over the lazy dog. A telephone call carries the voice from one place to another. \
Please call me back at five thirty, or leave a message after the tone. \
She sells sea shells by the sea shore, and the shells she sells are surely sea shells. \
Numbers: one, two, three, four, five, six, seven, eight, nine, ten."
    sox "$dir/speech-raw.wav" -r 8000 -c 1 -b 16 "$dir/speech.wav" pad 1 1 norm -3
    "$bench" plc "$dir/speech.wav" "$dir/out" "$patterns"
    echo "  bad frames (the audio bench's comparison), by loss pattern:"
    for rate in 3 10; do
        for who in ours spandsp; do
            for ((k = 0; k < patterns; k++)); do
                "$build/bench/softphone_audio_bench" --compare "$dir/speech.wav" "$dir/out/$who-$rate-$k.raw" |
                    sed -n 's/^bad frames \([0-9.]*\) %.*/\1/p'
            done | sort -g | awk -v label="$rate % loss, $who" '
                { v[NR] = $1; list = list " " $1 }
                END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
                      printf "  %-30s median %.2f %% (%.1f to %.1f, %d patterns)\n", label, m, v[1], v[NR], NR }'
        done
    done
fi
if [ "$what" = all ] || [ "$what" = tick ]; then
    "$root/tests/integration/with-pulse.sh" "$bench" tick "${LIBS_TICK_S:-20}" "${LIBS_TICK_RUNS:-6}"
fi

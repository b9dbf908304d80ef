#!/bin/sh
# What one small input sample costs the decoder filter in a real graph under
# Wine: the win64 `vantor.exe decode STREAM -o null` with the input cut into
# 2 KiB samples (as a splitter delivers them) against 64 KiB samples, timed in
# turn, on a 720x576 MPEG-2 stream at 5 Mbit/s made by ffmpeg from testsrc2.
# The pictures and their decoding are the same in both; what differs is the
# number of samples, so the time difference over the sample difference is the
# cost of a sample that mostly completes no picture.
#   wine_sample_cost.sh BUILD_DIR   (the native release build; the win64 build
#                                    and the Wine prefix are its siblings)
# Run length and runs: see bench/lib/common.sh.
set -eu
build=$1
here=$(cd "$(dirname "$0")/.." && pwd)
tree=$(cd "$(dirname "$build")" && pwd)
tool="$tree/win64/tools/vantor/vantor.exe"
prefix=${BENCH_WINE_PREFIX:-$tree/wine-prefix}
[ -f "$tool" ] || { echo "wine sample cost bench: $tool is not built" >&2; exit 1; }
# shellcheck source=bench/lib/common.sh
. "$(dirname "$0")/lib/common.sh"

small=2048
large=65536
stream="$data/sd_720x576_5M_${frames_sd}f.m2v"
if [ ! -s "$stream" ]; then
    echo "making $stream (once)" >&2
    ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=720x576:rate=25" -frames:v "$frames_sd" \
        -c:v mpeg2video -b:v 5M "$stream.tmp.m2v"
    mv "$stream.tmp.m2v" "$stream"
fi
wine_run="$here/scripts/wine-run.sh"
# The prefix's first start (about 10 s) is no part of any figure.
"$wine_run" --prefix "$prefix" "$tool" --help >/dev/null 2>&1 || true

result="$data/wine_sample_cost.times"
bench_time "$result" -- "$wine_run" --prefix "$prefix" "$tool" decode "$stream" -o null --cut "$large" \
    -- "$wine_run" --prefix "$prefix" "$tool" decode "$stream" -o null --cut "$small"

bytes=$(wc -c <"$stream")
echo "wine sample cost: win64 vantor.exe decode -o null in a Wine graph, the input cut into $small against $large bytes"
echo "  whole-process wall time, Wine's start-up included; median of $runs runs (after $warmup not counted),"
echo "  the two run in turn (A B A B ...); $cpus processors; load average now: $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo '?')"
awk -v bytes="$bytes" -v small="$small" -v large="$large" -v frames="$frames_sd" '
    { median[$1] = $2; lo[$1] = $3; hi[$1] = $4; ratio[$1] = $5 }
    END {
        nsmall = int((bytes + small - 1) / small); nlarge = int((bytes + large - 1) / large)
        printf "%-10s %8s %9s %9s %9s\n", "cut", "samples", "median s", "min s", "max s"
        printf "%-10d %8d %9.3f %9.3f %9.3f\n", large, nlarge, median[0], lo[0], hi[0]
        printf "%-10d %8d %9.3f %9.3f %9.3f\n", small, nsmall, median[1], lo[1], hi[1]
        printf "time ratio %d/%d: %.3f (median of the rounds)\n", small, large, ratio[1]
        printf "cost of a %d-byte sample beyond a %d-byte one: %.1f us (%d frames, %d samples more)\n", small, large,
            1e6 * (median[1] - median[0]) / (nsmall - nlarge), frames, nsmall - nlarge
    }' "$result"

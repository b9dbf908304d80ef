#!/bin/sh
# Decoder speed: `vantor decode` to a null sink against `ffmpeg ... -f null -`
# with the same thread count on the same MPEG-2 streams, timed in one run by
# hyperfine; prints frames per second of both and their ratio.
#   decoder.sh BUILD_DIR     (a native release build)
# BENCH_THREADS sets the thread counts to compare (default: "1 N" with N the
# processors, at most 8); BENCH_RUNS the runs per command (default 5).
set -eu
build=$1
vantor="$build/tools/vantor/vantor"
[ -x "$vantor" ] || { echo "decoder bench: $vantor is not built" >&2; exit 1; }
data="$build/benchdata"
mkdir -p "$data"

make_stream() {  # name size frames bitrate
    [ -s "$data/$1" ] && return 0
    ffmpeg -v error -y -f lavfi -i "testsrc2=size=$2:rate=25" -frames:v "$3" \
        -c:v mpeg2video -b:v "$4" -maxrate "$4" -bufsize 2M -g 12 -bf 2 "$data/$1.tmp.m2v"
    mv "$data/$1.tmp.m2v" "$data/$1"
}
make_stream sd_720x576.m2v 720x576 500 8M
make_stream hd_1920x1080.m2v 1920x1080 200 25M

cpus=$(nproc 2>/dev/null || echo 2)
[ "$cpus" -gt 8 ] && cpus=8
threads=${BENCH_THREADS:-"1 $cpus"}
runs=${BENCH_RUNS:-5}

printf '%-20s %7s %12s %12s %8s\n' stream threads "vantor fps" "ffmpeg fps" ratio
for stream in sd_720x576.m2v hd_1920x1080.m2v; do
    frames=$("$vantor" decode "$data/$stream" -o null 2>&1 | sed -n 's/^decoded \([0-9]*\) frames.*/\1/p')
    for t in $threads; do
        csv="$data/$stream.$t.csv"
        hyperfine -N --style none --warmup 1 --runs "$runs" --export-csv "$csv" \
            "$vantor decode $data/$stream -o null --threads $t" \
            "ffmpeg -v error -threads $t -i $data/$stream -f null -" >/dev/null
        # CSV rows: command,mean,stddev,median,user,system,min,max (seconds)
        awk -F, -v frames="$frames" -v name="$stream" -v t="$t" 'NR == 2 { ours = $2 } NR == 3 { theirs = $2 }
            END { printf "%-20s %7s %12.1f %12.1f %8.3f\n", name, t, frames / ours, frames / theirs, theirs / ours }' "$csv"
    done
done
echo "ratio = ffmpeg time / vantor time (1.0: as fast as ffmpeg; target at least 0.95)"

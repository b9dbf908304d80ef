# Shared by the whole-job benchmarks (sourced, after `build=...`): run length,
# the clip cache, the alternating timer, PSNR, bit rate and thread counts.
#
#   BENCH_QUICK=1    a short smoke run: 100 frames at 720x576 (30 at 1920x1080),
#                    3 runs, no warm-up; the figures then say little
#   BENCH_FRAMES=N   frames of the 720x576 clips (default 2000; 1920x1080 clips
#                    get 3/10 of it: 600). At these lengths start-up is far
#                    under 5 % of a run
#   BENCH_RUNS=N     counted runs of each command (default 5)
#   BENCH_WARMUP=N   rounds run first and not counted (default 1)
#   BENCH_DATA=DIR   the generated clips, made once and reused
#                    (default BUILD/bench-data; they are large)

if [ -n "${BENCH_QUICK:-}" ] && [ "${BENCH_QUICK}" != 0 ]; then
    frames_sd=${BENCH_FRAMES:-100}
    runs=${BENCH_RUNS:-3}
    warmup=${BENCH_WARMUP:-0}
else
    frames_sd=${BENCH_FRAMES:-2000}
    runs=${BENCH_RUNS:-5}
    warmup=${BENCH_WARMUP:-1}
fi
frames_hd=$((frames_sd * 3 / 10))
[ "$frames_hd" -ge 1 ] || frames_hd=1
data=${BENCH_DATA:-$build/bench-data}
mkdir -p "$data"
bench_lib=$(cd "$(dirname "$0")/lib" && pwd)
cpus=$(nproc 2>/dev/null || echo 1)

# bench_y4m NAME LAVFI-SOURCE FRAMES [FILTERS]: prints the path of a 4:2:0
# YUV4MPEG2 clip of FRAMES frames, made the first time.
bench_y4m() {
    _clip="$data/${1}_${3}f.y4m"
    if [ ! -s "$_clip" ]; then
        echo "making $_clip (once)" >&2
        ffmpeg -nostdin -v error -y -f lavfi -i "$2" ${4:+-vf "$4"} -frames:v "$3" -pix_fmt yuv420p "$_clip.tmp.y4m"
        mv "$_clip.tmp.y4m" "$_clip"
    fi
    echo "$_clip"
}

# bench_time OUT -- A ... -- B ...: times the commands in turn (bench/lib/alternate.pl)
# into OUT, one line per command: INDEX MEDIAN MIN MAX RATIO-TO-FIRST CPU.
bench_time() {
    _times=$1
    shift
    perl "$bench_lib/alternate.pl" --runs "$runs" --warmup "$warmup" --log "$_times.log" "$@" >"$_times"
}

# bench_figures OUT K: for a bench_time run of K whole jobs followed by the same
# K commands on a one-frame input, one line per job:
#   INDEX MEDIAN MIN MAX RATIO-TO-FIRST CPU START-UP-SHARE
# the share being the one-frame job's median time over the whole job's.
bench_figures() {
    awk -v k="$2" '{ m[$1] = $2; line[$1] = $0 }
        END { for (i = 0; i < k; i++) printf "%s %.4f\n", line[i], (m[i] > 0 ? m[i + k] / m[i] : 0) }' "$1"
}

# psnr A B: average luma PSNR in dB of two clips' pictures, paired by position
# (raw streams carry no times) over as many as the shorter has; "inf" when all
# are the same. Both get one time base first: with a stream's 1/1200000 beside
# a y4m's 1/25 the psnr filter pairs some frames wrongly even after
# setpts=N/25/TB (identical pictures then score about 35 dB).
psnr() {
    ffmpeg -nostdin -v info -i "$1" -i "$2" \
        -lavfi "[0:v]settb=1/25,setpts=N[a];[1:v]settb=1/25,setpts=N[b];[a][b]psnr=shortest=1" -f null - 2>&1 |
        sed -n 's/.*PSNR y:\([0-9.inf]*\).*/\1/p' | tail -n 1 | awk '/^[0-9]/ { printf "%.2f\n", $1; next } { print }'
}

# bitrate FILE FRAMES: bit/s at 25 frames per second, in Mbit/s.
bitrate() {
    awk -v b="$(wc -c <"$1")" -v f="$2" 'BEGIN { printf "%.2fM", 8 * b * 25 / f / 1e6 }'
}

# ffmpeg_auto_threads HEIGHT: the slice threads libavcodec takes for a picture
# of HEIGHT lines when left to choose ("-threads auto", ffmpeg's default): one
# more than the processors, at most one per 16 lines and at most 16.
ffmpeg_auto_threads() {
    awk -v n="$cpus" -v h="$1" 'BEGIN { r = int((h + 15) / 16); if (n > r) n = r;
        print (n > 1 ? (n + 1 > 16 ? 16 : n + 1) : 1) }'
}

# What our decoder takes when left to choose: the online processors, at most 8.
vantor_auto_threads() {
    n=$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo 1)
    [ "$n" -gt 8 ] && n=8
    [ "$n" -ge 1 ] || n=1
    echo "$n"
}

bench_header() {  # TITLE [no-start-up]: what every table's reader should know first
    echo "$1"
    echo "  whole-process wall time, start-up included; median of $runs runs (after $warmup not counted),"
    if [ "${2:-}" = no-start-up ]; then
        echo "  the commands of a row group run in turn (A B A B ...);"
    else
        echo "  the commands of a row group run in turn (A B A B ...), each also on a one-frame input to show"
        echo "  its start-up's share;"
    fi
    echo "  $cpus processors; load average now: $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo '?')"
}

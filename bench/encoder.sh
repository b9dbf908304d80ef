#!/bin/sh
# Encoder speed and quality against ffmpeg with its own defaults, at the same
# constant rate and group structure: 720x576 at 5 Mbit/s and 1920x1080 at
# 15 Mbit/s, N 12, M 3, each on a clean generated clip (mandelbrot) and a
# noisy one (the same blurred, with temporal grain). Per clip, in one run on
# this machine, timed in turn:
#   vantor encode        the encoder filter's codec object with its default
#                        settings but the rate and N (threads as it chooses)
#   engine driver        the same engine with N threads (bench/mpeg2_engine_bench)
#   ffmpeg               -c:v mpeg2video -b:v R -minrate R -maxrate R -bufsize B
#                        -g 12 -bf 2, B the VBV bound of the level the picture
#                        needs (what our stream states), threads auto
# Prints wall and CPU time, bit rate and the luma PSNR of each output against
# its source, and per row of ours the verdict: wall time at most ffmpeg's and
# PSNR at least ffmpeg's. Then the engine's free choices on the noisy
# 720x576 clip, with N threads.
#   encoder.sh BUILD_DIR     (a native release build)
# Run length and runs: see bench/lib/common.sh; BENCH_CHOICE_RUNS the runs of
# each of the engine's choices (default 1); BENCH_ENGINE_THREADS the engine
# driver's threads (default: the processors, at most 16).
set -eu
build=$1
vantor="$build/tools/vantor/vantor"
engine="$build/bench/mpeg2_engine_bench"
for p in "$vantor" "$engine"; do
    [ -x "$p" ] || { echo "encoder bench: $p is not built" >&2; exit 1; }
done
# shellcheck source=bench/lib/common.sh
. "$(dirname "$0")/lib/common.sh"
result="$data/encoder.times"
n=${BENCH_ENGINE_THREADS:-$cpus}
[ "$n" -gt 16 ] && n=16
grain="gblur=sigma=1.2,noise=alls=6:allf=t"

# The VBV buffer in bits of the level each size needs: Main (720x576) and
# High (1920x1080), as our stream states them for a buffer left at its default.
level_vbv() {  # height
    if [ "$1" -le 576 ]; then echo 1835008; else echo 9781248; fi
}

clip_of() {  # kind size frames: prints the clip's path
    case $1 in
        noisy) bench_y4m "grain_$2" "mandelbrot=size=$2:rate=25" "$3" "$grain" ;;
        *) bench_y4m "mandelbrot_$2" "mandelbrot=size=$2:rate=25" "$3" ;;
    esac
}

# One table line from the alternate.pl figures: INDEX MEDIAN MIN MAX RATIO CPU.
# The verdict compares with the ffmpeg row (index 2) of the same clip.
row() {  # clip encoder threads index output frames
    awk -v clip="$1" -v enc="$2" -v t="$3" -v i="$4" -v rate="$(bitrate "$5" "$6")" -v db="$(psnr "$5" "$src")" \
        -v ffdb="$ffmpeg_db" '
        $1 == i { wall = $2; lo = $3; hi = $4; cpu = $6 }
        $1 == 2 { ffwall = $2 }
        END {
            verdict = "-"
            if (i != 2) {
                fast = wall <= ffwall ? "wall ok" : "wall SLOWER"
                good = (db + 0 >= ffdb + 0) ? "PSNR ok" : "PSNR LOWER"
                verdict = fast ", " good
            }
            printf "%-24s %-14s %7s %8.2f %8.2f %5.0f%% %8s %8s  %s\n", clip, enc, t, wall, cpu,
                100 * (hi - lo) / wall, rate, db, verdict
        }' "$result"
}

bench_header "encoder: ours against ffmpeg -c:v mpeg2video with its defaults (threads auto: $(ffmpeg_auto_threads 576) at 576 lines, $(ffmpeg_auto_threads 1080) at 1080)" no-start-up
printf '%-24s %-14s %7s %8s %8s %6s %8s %8s  %s\n' clip encoder threads "wall s" "cpu s" noise bit/s "luma dB" \
    "verdict (against ffmpeg)"
for job in "clean 720x576 5M" "noisy 720x576 5M" "clean 1920x1080 15M" "noisy 1920x1080 15M"; do
    set -- $job
    height=${2#*x}
    case $height in
        576) frames=$frames_sd ;;
        *) frames=$frames_hd ;;
    esac
    src=$(clip_of "$1" "$2" "$frames")
    clip=$(basename "$src" .y4m)
    rate=$3
    bps="${rate%M}000000"
    out="$data/$clip"
    bench_time "$result" -- "$vantor" encode "$src" -o "$out.vantor.m2v" --bitrate "$rate" --gop 12 \
        -- "$engine" "$src" "$out.engine.m2v" --bitrate "$bps" --gop 12 --threads "$n" \
        -- ffmpeg -nostdin -v error -y -i "$src" -c:v mpeg2video -b:v "$rate" -minrate "$rate" -maxrate "$rate" \
        -bufsize "$(level_vbv "$height")" -g 12 -bf 2 "$out.ffmpeg.m2v"
    ffmpeg_db=$(psnr "$out.ffmpeg.m2v" "$src")
    row "$clip" "vantor encode" "own" 0 "$out.vantor.m2v" "$frames"
    row "" "engine driver" "$n" 1 "$out.engine.m2v" "$frames"
    row "" "ffmpeg" "auto $(ffmpeg_auto_threads "$height")" 2 "$out.ffmpeg.m2v" "$frames"
done
echo "wall, cpu: median whole-process seconds (cpu: user + system); noise = (max - min) / median wall"
echo "vantor encode: the filter's defaults but --bitrate and --gop 12 (M 3, constant rate, the VBV"
echo "  bound of the level: 112 x 16384 bits at 720x576, 597 x 16384 at 1920x1080), threads as the"
echo "  codec object chooses; engine driver: the same record and engine with --threads $n"
echo "ffmpeg: -b:v R -minrate R -maxrate R -bufsize <that VBV bound> -g 12 -bf 2, all else its defaults"

# The engine's free choices on one clip, N threads, against ffmpeg's defaults.
choice_runs=${BENCH_CHOICE_RUNS:-1}
src=$(clip_of noisy 720x576 "$frames_sd")
clip=$(basename "$src" .y4m)
choices="--libavcodec-defaults|--no-mv0|--mbcmp 0|--bidir-refine 1|--subcmp 2|--mbd 2|--mbd 2 --trellis 1|--bitexact"
set --
k=0
old_ifs=$IFS
IFS='|'
for choice in "" $choices; do
    IFS=$old_ifs
    # shellcheck disable=SC2086
    set -- "$@" -- "$engine" "$src" "$data/choice$k.m2v" --gop 12 --threads "$n" $choice
    IFS='|'
    k=$((k + 1))
done
IFS=$old_ifs
set -- "$@" -- ffmpeg -nostdin -v error -y -i "$src" -c:v mpeg2video -b:v 5M -minrate 5M -maxrate 5M \
    -bufsize 1835008 -g 12 -bf 2 "$data/choice$k.m2v"
runs=$choice_runs
warmup=0
cat "$src" >/dev/null # no warm-up round here: the first choice must not pay for the disk alone
bench_time "$result" "$@"
echo
echo "the engine's choices on $clip, $n threads, $choice_runs run(s) each, whole process"
printf '%-44s %8s %8s %8s\n' "" "wall s" "cpu s" "luma dB"
k=0
IFS='|'
for choice in "engine (its defaults)" $choices "ffmpeg, its defaults"; do
    IFS=$old_ifs
    awk -v name="$choice" -v i="$k" -v db="$(psnr "$data/choice$k.m2v" "$src")" \
        '$1 == i { printf "%-44s %8.3f %8.3f %8s\n", name, $2, $6, db }' "$result"
    IFS='|'
    k=$((k + 1))
done
IFS=$old_ifs

#!/bin/sh
# Encoder speed and quality: `vantor encode` (the MPEG-2 codec object over its
# engine, with the filter's default settings: 5 Mbit/s constant rate, N 15,
# M 3, one thread) against `ffmpeg -c:v mpeg2video`, on clips of 2000 frames
# at 720x576 and 600 at 1920x1080 (20 Mbit/s), timed in turn. ffmpeg runs
# twice: with the settings our engine gives libavcodec (one thread too), and
# with its own defaults at the same bit rate (its threads: auto). Then the
# engine's driver with N threads against ffmpeg's matched settings with N
# threads, and at the end the engine's other choices on one clip.
# Prints time, frames per second, CPU time, bit rate and the luma PSNR of each
# output against its source, and the speed ratio.
#   encoder.sh BUILD_DIR     (a native release build)
# Run length and runs: see bench/lib/common.sh; BENCH_CHOICE_RUNS the runs of
# each of the engine's other choices (default 1).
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
figures="$data/encoder.figures"
n=$cpus
[ "$n" -gt 8 ] && n=8

# What our engine sets in libavcodec (src/platform/umc/mpeg2_video_encoder.cpp
# from the setup of mpeg2_encoder_setup.cpp) for the filter's defaults: a
# constant rate with a VBV buffer of 112 x 16384 bits, the group structure
# forced (no scene cuts, no adaptive B pictures), intra_vlc_format from the I
# pictures, the non-linear quantiser that most pictures ask for (libavcodec
# then stops at code 28), 4:3 display aspect.
matched() {  # bitrate
    echo "-b:v $1 -minrate $1 -maxrate $1 -bufsize 1835008 -g 15 -bf 2 -sc_threshold 1000000000 -b_strategy 0" \
        "-intra_vlc 1 -non_linear_quant 1 -qmax 28 -aspect 4:3"
}

row() {  # clip encoder threads index output frames: one table line from $figures
    awk -v clip="$1" -v enc="$2" -v t="$3" -v i="$4" -v f="$6" -v rate="$(bitrate "$5" "$6")" \
        -v db="$(psnr "$5" "$src")" '
        $1 == i { median = $2; lo = $3; hi = $4; ratio = $5; cpu = $6; share = $7 }
        END {
            speed = i == 0 ? "-" : sprintf("%.3f", ratio)
            printf "%-26s %-25s %8s %8.3f %7.1f %7.2f %5.0f%% %5.1f%%%s %7s %8s %7s\n", clip, enc, t, median, f / median,
                cpu, 100 * (hi - lo) / median, 100 * share, (share > 0.05 ? "*" : " "), rate, db, speed
        }' "$figures"
}

bench_header "encoder: vantor encode / the engine against ffmpeg -c:v mpeg2video (ffmpeg -threads auto: $(ffmpeg_auto_threads 576) at 576 lines, $(ffmpeg_auto_threads 1080) at 1080)"
printf '%-26s %-25s %8s %8s %7s %7s %6s %7s %7s %8s %7s\n' clip encoder threads "time s" fps "cpu s" noise start-up \
    bit/s "luma dB" speed
for job in "testsrc2 720x576 5M" "mandelbrot 720x576 5M" "grain 720x576 5M" "mandelbrot 1920x1080 20M"; do
    set -- $job
    case $2 in
        720x576) frames=$frames_sd ;;
        *) frames=$frames_hd ;;
    esac
    case $1 in
        grain)
            src=$(bench_y4m "grain_$2" "mandelbrot=size=$2:rate=25" "$frames" "gblur=sigma=1.2,noise=alls=6:allf=t")
            one=$(bench_y4m "grain_$2" "mandelbrot=size=$2:rate=25" 1 "gblur=sigma=1.2,noise=alls=6:allf=t")
            ;;
        *)
            src=$(bench_y4m "$1_$2" "$1=size=$2:rate=25" "$frames")
            one=$(bench_y4m "$1_$2" "$1=size=$2:rate=25" 1)
            ;;
    esac
    clip=$(basename "$src" .y4m)
    height=${2#*x}
    rate=$3
    settings=$(matched "$rate")
    out="$data/$clip"
    x="$data/one_frame"
    # shellcheck disable=SC2086  # the settings are a word list
    bench_time "$result" -- "$vantor" encode "$src" -o "$out.vantor.m2v" --bitrate "$rate" \
        -- ffmpeg -nostdin -v error -y -i "$src" -c:v mpeg2video -threads 1 $settings "$out.matched.m2v" \
        -- ffmpeg -nostdin -v error -y -i "$src" -c:v mpeg2video -b:v "$rate" "$out.defaults.m2v" \
        -- "$vantor" encode "$one" -o "$x.0.m2v" --bitrate "$rate" \
        -- ffmpeg -nostdin -v error -y -i "$one" -c:v mpeg2video -threads 1 $settings "$x.1.m2v" \
        -- ffmpeg -nostdin -v error -y -i "$one" -c:v mpeg2video -b:v "$rate" "$x.2.m2v"
    bench_figures "$result" 3 >"$figures"
    row "$clip" "vantor encode" 1 0 "$out.vantor.m2v" "$frames"
    row "" "ffmpeg, matched settings" 1 1 "$out.matched.m2v" "$frames"
    row "" "ffmpeg, its defaults" "auto $(ffmpeg_auto_threads "$height")" 2 "$out.defaults.m2v" "$frames"
    if [ "$n" -gt 1 ]; then
        bps="${rate%M}000000"
        # shellcheck disable=SC2086
        bench_time "$result" -- "$engine" "$src" "$out.engine.m2v" --bitrate "$bps" --threads "$n" \
            -- ffmpeg -nostdin -v error -y -i "$src" -c:v mpeg2video -threads "$n" $settings "$out.matched_n.m2v" \
            -- "$engine" "$one" "$x.0.m2v" --bitrate "$bps" --threads "$n" \
            -- ffmpeg -nostdin -v error -y -i "$one" -c:v mpeg2video -threads "$n" $settings "$x.1.m2v"
        bench_figures "$result" 2 >"$figures"
        row "" "engine driver" "$n" 0 "$out.engine.m2v" "$frames"
        row "" "ffmpeg, matched settings" "$n" 1 "$out.matched_n.m2v" "$frames"
    fi
done
echo "speed = that row's time / ours (vantor encode, or the engine driver) in its group, median over the"
echo "  rounds (above 1: ours faster); noise = (max - min) / median of the row's runs;"
echo "  start-up = the same command's time on a one-frame clip over its time on the whole clip (*: above"
echo "  5 %, so that row's time is partly start-up: its figures flatter the other side of its group)"
echo "matched: $(matched 5M) (20M at 1920x1080)"
echo "its defaults: only -b:v; libavcodec then codes 12-picture groups without B pictures, an"
echo "  average rate with no buffer, linear quantiser, and takes its own threads"
echo "the engine driver (bench/mpeg2_engine_bench) reads the clip frame by frame, as vantor encode and ffmpeg do"

# The engine's free choices on one clip.
choice_runs=${BENCH_CHOICE_RUNS:-1}
src=$(bench_y4m mandelbrot_720x576 "mandelbrot=size=720x576:rate=25" "$frames_sd")
clip=$(basename "$src" .y4m)
settings=$(matched 5M)
set --
k=0
for choice in "" "--mbcmp 2" "--mbcmp 2 --mepre 2 --mv0" "--mbd 2" "--mbd 2 --cmp 2 --subcmp 2" "--bitexact"; do
    # shellcheck disable=SC2086
    set -- "$@" -- "$engine" "$src" "$data/choice$k.m2v" $choice
    k=$((k + 1))
done
for choice in "" "-mbd rd -trellis 2 -cmp 2 -subcmp 2"; do
    # shellcheck disable=SC2086
    set -- "$@" -- ffmpeg -nostdin -v error -y -i "$src" -c:v mpeg2video -threads 1 $settings $choice "$data/choice$k.m2v"
    k=$((k + 1))
done
runs=$choice_runs
warmup=0
cat "$src" >/dev/null  # no warm-up round here: the first choice must not pay for the disk alone
bench_time "$result" "$@"
echo
echo "the engine's choices on $clip, one thread, $choice_runs run(s) each, whole process"
printf '%-52s %8s %7s %8s\n' "" "time s" fps "luma dB"
k=0
for choice in "engine (defaults)" "engine --mbcmp 2" "engine --mbcmp 2 --mepre 2 --mv0" "engine --mbd 2" \
    "engine --mbd 2 --cmp 2 --subcmp 2" "engine --bitexact" "ffmpeg, matched settings" \
    "ffmpeg, matched + -mbd rd -trellis 2 -cmp 2 -subcmp 2"; do
    awk -v name="$choice" -v i="$k" -v f="$frames_sd" -v db="$(psnr "$data/choice$k.m2v" "$src")" \
        '$1 == i { printf "%-52s %8.3f %7.1f %8s\n", name, $2, f / $2, db }' "$result"
    k=$((k + 1))
done

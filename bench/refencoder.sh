#!/bin/sh
# Reference MPEG-1 encoder, whole job: the optimised and the plain encoder
# (bench/refenc_encode, one thread) against `ffmpeg -c:v mpeg1video`, at
# 352x288 (1.152 Mbit/s) and 720x576 (4 Mbit/s) on testsrc2 clips of 8000 and
# 2000 frames (the same bytes), timed in turn. ffmpeg runs with the same bit rate, group length (12)
# and B pictures (2) and one thread, and with its own defaults at the same bit
# rate (its threads: auto). The plain encoder, about ten times slower, codes
# the first eighth of the clip (still many seconds: start-up stays small).
# Then the optimised encoder with N threads against ffmpeg's matched settings
# with N threads. Prints each output's bit rate and luma PSNR against the
# source (frames paired by position), and the speed ratios.
#   refencoder.sh BUILD_DIR     (a native release build)
# Run length and runs: see bench/lib/common.sh.
set -eu
build=$1
encoder="$build/bench/refenc_encode"
[ -x "$encoder" ] || { echo "refencoder bench: $encoder is not built" >&2; exit 1; }
# shellcheck source=bench/lib/common.sh
. "$(dirname "$0")/lib/common.sh"
result="$data/refencoder.times"
figures="$data/refencoder.figures"
n=$cpus
[ "$n" -gt 8 ] && n=8

row() {  # size encoder threads index output frames speed-label: one table line from $figures
    awk -v size="$1" -v enc="$2" -v t="$3" -v i="$4" -v f="$6" -v speed="$7" -v rate="$(bitrate "$5" "$6")" \
        -v db="$(psnr "$5" "$src")" '
        $1 == i { median = $2; lo = $3; hi = $4; share = $7 }
        END {
            printf "%-9s %-25s %8s %6d %8.3f %7.1f %5.0f%% %5.1f%%%s %7s %8s %7s\n", size, enc, t, f, median, f / median,
                100 * (hi - lo) / median, 100 * share, (share > 0.05 ? "*" : " "), rate, db, speed
        }' "$figures"
}

ratio() {  # index [scale]: the median ratio of that command's time to the first's
    awk -v i="$1" -v s="${2:-1}" '$1 == i { printf "%.3f", $5 * s }' "$figures"
}

bench_header "reference MPEG-1 encoder against ffmpeg -c:v mpeg1video (ffmpeg -threads auto: $(ffmpeg_auto_threads 288) at 288 lines, $(ffmpeg_auto_threads 576) at 576)"
printf '%-9s %-25s %8s %6s %8s %7s %6s %7s %7s %8s %7s\n' size encoder threads frames "time s" fps noise start-up \
    bit/s "luma dB" speed
for job in "352x288 1152000 $((frames_sd * 4))" "720x576 4000000 $frames_sd"; do
    set -- $job
    size=$1
    rate=$2
    frames=$3
    plain_frames=$((frames / 8))
    [ "$plain_frames" -ge 1 ] || plain_frames=1
    src=$(bench_y4m "testsrc2_$size" "testsrc2=size=$size:rate=25" "$frames")
    one=$(bench_y4m "testsrc2_$size" "testsrc2=size=$size:rate=25" 1)
    out="$data/refenc_$size"
    x="$data/one_frame"
    matched="-b:v $rate -g 12 -bf 2"
    # shellcheck disable=SC2086  # the settings are a word list
    bench_time "$result" -- "$encoder" "$src" -o "$out.fast.m1v" -b "$rate" -g 12 -m 3 \
        -- "$encoder" "$src" -o "$out.plain.m1v" -b "$rate" -g 12 -m 3 --plain --frames "$plain_frames" \
        -- ffmpeg -nostdin -v error -y -i "$src" -c:v mpeg1video -threads 1 $matched "$out.matched.m1v" \
        -- ffmpeg -nostdin -v error -y -i "$src" -c:v mpeg1video -b:v "$rate" "$out.defaults.m1v" \
        -- "$encoder" "$one" -o "$x.0.m1v" -b "$rate" -g 12 -m 3 \
        -- "$encoder" "$one" -o "$x.1.m1v" -b "$rate" -g 12 -m 3 --plain \
        -- ffmpeg -nostdin -v error -y -i "$one" -c:v mpeg1video -threads 1 $matched "$x.2.m1v" \
        -- ffmpeg -nostdin -v error -y -i "$one" -c:v mpeg1video -b:v "$rate" "$x.3.m1v"
    bench_figures "$result" 4 >"$figures"
    "$encoder" "$src" -o "$out.fast_prefix.m1v" -b "$rate" -g 12 -m 3 --frames "$plain_frames" 2>/dev/null
    if ! cmp -s "$out.plain.m1v" "$out.fast_prefix.m1v"; then
        echo "refencoder bench: the plain and the optimised encoder wrote different streams at $size" >&2
        exit 1
    fi
    row "$size" "optimised" 1 0 "$out.fast.m1v" "$frames" -
    row "" "plain (first frames)" 1 1 "$out.plain.m1v" "$plain_frames" \
        "$(ratio 1 "$(awk -v f="$frames" -v p="$plain_frames" 'BEGIN { print f / p }')")"
    row "" "ffmpeg, matched settings" 1 2 "$out.matched.m1v" "$frames" "$(ratio 2)"
    row "" "ffmpeg, its defaults" "auto $(ffmpeg_auto_threads "${size#*x}")" 3 "$out.defaults.m1v" "$frames" "$(ratio 3)"
    if [ "$n" -gt 1 ]; then
        # shellcheck disable=SC2086
        bench_time "$result" -- "$encoder" "$src" -o "$out.fast_n.m1v" -b "$rate" -g 12 -m 3 --threads "$n" \
            -- ffmpeg -nostdin -v error -y -i "$src" -c:v mpeg1video -threads "$n" $matched "$out.matched_n.m1v" \
            -- "$encoder" "$one" -o "$x.0.m1v" -b "$rate" -g 12 -m 3 --threads "$n" \
            -- ffmpeg -nostdin -v error -y -i "$one" -c:v mpeg1video -threads "$n" $matched "$x.1.m1v"
        bench_figures "$result" 2 >"$figures"
        row "" "optimised" "$n" 0 "$out.fast_n.m1v" "$frames" -
        row "" "ffmpeg, matched settings" "$n" 1 "$out.matched_n.m1v" "$frames" "$(ratio 1)"
    fi
done
echo "speed = that row's time for the same frames / the optimised encoder's in its group, median over the"
echo "  rounds (above 1: the optimised encoder faster); noise = (max - min) / median of the row's runs;"
echo "  start-up = the same command's time on a one-frame clip over its time on the row's frames (*: above 5 %)"
echo "matched: -b:v RATE -g 12 -bf 2; its defaults: only -b:v (12-picture groups, no B pictures)"
echo "targets: optimised at least 10x plain; at least 1.0x ffmpeg at 352x288; PSNR within 0.5 dB of ffmpeg or better"

#!/bin/sh
# `vantor encode` (the MPEG-2 codec object over its engine, with the filter's
# default settings: 5 Mbit/s constant rate, N 15, M 3) against
# `ffmpeg -c:v mpeg2video` with the same settings on the same 720 x 576 clips,
# one thread each, each timed as a whole job by hyperfine; prints frames per
# second of both, their speed ratio, and the luma PSNR of both with frames
# paired by position (raw streams carry no times). Then the engine's other
# choices against ffmpeg's slow high-quality setting on one clip.
#   encoder.sh BUILD_DIR     (a native release build)
# BENCH_RUNS sets the runs per command (default 5).
set -eu
build=$1
vantor="$build/tools/vantor/vantor"
engine="$build/bench/mpeg2_engine_bench"
for p in "$vantor" "$engine"; do
    [ -x "$p" ] || { echo "encoder bench: $p is not built" >&2; exit 1; }
done
data="$build/benchdata"
mkdir -p "$data"
runs=${BENCH_RUNS:-5}

make_clip() {  # name lavfi-source [filters]
    [ -s "$data/$1" ] && return 0
    ffmpeg -v error -y -f lavfi -i "$2" ${3:+-vf "$3"} -frames:v 250 -pix_fmt yuv420p "$data/$1.tmp.y4m"
    mv "$data/$1.tmp.y4m" "$data/$1"
}
make_clip testsrc2_720x576.y4m "testsrc2=size=720x576:rate=25"
make_clip mandelbrot_720x576.y4m "mandelbrot=size=720x576:rate=25"
make_clip grain_720x576.y4m "mandelbrot=size=720x576:rate=25" "gblur=sigma=1.2,noise=alls=6:allf=t"

# The engine's record: intra_vlc_format from the I pictures, the non-linear
# quantiser most pictures ask for (libavcodec then stops at code 28).
settings="-b:v 5M -minrate 5M -maxrate 5M -bufsize 1835008 -g 15 -bf 2 -sc_threshold 1000000000 -b_strategy 0"
settings="$settings -intra_vlc 1 -non_linear_quant 1 -qmax 28 -aspect 4:3"

psnr() {  # coded source
    ffmpeg -v info -i "$1" -i "$2" -lavfi "[0:v]setpts=N/25/TB[a];[1:v]setpts=N/25/TB[b];[a][b]psnr" \
        -f null - 2>&1 | sed -n 's/.*PSNR y:\([0-9.]*\).*/\1/p' | tail -1
}

printf '%-24s %11s %11s %7s %11s %11s %8s\n' clip "vantor fps" "ffmpeg fps" speed "vantor dB" "ffmpeg dB" "diff"
for clip in testsrc2_720x576.y4m mandelbrot_720x576.y4m grain_720x576.y4m; do
    ours="$data/$clip.engine.m2v"
    theirs="$data/$clip.ffmpeg.m2v"
    csv="$data/$clip.csv"
    # shellcheck disable=SC2086
    hyperfine -N --style none --warmup 1 --runs "$runs" --export-csv "$csv" \
        "$vantor encode $data/$clip -o $ours" \
        "ffmpeg -v error -y -threads 1 -i $data/$clip -c:v mpeg2video -threads 1 $settings $theirs" >/dev/null
    a=$(psnr "$ours" "$data/$clip")
    b=$(psnr "$theirs" "$data/$clip")
    awk -F, -v name="$clip" -v a="$a" -v b="$b" 'NR == 2 { ours = $2 } NR == 3 { theirs = $2 }
        END { printf "%-24s %11.1f %11.1f %7.2f %11.2f %11.2f %+8.3f\n", name, 250 / ours, 250 / theirs,
              theirs / ours, a, b, a - b }' "$csv"
done
echo "speed = ffmpeg time / vantor time"

# The engine's free choices on one clip, timed once each (engine time from
# the driver, ffmpeg's from the shell).
clip=$data/mandelbrot_720x576.y4m
echo
printf '%-44s %8s %10s\n' "mandelbrot_720x576, 250 frames" "time s" "luma dB"
for choice in "" "--mbcmp 2" "--mbcmp 2 --mepre 2 --mv0" "--mbd 2" "--mbd 2 --cmp 2 --subcmp 2" "--bitexact"; do
    # shellcheck disable=SC2086
    t=$("$engine" "$clip" "$data/choice.m2v" $choice | sed -n 's/.* engine \([0-9.]*\) s.*/\1/p')
    printf '%-44s %8s %10s\n' "engine ${choice:-(defaults)}" "$t" "$(psnr "$data/choice.m2v" "$clip")"
done
for choice in "" "-mbd rd -trellis 2 -cmp 2 -subcmp 2"; do
    start=$(date +%s.%N)
    # shellcheck disable=SC2086
    ffmpeg -v error -y -threads 1 -i "$clip" -c:v mpeg2video -threads 1 $settings $choice "$data/choice.m2v"
    t=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
    printf '%-44s %8.3f %10s\n' "ffmpeg ${choice:-(defaults)}" "$t" "$(psnr "$data/choice.m2v" "$clip")"
done

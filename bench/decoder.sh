#!/bin/sh
# Decoder speed: `vantor decode STREAM -o null` (the decoder codec object over
# its engine; pictures decoded and thrown away) against `ffmpeg -i STREAM -f
# null -` (the same), on MPEG-2 streams of 10000 frames at 720x576 and 3000 at
# 1920x1080, the two timed in turn with the same thread counts; then both with
# the thread counts each chooses by itself. Prints frames per second of both, the speed ratio and the
# luma PSNR of our pictures against ffmpeg's (inf: the same pictures).
#   decoder.sh BUILD_DIR     (a native release build)
# BENCH_THREADS sets the thread counts given to both (default: "1 N", N the
# processors, at most 8); run length and runs: see bench/lib/common.sh.
set -eu
build=$1
vantor="$build/tools/vantor/vantor"
[ -x "$vantor" ] || { echo "decoder bench: $vantor is not built" >&2; exit 1; }
# shellcheck source=bench/lib/common.sh
. "$(dirname "$0")/lib/common.sh"

make_stream() {  # name size frames bitrate: prints the stream's path, made once
    _stream="$data/${1}_${3}f.m2v"
    if [ ! -s "$_stream" ]; then
        echo "making $_stream (once)" >&2
        ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=$2:rate=25" -frames:v "$3" \
            -c:v mpeg2video -b:v "$4" -maxrate "$4" -bufsize 2M -g 12 -bf 2 "$_stream.tmp.m2v"
        mv "$_stream.tmp.m2v" "$_stream"
    fi
    echo "$_stream"
}

# Our pictures against ffmpeg's, through a pipe (10000 pictures are 6 GB):
# vantor writes y4m to a name ending in .y4m that leads to its standard output.
decoded_psnr() {  # stream
    link="$data/decoded-to-stdout.y4m"
    ln -sf /dev/stdout "$link"
    p=$("$vantor" decode "$1" -o "$link" 2>/dev/null | psnr pipe:0 "$1")
    echo "${p:-?}"
}

n=$cpus
[ "$n" -gt 8 ] && n=8
threads=${BENCH_THREADS:-"1 $n"}
[ "$threads" = "1 1" ] && threads=1
result="$data/decoder.times"
# Coded streams are small and the decoders fast: five times the clips' length
# keeps start-up small beside the work with threads too.
frames_dec_sd=$((frames_sd * 5))
frames_dec_hd=$((frames_hd * 5))

bench_header "decoder: vantor decode -o null against ffmpeg -f null -, MPEG-2 streams made by ffmpeg from testsrc2"
printf '%-22s %-16s %9s %8s %9s %8s %7s %6s %7s %8s\n' stream "threads ours/ff" "vantor s" fps "ffmpeg s" fps \
    speed noise start-up "luma dB"
for job in "sd 720x576 $frames_dec_sd 8M" "hd 1920x1080 $frames_dec_hd 25M"; do
    set -- $job
    stream=$(make_stream "$1_$2" "$2" "$3" "$4")
    one=$(make_stream "$1_$2" "$2" 1 "$4")
    frames=$3
    height=${2#*x}
    name=$(basename "$stream" .m2v)
    db=$(decoded_psnr "$stream")
    for t in $threads auto; do
        if [ "$t" = auto ]; then
            label="auto $(vantor_auto_threads)/auto $(ffmpeg_auto_threads "$height")"
            given=""
            ff_given=""
        else
            label="$t/$t"
            given="--threads $t"
            ff_given="-threads $t"
        fi
        # shellcheck disable=SC2086  # the thread options are a word list
        bench_time "$result" -- "$vantor" decode "$stream" -o null $given \
            -- ffmpeg -nostdin -v error $ff_given -i "$stream" -f null - \
            -- "$vantor" decode "$one" -o null $given \
            -- ffmpeg -nostdin -v error $ff_given -i "$one" -f null -
        bench_figures "$result" 2 | awk -v name="$name" -v label="$label" -v f="$frames" -v db="$db" '
            { median[$1] = $2; lo[$1] = $3; hi[$1] = $4; ratio[$1] = $5; share[$1] = $7 }
            END {
                noise = 0; start = 0
                for (i = 0; i <= 1; i++) {
                    n = (hi[i] - lo[i]) / median[i]; if (n > noise) noise = n
                    if (share[i] > start) start = share[i]
                }
                printf "%-22s %-16s %9.3f %8.1f %9.3f %8.1f %7.3f %5.0f%% %5.1f%%%s %8s\n", name, label,
                    median[0], f / median[0], median[1], f / median[1], ratio[1], 100 * noise, 100 * start,
                    (start > 0.05 ? "*" : " "), db
            }'
    done
done
echo "speed = ffmpeg time / vantor time, median over the rounds (above 1: vantor faster)"
echo "noise = the larger (max - min) / median of the two sides: how far to trust a row"
echo "start-up = the larger of the two sides' one-frame job time over its whole job's (*: above 5 %)"
echo "threads: given to both (--threads / -threads), or each side's own choice (auto: ours the"
echo "processors up to 8, libavcodec's one more than the processors up to 16)"

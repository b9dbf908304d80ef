#!/bin/sh
# Reference MPEG-1 encoder, whole job: the plain and the optimised encoder
# (bench/refenc_encode, one thread) against `ffmpeg -c:v mpeg1video` with its
# default settings and the same bit rate, group length (12) and B pictures (2),
# also one thread, at 352x288 and 720x576, timed in one hyperfine run per size;
# then each output's PSNR against the source (frames paired by position).
#   refencoder.sh BUILD_DIR     (a native release build)
# BENCH_RUNS sets the runs per command (default 5), BENCH_FRAMES the frames
# per clip (default 250: 10 s at 25 frames per second).
set -eu
build=$1
encoder="$build/bench/refenc_encode"
[ -x "$encoder" ] || { echo "refencoder bench: $encoder is not built" >&2; exit 1; }
data="$build/benchdata"
mkdir -p "$data"
runs=${BENCH_RUNS:-5}
frames=${BENCH_FRAMES:-250}

make_clip() {  # name size
    [ -s "$data/$1" ] && return 0
    ffmpeg -v error -y -f lavfi -i "testsrc2=size=$2:rate=25" -frames:v "$frames" -pix_fmt yuv420p "$data/$1.tmp.y4m"
    mv "$data/$1.tmp.y4m" "$data/$1"
}

psnr() {  # coded source
    ffmpeg -nostdin -v info -i "$1" -i "$2" \
        -lavfi "[0:v]setpts=N/25/TB[a];[1:v]setpts=N/25/TB[b];[a][b]psnr" -f null - 2>&1 |
        sed -n 's/.*PSNR.* average:\([0-9.inf]*\).*/\1/p' | tail -n 1
}

rate() {  # coded: bit/s at 25 frames per second
    bytes=$(wc -c <"$1")
    awk -v b="$bytes" -v f="$frames" 'BEGIN { printf "%.0f", 8 * b * 25 / f }'
}

printf '%-9s %-10s %10s %9s %10s %8s\n' size encoder "time (s)" fps "bit/s" "PSNR dB"
for job in "352x288 1152000" "720x576 4000000"; do
    size=${job% *}
    bitrate=${job#* }
    clip="cif_$size.y4m"
    make_clip "$clip" "$size"
    src="$data/$clip"
    plain="$data/plain_$size.m1v"
    fast="$data/fast_$size.m1v"
    theirs="$data/ffmpeg_$size.m1v"
    csv="$data/refencoder_$size.csv"
    hyperfine -N --style none --warmup 1 --runs "$runs" --export-csv "$csv" \
        "$encoder $src -o $plain -b $bitrate -g 12 -m 3 --plain" \
        "$encoder $src -o $fast -b $bitrate -g 12 -m 3" \
        "ffmpeg -nostdin -v error -y -threads 1 -i $src -c:v mpeg1video -threads 1 -b:v $bitrate -g 12 -bf 2 $theirs" \
        >/dev/null
    if ! cmp -s "$plain" "$fast"; then
        echo "refencoder bench: the plain and the optimised encoder wrote different streams at $size" >&2
        exit 1
    fi
    # CSV rows: command,mean,stddev,median,user,system,min,max (seconds)
    means=$(awk -F, 'NR > 1 { printf "%s ", $2 }' "$csv")
    set -- $means
    for row in "plain $1 $plain" "optimised $2 $fast" "ffmpeg $3 $theirs"; do
        set -- $row
        printf '%-9s %-10s %10.3f %9.1f %10s %8s\n' "$size" "$1" "$2" "$(awk -v t="$2" -v f="$frames" 'BEGIN { print f / t }')" \
            "$(rate "$3")" "$(psnr "$3" "$src")"
    done
    set -- $means
    awk -v p="$1" -v o="$2" -v f="$3" -v s="$size" \
        'BEGIN { printf "%-9s optimised: %.1fx the plain encoder, %.2fx ffmpeg mpeg1video\n", s, p / o, f / o }'
done
echo "targets: optimised at least 10x plain; at least 1.0x ffmpeg at 352x288; PSNR within 0.5 dB of ffmpeg or better"

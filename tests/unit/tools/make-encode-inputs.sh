#!/bin/sh
# Makes the y4m files that the `vantor encode` tool tests read:
#   make-encode-inputs.sh OUTDIR
# All come from ffmpeg's generated testsrc2, so no media is checked in. A
# matching OUTDIR/.stamp (this script's checksum and the ffmpeg version) makes
# the run a no-op; build trees that share OUTDIR serialise on OUTDIR.lock.
set -eu

if [ $# -ne 1 ]; then
    echo "usage: make-encode-inputs.sh OUTDIR" >&2
    exit 2
fi
out=$1
case $out in
    /*) ;;
    *) out=$(pwd)/$out ;;
esac
if ! command -v ffmpeg >/dev/null 2>&1; then
    echo "make-encode-inputs: ffmpeg is not installed; run scripts/deps.sh" >&2
    exit 127
fi

recipe="recipe $(cksum <"$0" | cut -d' ' -f1-2); $(ffmpeg -hide_banner -version | head -n 1)"
mkdir -p "$out"
exec 9>"$out.lock"
flock 9
if [ -f "$out/.stamp" ] && [ "$(cat "$out/.stamp")" = "$recipe" ]; then
    exit 0
fi
rm -f "$out/.stamp"
work=$out/.work
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
cd "$work"

ff() {
    ffmpeg -nostdin -hide_banner -loglevel error -y "$@"
}
src() { # SIZE RATE
    echo "testsrc2=size=$1:rate=$2"
}

# testsrc2 moves every frame, so P and B pictures carry real motion.
ff -f lavfi -i "$(src 720x576 25)" -frames:v 50 -pix_fmt yuv420p progressive_720x576.y4m
# 50 Hz frames woven in pairs into 25 Hz frames, top field first (the header says It).
ff -f lavfi -i "$(src 720x576 50)" -vf interlace=scan=tff -frames:v 50 -pix_fmt yuv420p interlaced_720x576.y4m
ff -f lavfi -i "$(src 720x480 30000/1001)" -frames:v 12 -pix_fmt yuv420p ntsc_720x480.y4m
# Three macroblock rows: fewer than the encoder may be asked to run threads.
ff -f lavfi -i "$(src 352x48 25)" -frames:v 25 -pix_fmt yuv420p rows3_352x48.y4m
# What the encoder must refuse.
ff -f lavfi -i "$(src 64x48 25)" -frames:v 2 -pix_fmt yuv422p chroma422_64x48.y4m
# y4m takes odd sizes (chroma rounds up); written by hand, two grey frames of 69x48.
{
    printf 'YUV4MPEG2 W69 H48 F25:1 Ip A1:1 C420jpeg\n'
    for _ in 1 2; do
        printf 'FRAME\n'
        head -c $((69 * 48 + 2 * 35 * 24)) /dev/zero | tr '\0' '\200'
    done
} >odd_69x48.y4m
ff -f lavfi -i "$(src 64x48 25)" -frames:v 3 -pix_fmt yuv420p whole_64x48.y4m
head -c "$(($(wc -c <whole_64x48.y4m) - 100))" whole_64x48.y4m >truncated_64x48.y4m
rm whole_64x48.y4m
ff -f lavfi -i "$(src 64x48 25)" -frames:v 2 -c:v mpeg2video -f mpeg2video not_y4m.m2v

for f in *; do
    mv -f "$f" "$out/$f"
done
echo "$recipe" >"$out/.stamp"

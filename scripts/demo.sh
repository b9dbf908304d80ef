#!/bin/sh
# The main job of the project, end to end, on what exists today: a generated
# MPEG-2 clip decoded by the native tool and, through a DirectShow graph of the
# runtime's graph manager, by vantor.exe over VantorMpeg2Codec.ax under Wine on
# both Windows architectures; every picture compared with ffmpeg's decode.
set -eu
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$build" && pwd)
prefix=$build/wine-prefix
demo="$build/demo"
mkdir -p "$demo"

echo "VantorMpeg2Codec demo"
echo
echo "Built: native (ASan+UBSan), Windows i686 and x86_64 (mingw-w64, static runtime):"
echo "the decoder codec object, the DirectShow module VantorMpeg2Codec.ax and vantor.exe."
echo

clip="$demo/clip_720x576.m2v"
if [ ! -s "$clip" ]; then
    ffmpeg -v error -y -f lavfi -i "testsrc2=size=720x576:rate=25" -frames:v 100 \
        -c:v mpeg2video -b:v 6M -g 12 -bf 2 "$clip"
fi
ffmpeg -v error -y -idct simple -i "$clip" -f rawvideo -pix_fmt yuv420p "$demo/clip.ffmpeg.yuv"

# Compares the tool's YV12 samples (Y, V, U) with ffmpeg's I420 pictures.
compare() { # OURS
    perl -e '
        my ($w, $h) = (720, 576); my $y = $w * $h; my $c = $y / 4; my $f = $y + 2 * $c;
        open(my $a, "<:raw", $ARGV[0]) or die; open(my $b, "<:raw", $ARGV[1]) or die;
        my ($n, $bad) = (0, 0);
        while (read($a, my $pa, $f) == $f) {
            read($b, my $pb, $f) == $f or die "ffmpeg gave fewer frames\n";
            my $i420 = substr($pa, 0, $y) . substr($pa, $y + $c, $c) . substr($pa, $y, $c);
            $bad++ if $i420 ne $pb; $n++;
        }
        die "ffmpeg gave more frames\n" if read($b, my $rest, 1);
        print "   $n pictures, ", ($bad ? "$bad differ" : "all identical to ffmpeg"), "\n"; exit($bad ? 1 : 0);
        ' "$1" "$demo/clip.ffmpeg.yuv"
}

# Wine's path for a file of ours (drive Z: is the root).
winpath() {
    printf 'Z:%s' "$1" | tr / '\\'
}

echo "1. Decode the generated MPEG-2 clip (100 frames, 720x576) with the native tool, cut into"
echo "   random samples as a splitter would, and compare every picture with ffmpeg's decode:"
printf '   '
"$build/native/tools/vantor/vantor" decode "$clip" -o "$demo/clip.yuv" --format yv12 --cut random:7 2>&1
if ! compare "$demo/clip.yuv"; then echo "   MISMATCH"; exit 1; fi
echo

echo "2. The same clip through a DirectShow graph under Wine: vantor.exe's source filter, the"
echo "   Vantor Mpeg2 Decoder from VantorMpeg2Codec.ax beside it, vantor.exe's sink filter:"
for arch in win32 win64; do
    exe="$build/$arch/tools/vantor/vantor.exe"
    out="$demo/clip.$arch.yuv"
    printf '   %s: ' "$arch"
    rm -f "$out"
    # Wine's own sound drivers talk on stderr while a graph is built: not ours.
    if ! "$here/wine-run.sh" --prefix "$prefix" "$exe" decode "$(winpath "$clip")" -o "$(winpath "$out")" \
        --format yv12 --cut random:7 2>"$demo/$arch.log"; then
        grep -v '^ALSA lib' "$demo/$arch.log" || true
        echo "   FAILED ($arch)"
        exit 1
    fi
    grep -v '^ALSA lib' "$demo/$arch.log" || true
    if ! compare "$out"; then echo "   MISMATCH ($arch)"; exit 1; fi
done
"$here/wine-run.sh" --prefix "$prefix" --stop

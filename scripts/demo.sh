#!/bin/sh
# The main job of the project, end to end, on what exists today. It grows with
# the module: once the filters exist it encodes and decodes through DirectShow
# graphs under Wine.
set -eu
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
prefix=$(cd "$build" && pwd)/wine-prefix
demo="$build/demo"
mkdir -p "$demo"

echo "VantorMpeg2Codec demo"
echo
echo "Built: native (ASan+UBSan), Windows i686 and x86_64 (mingw-w64, static runtime)."
echo "Today the decoder codec object runs natively through 'vantor decode'; the"
echo "DirectShow module (VantorMpeg2Codec.ax) and the encoders are not built yet."
echo

clip="$demo/clip_720x576.m2v"
if [ ! -s "$clip" ]; then
    ffmpeg -v error -y -f lavfi -i "testsrc2=size=720x576:rate=25" -frames:v 100 \
        -c:v mpeg2video -b:v 6M -g 12 -bf 2 "$clip"
fi
echo "1. Decode a generated MPEG-2 clip (100 frames, 720x576) with the native tool, cut into"
echo "   random samples as a splitter would, and compare every picture with ffmpeg's decode:"
"$build/native/tools/vantor/vantor" decode "$clip" -o "$demo/clip.yuv" --format yv12 --cut random:7
ffmpeg -v error -y -idct simple -i "$clip" -f rawvideo -pix_fmt yuv420p "$demo/clip.ffmpeg.yuv"
# The tool writes YV12 samples (Y, V, U); compare after swapping the chroma planes.
if perl -e '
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
    ' "$demo/clip.yuv" "$demo/clip.ffmpeg.yuv"; then :; else echo "   MISMATCH"; exit 1; fi
echo
echo "2. The FFmpeg cross-build runs under Wine on both Windows architectures:"
for arch in win32 win64; do
    exe="$build/$arch/tests/unit/ffmpeg_link_tests.exe"
    printf '   %s: libavcodec MPEG-1/2 encode+decode round trip ... ' "$arch"
    if "$here/wine-run.sh" --prefix "$prefix" "$exe" --gtest_brief=1 >/dev/null 2>&1; then
        echo "ok"
    else
        echo "FAILED"
        exit 1
    fi
done
"$here/wine-run.sh" --prefix "$prefix" --stop

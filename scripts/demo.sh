#!/bin/sh
# The main job of the project, end to end: a generated MPEG-2 clip decoded by
# the native tool and, through a DirectShow graph of the runtime's graph
# manager, by vantor.exe over VantorMpeg2Codec.ax under Wine on both Windows
# architectures, every picture compared with ffmpeg's decode; then a raw clip
# encoded (MPEG-2 and MPEG-1) by the module's encoder filter in a graph and
# decoded again by its decoder filter, with frames, speed and PSNR.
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
echo "the codec objects, the DirectShow module VantorMpeg2Codec.ax and vantor.exe."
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
echo

# Luma PSNR of a decoded y4m against the source, frames paired by position.
psnr() { # DECODED SOURCE
    ffmpeg -v info -i "$1" -i "$2" -lavfi "[0:v]setpts=N/25/TB[a];[1:v]setpts=N/25/TB[b];[a][b]psnr" -f null - 2>&1 |
        sed -n 's/.*PSNR y:\([0-9.]*\).*/\1/p' | tail -1
}

# Runs vantor.exe under Wine, keeping only its own lines.
run_exe() { # LOG EXE ARGS...
    log=$1
    shift
    if ! "$here/wine-run.sh" --prefix "$prefix" "$@" 2>"$log"; then
        grep -v '^ALSA lib' "$log" || true
        return 1
    fi
    grep -v '^ALSA lib' "$log" | tr '\r' '\n' | grep -v '^ *$' | tail -1 || true
}

raw="$demo/raw_720x576.y4m"
if [ ! -s "$raw" ]; then
    ffmpeg -v error -y -f lavfi -i "testsrc2=size=720x576:rate=25" -frames:v 100 -pix_fmt yuv420p "$raw"
fi
echo "3. Encode a generated raw clip (100 frames, 720x576, YV12) in a DirectShow graph under Wine:"
echo "   vantor.exe's raw source, the Vantor Mpeg2 Encoder (MPEG-2 at 5 Mbit/s, N 15, M 3, and"
echo "   MPEG-1 from the reference encoder), vantor.exe's file sink; then decode each stream with"
echo "   the Vantor Mpeg2 Decoder in a second graph and measure it against the source:"
for arch in win32 win64; do
    exe="$build/$arch/tools/vantor/vantor.exe"
    for stream in mpeg2 mpeg1; do
        ext=m2v
        [ "$stream" = mpeg1 ] && ext=m1v
        coded="$demo/raw.$arch.$ext"
        decoded="$demo/raw.$arch.$stream.y4m"
        rm -f "$coded" "$decoded"
        printf '   %s %s encode: ' "$arch" "$stream"
        run_exe "$demo/$arch.encode.log" "$exe" encode "$(winpath "$raw")" -o "$(winpath "$coded")" \
            --stream "$stream" --bitrate 5000k || { echo "   FAILED ($arch $stream encode)"; exit 1; }
        printf '   %s %s decode: ' "$arch" "$stream"
        run_exe "$demo/$arch.decode.log" "$exe" decode "$(winpath "$coded")" -o "$(winpath "$decoded")" \
            --format yv12 || { echo "   FAILED ($arch $stream decode)"; exit 1; }
        frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
            -of default=nw=1:nk=1 "$coded")
        echo "   $frames pictures (ffmpeg counts them in the stream), luma PSNR $(psnr "$decoded" "$raw") dB"
        if [ "$frames" != 100 ]; then echo "   WRONG PICTURE COUNT ($arch $stream)"; exit 1; fi
    done
done
"$here/wine-run.sh" --prefix "$prefix" --stop

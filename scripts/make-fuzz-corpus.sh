#!/bin/sh
# Seed corpora for the fuzz targets, made from small ffmpeg-generated streams
# (lavfi sources) and framed the way each target reads its input:
#   make-fuzz-corpus.sh OUTDIR      (OUTDIR/<target>/seed-*)
# Idempotent: a stamp holds this script's checksum.
set -eu
out=$1
stamp="$out/.stamp"
recipe=$(cksum <"$0")
[ -f "$stamp" ] && [ "$(cat "$stamp")" = "$recipe" ] && exit 0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

gen() {  # name size codec extra-options...
    name=$1 size=$2 codec=$3
    shift 3
    ffmpeg -v error -y -f lavfi -i "testsrc2=size=$size:rate=25" -frames:v 4 -c:v "$codec" -g 3 "$@" "$work/$name"
}
gen a.m2v 64x48 mpeg2video -bf 1
gen b.m2v 48x32 mpeg2video -bf 0 -flags +ildct+ilme
gen c.m1v 32x32 mpeg1video -bf 1
ffmpeg -v error -y -f lavfi -i "testsrc2=size=48x32:rate=25" -f lavfi -i "sine=duration=0.2" -frames:v 3 \
    -c:v mpeg2video -c:a mp2 -f vob "$work/d.vob"
ffmpeg -v error -y -f lavfi -i "testsrc2=size=32x32:rate=25" -frames:v 3 -c:v mpeg1video -f mpeg "$work/e.mpg"

# The first sequence header of a stream, up to its first group or picture.
header() {
    perl -0777 -ne 'if (/(\x00\x00\x01\xB3.*?)(?=\x00\x00\x01[\xB8\x00])/s) { print $1 }' "$1"
}

for t in fuzz_corrector fuzz_decoder fuzz_demuxer fuzz_mediatype; do mkdir -p "$out/$t"; done
for s in a.m2v b.m2v c.m1v; do
    # corrector: frame duration 400000, 100-ns times, then 128-byte samples
    perl -0777 -e 'my $es = <STDIN>; print "\x01\x00"; for (my $i = 0; $i < length $es; $i += 128) { print "\x7F", substr($es, $i, 128) }' \
        <"$work/$s" >"$out/fuzz_corrector/seed-$s"
    # decoder: output format, VIDEOINFOHEADER, the header, 64x48, then ~1 KiB samples
    h=$(header "$work/$s" | od -An -v -tx1 | tr -d ' \n')
    perl -0777 -e 'my ($hex, $es) = ($ARGV[0], <STDIN>); my $h = pack("H*", $hex);
        print pack("CCC", 0, 1, length $h), $h, pack("vv", 48, 32);
        for (my $i = 0; $i < length $es; $i += 1009) { print "\x3F", substr($es, $i, 1009) }' "$h" \
        <"$work/$s" >"$out/fuzz_decoder/seed-$s"
    # mediatype: MEDIATYPE_Video, MPEG2_VIDEO, FORMAT_MPEG2Video, an MPEG2VIDEOINFO-sized block
    perl -e 'my $h = pack("H*", $ARGV[0]); my $block = ("\0" x 116) . pack("V", length $h) . ("\0" x 12) . $h;
        substr($block, 40, 8) = pack("VV", 400000, 0);
        substr($block, 76, 8) = pack("VV", 64, 48);
        print pack("CCCv", 0, 0, 3, length $block), $block' "$h" >"$out/fuzz_mediatype/seed-$s"
done
for s in d.vob e.mpg; do
    { printf '\377'; cat "$work/$s"; } >"$out/fuzz_demuxer/seed-$s"
done
printf '%s' "$recipe" >"$stamp"

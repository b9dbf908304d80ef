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
# A stream whose picture size changes in mid-flow.
cat "$work/a.m2v" "$work/b.m2v" >"$work/ab.m2v"
ffmpeg -v error -y -f lavfi -i "testsrc2=size=48x32:rate=25" -f lavfi -i "sine=duration=0.2" -frames:v 3 \
    -c:v mpeg2video -c:a mp2 -f vob "$work/d.vob"
ffmpeg -v error -y -f lavfi -i "testsrc2=size=32x32:rate=25" -frames:v 3 -c:v mpeg1video -f mpeg "$work/e.mpg"

# The first sequence header of a stream, up to its first group or picture.
header() {
    perl -0777 -ne 'if (/(\x00\x00\x01\xB3.*?)(?=\x00\x00\x01[\xB8\x00])/s) { print $1 }' "$1"
}

for t in fuzz_corrector fuzz_decoder fuzz_demuxer fuzz_mediatype fuzz_encoder fuzz_encoder_settings \
    fuzz_sequence_header fuzz_packet_input fuzz_captions; do
    mkdir -p "$out/$t"
done
for s in a.m2v b.m2v c.m1v ab.m2v; do
    # corrector: frame duration 400000, 100-ns times, then 128-byte samples
    perl -0777 -e 'my $es = <STDIN>; print "\x01\x00"; for (my $i = 0; $i < length $es; $i += 128) { print "\x7F", substr($es, $i, 128) }' \
        <"$work/$s" >"$out/fuzz_corrector/seed-$s"
    # decoder: output format, VIDEOINFOHEADER, the header, 64x48, then ~1 KiB samples
    h=$(header "$work/$s" | od -An -v -tx1 | tr -d ' \n')
    perl -0777 -e 'my ($hex, $es) = ($ARGV[0], <STDIN>); my $h = pack("H*", $hex);
        print pack("CCC", 0, 1, length $h), $h, pack("vv", 48, 32);
        for (my $i = 0; $i < length $es; $i += 1009) { print "\x3F", substr($es, $i, 1009) }' "$h" \
        <"$work/$s" >"$out/fuzz_decoder/seed-$s"
    # sequence header: the header with its extensions, then the group or picture after it
    head -c "$(($(header "$work/$s" | wc -c) + 12))" "$work/$s" >"$out/fuzz_sequence_header/seed-$s"
    # mediatype: MEDIATYPE_Video, MPEG2_VIDEO, FORMAT_MPEG2Video, an MPEG2VIDEOINFO-sized block
    perl -e 'my $h = pack("H*", $ARGV[0]); my $block = ("\0" x 116) . pack("V", length $h) . ("\0" x 12) . $h;
        substr($block, 40, 8) = pack("VV", 400000, 0);
        substr($block, 76, 8) = pack("VV", 64, 48);
        print pack("CCCv", 0, 0, 3, length $block), $block' "$h" >"$out/fuzz_mediatype/seed-$s"
done
for s in d.vob e.mpg; do
    { printf '\377'; cat "$work/$s"; } >"$out/fuzz_demuxer/seed-$s"
done
# captions: a group with a DVD caption unit of two blocks, then two pictures
# with A/53 cc_data, each with a slice
perl -e 'my $pic = sub { pack("C*", 0, 0, 1, 0, $_[0] << 6, 0x08, 0xFF, 0xF8, 0, 0, 1, 0xB2) . "GA94" .
        pack("C*", 3, 0xC2, 0xFF, 0xFC, 0x94, 0x20, 0xFD, 0x80, 0x80, 0xFF, 0, 0, 1, 1, 0x12) };
    print pack("C*", 0, 0, 1, 0xB8, 0, 8, 0, 0, 0, 0, 1, 0xB2), "CC", pack("C*", 1, 0xF8, 0x84,
        0xFF, 0x94, 0x20, 0xFE, 0x80, 0x80, 0xFF, 0xC1, 0xC2, 0xFE, 0x80, 0x80), $pic->(0), $pic->(1)' \
    >"$out/fuzz_captions/seed-units"
# packet input: a type with a frame duration, then the system stream in 128-byte samples
perl -0777 -e 'my $ps = <STDIN>; print "\x01"; for (my $i = 0; $i < length $ps; $i += 128) { print "\x7F", substr($ps, $i, 128) }' \
    <"$work/e.mpg" >"$out/fuzz_packet_input/seed-e.mpg"

# encoder: 16x16 raw frames of each input layout the converter takes (RGB as
# bottom-up DIBs), for each codec object: object, size, layout, a
# VIDEOINFOHEADER at 25 fps, N 12 M 3 at 1.152 Mbit/s, then five whole frames
# (the second with sample properties, top field first), a flush, two more
# frames and the end of stream.
raw() {  # name pix_fmt extra-filter
    ffmpeg -v error -y -f lavfi -i "testsrc2=size=16x16:rate=25" -frames:v 8 -vf "format=$2$3" -f rawvideo \
        "$work/$1.raw"
}
raw yv12 yuv420p ""
raw yuy2 yuyv422 ""
raw yvyu yvyu422 ""
raw uyvy uyvy422 ""
raw rgb24 bgr24 ",vflip"
raw rgb32 bgra ",vflip"
layout=0
for f in yv12 yuy2 yvyu uyvy rgb24 rgb32; do
    for object in 0 1 2; do
        perl -0777 -e 'my ($object, $layout, $raw) = (@ARGV[0, 1], <STDIN>);
            my $n = int(length($raw) / 8);
            print pack("CCCC", $object, 7, 7, $layout), pack("CC", 0, 1), pack("CCCCV", 1, 11, 2, 0, 1152000 - 32);
            my $frame = sub {
                my ($i, $control) = @_;
                my $take = $n < 1021 ? $n : 1021;
                print pack("C", $control), pack("C", int(($take - 1) / 4)), substr($raw, $i * $n, 1 + 4 * int(($take - 1) / 4)), "\0";
                print pack("CVVVqqVV", 1, 4, 0, $n, 0, 400000, 0, $n) if $control & 8;
            };
            $frame->($_, $_ == 1 ? 0x0D : 0x05) for 0 .. 4;
            print "\xFF";
            $frame->($_, 0x05) for 5 .. 6;
            print "\xFE"' "$object" "$layout" <"$work/$f.raw" >"$out/fuzz_encoder/seed-$f-$object"
    done
    layout=$((layout + 1))
done

# encoder_settings: for each codec object, a 64x48 YV12 VIDEOINFOHEADER and an
# interlaced VIDEOINFOHEADER2, negotiated, sized, reset to MPEG-1, set
# (bit rate, M, N, mode, label), the header rebuilt and negotiated again.
for object in 0 1; do
    for shape in 1 2; do
        perl -e 'my ($object, $shape) = @ARGV;
            print pack("CCCC", $object, 0, 0, $shape - 1), pack("C", $shape), pack("CC", 1, 1), pack("V", 0), "\0";
            print pack("CCCV", 0x05, 1, 1, 0) if $shape == 2;
            print pack("C", 1), pack("CC", 0, 72), pack("CC", 0, 56), pack("C", 12), "\0", pack("V", 4608), "\0\0";
            print pack("C*", 10, 11, 3, 4), pack("V", 2000), pack("C", 5), pack("V", 2), pack("C", 6), pack("V", 10);
            print pack("C*", 7, 2, 8, 12), "l\0a\0b\0e\0l\0\0\0", pack("C*", 9, 1, 1, 10, 11, 2, 10)' \
            "$object" "$shape" >"$out/fuzz_encoder_settings/seed-$object-$shape"
    done
done
printf '%s' "$recipe" >"$stamp"

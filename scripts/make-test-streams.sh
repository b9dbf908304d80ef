#!/bin/sh
# Makes the streams and reference decodes the tests read:
#   make-test-streams.sh OUTDIR
# Everything comes from ffmpeg's own generated sources (testsrc2, sine), so no
# media is checked in. The run is idempotent: OUTDIR/.stamp names the recipe
# (this script's checksum and the ffmpeg version) and a matching stamp makes the
# run a no-op. Several build trees may share OUTDIR and start at once, so the
# work is serialised on OUTDIR.lock. Needs only POSIX sh, ffmpeg (with ffprobe),
# mjpegtools' mpeg2enc (soft telecine, which ffmpeg's encoder cannot write) and
# perl.
set -eu

if [ $# -ne 1 ]; then
    echo "usage: make-test-streams.sh OUTDIR" >&2
    exit 2
fi
out=$1
case $out in
    /*) ;;
    *) out=$(pwd)/$out ;;
esac

if ! command -v ffmpeg >/dev/null 2>&1; then
    echo "make-test-streams: ffmpeg is not installed; run scripts/deps.sh" >&2
    exit 127
fi
if ! command -v mpeg2enc >/dev/null 2>&1; then
    echo "make-test-streams: mpeg2enc is not installed (mjpegtools); run scripts/deps.sh" >&2
    exit 127
fi
if ! command -v perl >/dev/null 2>&1; then
    echo "make-test-streams: perl is not installed" >&2
    exit 127
fi

recipe="recipe $(cksum <"$0" | cut -d' ' -f1-2); $(ffmpeg -hide_banner -version | head -n 1); mjpegtools $(dpkg-query -W -f='${Version}' mjpegtools 2>/dev/null || true)"
stamp=$out/.stamp

mkdir -p "$out"
exec 9>"$out.lock"
flock 9
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$recipe" ]; then
    exit 0
fi
rm -f "$stamp"

work=$out/.work
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
cd "$work"

# Two ffmpeg processes at a time: each is mostly single-threaded at these sizes,
# and CI has two cores. A failed job fails the whole run.
parallel=2
pids=""
running=0
run_job() {
    "$@" &
    pids="$pids $!"
    running=$((running + 1))
    if [ "$running" -ge "$parallel" ]; then
        wait_jobs
    fi
}
wait_jobs() {
    failed=0
    for pid in $pids; do
        wait "$pid" || failed=1
    done
    pids=""
    running=0
    if [ "$failed" -ne 0 ]; then
        echo "make-test-streams: a generation step failed" >&2
        exit 1
    fi
}

ff() {
    ffmpeg -nostdin -hide_banner -loglevel error -y "$@"
}

# testsrc2 moves every frame, so P and B pictures carry real motion and residue.
video() { # WIDTH HEIGHT [RATE]
    echo "testsrc2=size=$1x$2:rate=${3:-25}"
}

encode_mpeg1() {
    ff -f lavfi -i "$(video 352 288)" -frames:v 25 -pix_fmt yuv420p \
        -c:v mpeg1video -g 12 -bf 2 -b:v 1500k -f mpeg1video mpeg1_352x288.m1v
}
encode_mpeg2() { # NAME WIDTH HEIGHT FRAMES BITRATE [ENCODER OPTIONS...]
    name=$1 w=$2 h=$3 n=$4 rate=$5
    shift 5
    ff -f lavfi -i "$(video "$w" "$h")" -frames:v "$n" -pix_fmt yuv420p \
        -c:v mpeg2video -g 12 -b:v "$rate" "$@" -f mpeg2video "$name"
}
encode_interlaced() { # NAME tff|bff PIX_FMT FRAMES BITRATE
    # Pairs of 50 Hz progressive frames woven into 25 Hz frames.
    top=1
    [ "$2" = tff ] || top=0
    ff -f lavfi -i "$(video 720 576 50)" -vf "interlace=scan=$2,format=$3" -frames:v "$4" \
        -pix_fmt "$3" -c:v mpeg2video -g 12 -bf 2 -b:v "$5" -flags +ildct+ilme -top "$top" \
        -f mpeg2video "$1"
}
encode_aspect() { # NAME WIDTH HEIGHT ASPECT always|never
    ff -f lavfi -i "$(video "$2" "$3")" -frames:v 6 -pix_fmt yuv420p -c:v mpeg2video -g 12 -bf 2 \
        -b:v 5M -aspect "$4" -seq_disp_ext "$5" -f mpeg2video "$1"
}
encode_switch_piece() { # NAME WIDTH HEIGHT ASPECT
    ff -f lavfi -i "$(video "$2" "$3")" -frames:v 12 -pix_fmt yuv420p -c:v mpeg2video -g 6 -bf 2 \
        -b:v 4M -aspect "$4" -f mpeg2video "$1"
}
# The pieces one after another as a broadcast switches channels: no
# sequence_end_code between them, only at the end.
join_pieces() { # OUT PIECE...
    out_name=$1
    shift
    perl -e 'binmode STDOUT; my @in = @ARGV;
             for my $i (0 .. $#in) {
                 open(my $f, "<:raw", $in[$i]) or die "$in[$i]: $!"; local $/; my $b = <$f>;
                 $b =~ s/\x00\x00\x01\xB7\z// if $i < $#in;
                 print $b;
             }' "$@" >"$out_name"
}
encode_mpeg1_aspect() {
    # 4:3 on 352x288 is written as pel_aspect_ratio 8 (0.9157, 625-line 4:3).
    ff -f lavfi -i "$(video 352 288)" -frames:v 6 -pix_fmt yuv420p -c:v mpeg1video -g 12 -bf 2 \
        -b:v 1500k -aspect 4:3 -f mpeg1video mpeg1_352x288_4x3.m1v
}
encode_telecine() {
    # 23.976 fps film flagged for 29.97 fps display (3:2 pulldown): picture by
    # picture, top_field_first and repeat_first_field go 11 00 01 10.
    ff -f lavfi -i "$(video 720 480 24000/1001)" -frames:v 24 -pix_fmt yuv420p \
        -f yuv4mpegpipe film.y4m
    mpeg2enc -v 0 -M 0 -f 8 -F 4 -p -a 2 -R 2 -g 12 -G 12 -o mpeg2_720x480_telecine.m2v \
        <film.y4m 2>/dev/null
    rm -f film.y4m
}
encode_vob() {
    ff -f lavfi -i "$(video 720 576)" -f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 \
        -frames:v 25 -pix_fmt yuv420p -c:v mpeg2video -g 12 -bf 2 -b:v 5M -aspect 4:3 \
        -c:a mp2 -b:a 192k -f vob mpeg2_720x576.vob
}
encode_mpg() {
    ff -f lavfi -i "$(video 352 288)" -f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 \
        -frames:v 25 -pix_fmt yuv420p -c:v mpeg1video -g 12 -bf 2 -b:v 1500k \
        -c:a mp2 -b:a 128k -f mpeg mpeg1_352x288.mpg
}

# The same stream with every sequence_extension's chroma_format set to 4:4:4
# (ffmpeg's encoder writes no 4:4:4): only its headers are meaningful, for the
# refusal of a chroma format that the decoder does not decode.
claim_444() { # IN OUT
    perl -e 'binmode STDIN; binmode STDOUT; local $/; $_ = <STDIN>;
             s/\x00\x00\x01\xB5([\x10-\x1F])(.)/"\x00\x00\x01\xB5$1" . chr(ord($2) | 0x06)/gse;
             print;' <"$1" >"$2"
}

# The same stream with every sequence_display_extension's display_horizontal_size
# set to WIDTH (ffmpeg's encoder writes the picture's own size there): the
# display aspect then belongs to a display rectangle narrower than the picture.
set_display_width() { # IN OUT WIDTH
    perl -e 'binmode STDIN; binmode STDOUT; local $/; $_ = <STDIN>; my $width = $ARGV[0];
             my @at;
             while (/\x00\x00\x01\xB5([\x20-\x2F])/gs) {
                 push @at, pos($_) + ((ord($1) & 1) ? 3 : 0);  # after colour_description
             }
             for my $p (@at) {
                 my @d = unpack("C2", substr($_, $p, 2));
                 # display_horizontal_size (14 bits), marker_bit, display_vertical_size
                 substr($_, $p, 2) = pack("C2", $width >> 6, (($width & 0x3F) << 2) | ($d[1] & 3));
             }
             print;' "$3" <"$1" >"$2"
}

# The same stream with every group_of_pictures header (start code and its four
# bytes of time code and flags) taken out. Start codes cannot be emulated inside
# MPEG video, so a byte match is exact.
strip_gops() { # IN OUT
    perl -e 'binmode STDIN; binmode STDOUT; local $/; $_ = <STDIN>;
             s/\x00\x00\x01\xB8.{4}//gs; print;' <"$1" >"$2"
}

# The pictures that ffmpeg's decoder makes, with the IDCT that every build of
# ours uses, in decode order's display order, never duplicated or dropped.
reference_yuv() { # STREAM [PIX_FMT]
    ff -idct simple -i "$1" -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt "${2:-yuv420p}" \
        "$1.yuv"
}
# The decoder's converter uses exactly these libswscale flags.
reference_packed() { # STREAM PIX_FMT
    ff -idct simple -i "$1" -map 0:v:0 -fps_mode passthrough \
        -vf scale=flags=bilinear+accurate_rnd+full_chroma_int+full_chroma_inp \
        -pix_fmt "$2" -f rawvideo "$1.$2"
}

# What ffprobe says of each picture, in display order, one line per picture.
picture_facts() { # STREAM
    {
        echo "# pict_type interlaced_frame top_field_first repeat_pict"
        ffprobe -v error -show_entries frame=pict_type,interlaced_frame,top_field_first,repeat_pict \
            -of default=noprint_wrappers=1 "$1" |
            perl -ne 'chomp; my ($k, $v) = split /=/, $_, 2; $f{$k} = $v;
                      if ($k eq "repeat_pict") {
                          print join(" ", @f{qw(pict_type interlaced_frame top_field_first repeat_pict)}), "\n";
                          %f = ();
                      }'
    } >"$1.facts"
}

count_frames() { # STREAM WIDTH HEIGHT [CHROMA_ROW_DIVISOR]
    rows=${4:-2}
    frame=$(($2 * $3 + 2 * (($2 + 1) / 2) * (($3 + rows - 1) / rows)))
    size=$(wc -c <"$1.yuv")
    if [ "$size" -eq 0 ] || [ $((size % frame)) -ne 0 ]; then
        echo "make-test-streams: $1.yuv holds $size bytes, not whole ${2}x$3 frames" >&2
        exit 1
    fi
    echo $((size / frame)) >"$1.frames"
}

run_job encode_mpeg1
run_job encode_mpeg2 mpeg2_720x576.m2v 720 576 25 5M -bf 2
run_job encode_mpeg2 mpeg2_720x576_nob.m2v 720 576 25 5M -bf 0
run_job encode_interlaced mpeg2_720x576_interlaced.m2v tff yuv420p 25 5M
run_job encode_interlaced mpeg2_720x576_bff.m2v bff yuv420p 25 5M
run_job encode_interlaced mpeg2_720x576_422.m2v tff yuv422p 10 8M
run_job encode_telecine
run_job encode_mpeg1_aspect
for size in 720x576 720x480; do
    for aspect in 16x9 4x3; do
        for ext in always never; do
            run_job encode_aspect "mpeg2_${size}_${aspect}_sde_$ext.m2v" "${size%x*}" "${size#*x}" \
                "$(echo "$aspect" | tr x :)" "$ext"
        done
    done
done
run_job encode_mpeg2 mpeg2_350x288.m2v 350 288 10 2M -bf 2
run_job encode_mpeg2 mpeg2_720x576_closed.m2v 720 576 25 5M -bf 2 -flags +cgop -sc_threshold 1000000000
run_job encode_mpeg2 mpeg2_722x480.m2v 722 480 25 5M -bf 2
run_job encode_mpeg2 mpeg2_1920x1080.m2v 1920 1080 10 15M -bf 2
run_job encode_vob
run_job encode_switch_piece switch_720x576.m2v 720 576 4:3
run_job encode_switch_piece switch_544x576.m2v 544 576 4:3
run_job encode_switch_piece switch_352x288.m2v 352 288 4:3
run_job encode_switch_piece switch_720x576_16x9.m2v 720 576 16:9
run_job encode_switch_piece switch_720x480.m2v 720 480 4:3
run_job encode_mpg
wait_jobs
strip_gops mpeg2_720x576.m2v mpeg2_720x576_nogop.m2v
join_pieces mpeg2_size_switches.m2v switch_720x576.m2v switch_544x576.m2v switch_352x288.m2v \
    switch_720x576_16x9.m2v switch_720x480.m2v
join_pieces mpeg2_size_grows.m2v switch_352x288.m2v switch_720x576_16x9.m2v
join_pieces mpeg2_aspect_switch.m2v switch_720x576.m2v switch_720x576_16x9.m2v
claim_444 mpeg2_720x576_422.m2v mpeg2_720x576_444.m2v
set_display_width mpeg2_720x576_16x9_sde_always.m2v mpeg2_720x576_16x9_sde_704.m2v 704
if cmp -s mpeg2_720x576_422.m2v mpeg2_720x576_444.m2v; then
    echo "make-test-streams: mpeg2_720x576_422.m2v has no sequence_extension to change" >&2
    exit 1
fi
if cmp -s mpeg2_720x576_16x9_sde_always.m2v mpeg2_720x576_16x9_sde_704.m2v; then
    echo "make-test-streams: mpeg2_720x576_16x9_sde_always.m2v has no sequence_display_extension" >&2
    exit 1
fi
if [ "$(wc -c <mpeg2_720x576_nogop.m2v)" -ge "$(wc -c <mpeg2_720x576.m2v)" ]; then
    echo "make-test-streams: mpeg2_720x576.m2v has no group_of_pictures header to remove" >&2
    exit 1
fi

streams="mpeg1_352x288.m1v:352:288 mpeg2_720x576.m2v:720:576 mpeg2_720x576_nob.m2v:720:576
mpeg2_720x576_interlaced.m2v:720:576 mpeg2_720x576_closed.m2v:720:576 mpeg2_720x576_nogop.m2v:720:576
mpeg2_722x480.m2v:722:480 mpeg2_1920x1080.m2v:1920:1080 mpeg2_720x576.vob:720:576 mpeg1_352x288.mpg:352:288
mpeg2_720x576_bff.m2v:720:576 mpeg2_720x480_telecine.m2v:720:480 mpeg1_352x288_4x3.m1v:352:288
mpeg2_350x288.m2v:350:288 mpeg2_720x576_16x9_sde_704.m2v:720:576
switch_720x576.m2v:720:576 switch_544x576.m2v:544:576 switch_352x288.m2v:352:288
switch_720x576_16x9.m2v:720:576 switch_720x480.m2v:720:480"
for size in 720x576 720x480; do
    for aspect in 16x9 4x3; do
        for ext in always never; do
            streams="$streams mpeg2_${size}_${aspect}_sde_$ext.m2v:${size%x*}:${size#*x}"
        done
    done
done

for s in $streams; do
    run_job reference_yuv "${s%%:*}"
    run_job picture_facts "${s%%:*}"
done
run_job reference_yuv mpeg2_720x576_422.m2v yuv422p
run_job picture_facts mpeg2_720x576_422.m2v
for s in mpeg2_720x576.m2v mpeg2_722x480.m2v mpeg2_350x288.m2v mpeg2_720x576_422.m2v; do
    for fmt in yuyv422 uyvy422 nv12 bgr24 bgra; do
        run_job reference_packed "$s" "$fmt"
    done
done
run_job reference_packed mpeg2_720x576_422.m2v yuv420p
wait_jobs
for s in $streams; do
    name=${s%%:*}
    size=${s#*:}
    count_frames "$name" "${size%%:*}" "${size#*:}"
done
count_frames mpeg2_720x576_422.m2v 720 576 1
# Taking the group headers out must not change a picture; when it does not, one
# copy of the reference decode serves both streams.
if cmp -s mpeg2_720x576.m2v.yuv mpeg2_720x576_nogop.m2v.yuv; then
    ln -f mpeg2_720x576.m2v.yuv mpeg2_720x576_nogop.m2v.yuv
fi

cat >README <<'EOF'
Generated by scripts/make-test-streams.sh from ffmpeg's testsrc2 and sine
sources; remade when the script or the ffmpeg version changes (.stamp).
25 frames at 25 fps unless said.

Streams
  mpeg1_352x288.m1v             MPEG-1 video, GOP 12, 2 B pictures, 1.5 Mbit/s
  mpeg2_720x576.m2v             MPEG-2 video, progressive, GOP 12, 2 B pictures, open GOPs, 5 Mbit/s
  mpeg2_720x576_nob.m2v         the same without B pictures
  mpeg2_720x576_interlaced.m2v  interlaced source, field DCT and field motion, top field first
  mpeg2_720x576_closed.m2v      closed GOPs
  mpeg2_720x576_nogop.m2v       mpeg2_720x576.m2v with every group_of_pictures header removed
  mpeg2_722x480.m2v             MPEG-2, a width that is not a multiple of 16 (or 4)
  mpeg2_1920x1080.m2v           MPEG-2, 10 frames, 15 Mbit/s
  mpeg2_720x576.vob             MPEG-2 program stream (4:3 display): MPEG-2 video and an MPEG audio layer II stream
  mpeg1_352x288.mpg             MPEG-1 system stream: MPEG-1 video and an MPEG audio layer II stream
  mpeg2_720x576_bff.m2v         interlaced like mpeg2_720x576_interlaced.m2v, bottom field first
  mpeg2_720x576_422.m2v         interlaced 4:2:2 (top field first), 10 frames, 8 Mbit/s
  mpeg2_720x576_444.m2v         mpeg2_720x576_422.m2v with sequence_extension's chroma_format
                                set to 4:4:4: only its headers make sense (no reference decode)
  mpeg2_720x480_telecine.m2v    24 frames of 23.976 fps film coded by mjpegtools' mpeg2enc with
                                3:2 pulldown flags (repeat_first_field, alternating
                                top_field_first), progressive frames, 4:3, B pictures
  mpeg1_352x288_4x3.m1v         MPEG-1, 6 frames, pel_aspect_ratio 8 (0.9157: 4:3 at 352x288)
  mpeg2_350x288.m2v             MPEG-2, 10 frames, an odd chroma width (175)
  mpeg2_WxH_AxB_sde_always.m2v  MPEG-2, 6 frames, WxH 720x576 or 720x480, display aspect AxB
  mpeg2_WxH_AxB_sde_never.m2v   16x9 or 4x3, with (always) or without (never) a
                                sequence_display_extension (whose display size is the picture's)
  switch_WxH[_16x9].m2v         MPEG-2, 12 frames, GOP 6, 2 B pictures, 4 Mbit/s, 4:3 (or 16:9):
                                720x576, 544x576, 352x288, 720x576 16:9 and 720x480
  mpeg2_size_switches.m2v       those five one after another, as a broadcast switches: no
                                sequence_end_code between them (no reference decode: the
                                pieces' own are its pictures)
  mpeg2_size_grows.m2v          switch_352x288.m2v, then switch_720x576_16x9.m2v, the same way
  mpeg2_aspect_switch.m2v       switch_720x576.m2v, then switch_720x576_16x9.m2v, the same way
  mpeg2_720x576_16x9_sde_704.m2v  mpeg2_720x576_16x9_sde_always.m2v with display_horizontal_size
                                704: 16:9 belongs to 704x576, so the whole picture is 20:11
                                (ffprobe still calls it 16:9: it ignores the display size)

Reference decodes, for each stream S above (ffmpeg -idct simple)
  S.yuv        the decoded pictures in display order, planar (Y, U, V) in the stream's
               own chroma format (4:2:2 for mpeg2_720x576_422.m2v, else 4:2:0), no padding
  S.frames     the number of pictures in S.yuv
  S.facts      ffprobe's facts of each picture in display order, a line each after one
               comment line: pict_type interlaced_frame top_field_first repeat_pict
For mpeg2_720x576.m2v, mpeg2_722x480.m2v, mpeg2_350x288.m2v and mpeg2_720x576_422.m2v
also, converted by libswscale with bilinear+accurate_rnd+full_chroma_int+full_chroma_inp:
  S.yuyv422    packed 4:2:2, Y0 U Y1 V
  S.uyvy422    packed 4:2:2, U Y0 V Y1
  S.nv12       planar Y, then U and V interleaved, 4:2:0
  S.bgr24      packed B, G, R, top row first
  S.bgra       packed B, G, R, A (255), top row first
and for mpeg2_720x576_422.m2v
  S.yuv420p    planar 4:2:0 (Y, U, V)
EOF

for f in *; do
    mv -f "$f" "$out/$f"
done
echo "$recipe" >"$stamp"

#!/bin/sh
# `vantor encode` end to end, one case per run, for either program:
#   encode_tool_test.sh --native VANTOR               --inputs DIR --work DIR CASE
#   encode_tool_test.sh --wine RUNNER PREFIX VANTOR.EXE --inputs DIR --work DIR CASE
# The streams must decode without an error in ffmpeg (-err_detect explode) and
# libmpeg2, to as many pictures as the y4m has; their headers must say what the
# options say (ffprobe and mpeg_stream_facts.pl read them); the luma must stay
# near the source's; and bad input must end in one line and a non-zero exit.
# Inputs: make-encode-inputs.sh. Needs ffmpeg, ffprobe, mpeg2dec, perl.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
flavour=$1
case $flavour in
    --native)
        vantor=$2
        shift 2
        ;;
    --wine)
        runner=$2 prefix=$3 vantor=$4
        shift 4
        ;;
    *)
        echo "usage: encode_tool_test.sh --native VANTOR | --wine RUNNER PREFIX VANTOR.EXE ..." >&2
        exit 2
        ;;
esac
[ "$1" = --inputs ] && [ "$3" = --work ] || { echo "encode_tool_test: --inputs DIR --work DIR CASE" >&2; exit 2; }
inputs=$2 workroot=$4 case=$5
work=$workroot/$case
rm -rf "$work"
mkdir -p "$work"

failures=0
fail() {
    echo "FAIL [$case]: $*" >&2
    failures=$((failures + 1))
}

# A path as the program under test reads it (Wine reaches the root as Z:).
p() {
    if [ "$flavour" = --wine ]; then
        printf 'Z:%s' "$1" | tr / '\\'
    else
        printf '%s' "$1"
    fi
}

# Runs the program; $rc is its exit code, $work/stderr what it said (without
# the lines Wine's own drivers and our runner write).
vantor() {
    set +e
    if [ "$flavour" = --wine ]; then
        "$runner" --prefix "$prefix" "$vantor" "$@" >/dev/null 2>"$work/stderr.raw"
    else
        "$vantor" "$@" >/dev/null 2>"$work/stderr.raw"
    fi
    rc=$?
    set -e
    # A Windows console program ends its lines with CR LF.
    tr -d '\r' <"$work/stderr.raw" | grep -v -e '^ALSA lib' -e '^wine-run:' >"$work/stderr" || true
}

lines() { wc -l <"$1" | tr -d ' '; }

# The run succeeded and said only "encoded N frames WxH in S s (F fps), B bit/s",
# after one warning line for each OPTION named (an option the stream type does
# not act on) and none for any other.
expect_encoded() { # FRAMES WIDTH HEIGHT [OPTION...]
    if [ "$rc" -ne 0 ]; then
        fail "exit $rc: $(cat "$work/stderr")"
        return 1
    fi
    frames=$1 width=$2 height=$3
    shift 3
    grep -v '^vantor: warning: ' "$work/stderr" >"$work/summary" || true
    if [ "$(lines "$work/summary")" -ne 1 ] ||
        ! grep -Eq "^encoded $frames frames ${width}x$height in [0-9]+\.[0-9]{2} s \([0-9]+\.[0-9] fps\), [0-9]+ bit/s$" "$work/summary"; then
        fail "summary: $(cat "$work/stderr")"
    fi
    warned=$(sed -n 's/^vantor: warning: \(--[a-z-]*\) has no effect: .*/\1/p' "$work/stderr" | sort | tr '\n' ' ')
    expected=$(printf '%s\n' "$@" | sed '/^$/d' | sort | tr '\n' ' ')
    [ "$warned" = "$expected" ] || fail "warnings for '$warned', not for '$expected': $(cat "$work/stderr")"
}

# One line naming the problem, exit code CODE, and no output left behind.
expect_refused() { # CODE TEXT OUTPUT
    if [ "$rc" -ne "$1" ]; then
        fail "exit $rc, not $1: $(cat "$work/stderr")"
    elif [ "$(lines "$work/stderr")" -ne 1 ] || ! grep -q -e "$2" "$work/stderr"; then
        fail "message without '$2': $(cat "$work/stderr")"
    fi
    if [ -n "${3:-}" ] && [ -e "$3" ]; then
        fail "$3 was left behind"
    fi
}

# ffmpeg with every error fatal, and libmpeg2, each decode FRAMES pictures.
expect_decodes() { # STREAM FRAMES
    if ! ffmpeg -nostdin -v error -xerror -err_detect explode -i "$1" -f framemd5 - >"$work/framemd5" 2>"$work/ffmpeg.log" ||
        [ -s "$work/ffmpeg.log" ]; then
        fail "ffmpeg -err_detect explode: $(head -c 500 "$work/ffmpeg.log")"
    fi
    n=$(grep -vc '^#' "$work/framemd5" || true)
    [ "$n" -eq "$2" ] || fail "ffmpeg decodes $n pictures, not $2"
    # libmpeg2 conceals what it cannot decode; its verbose trace names the
    # states, INVALID among them, and its plain run counts the pictures.
    mpeg2dec -v -o null "$1" >"$work/mpeg2dec.log" 2>&1 || fail "mpeg2dec exits with $?"
    if grep -q INVALID "$work/mpeg2dec.log"; then
        fail "libmpeg2: $(grep -m 3 INVALID "$work/mpeg2dec.log")"
    fi
    n=$(mpeg2dec -o null "$1" 2>&1 | sed -n 's/^\([0-9]*\) frames decoded.*/\1/p')
    [ "${n:-0}" -eq "$2" ] || fail "libmpeg2 decodes ${n:-0} pictures, not $2"
}

# The headers' values, as NAME=VALUE pairs.
expect_facts() { # STREAM NAME=VALUE...
    stream=$1
    shift
    perl "$here/mpeg_stream_facts.pl" "$stream" >"$work/facts"
    for want in "$@"; do
        grep -qx -e "$want" "$work/facts" || fail "$want, but the stream has $(grep "^${want%%=*}=" "$work/facts")"
    done
}

# Picture types in display order (ffprobe): an I picture every N, M - 1 B
# pictures between anchors, and the last picture an anchor.
expect_gop() { # STREAM FRAMES N M
    ffprobe -v error -show_entries frame=pict_type -of default=nw=1 "$1" | sed -n 's/^pict_type=//p' | tr -d '\n' \
        >"$work/types"
    want=$(awk -v f="$2" -v n="$3" -v m="$4" 'BEGIN {
        for (i = 0; i < f; i++) { k = i % n; t = k == 0 ? "I" : k % m == 0 ? "P" : "B"; s = s t }
        if (substr(s, f, 1) == "B") s = substr(s, 1, f - 1) "P"
        print s }')
    [ "$(cat "$work/types")" = "$want" ] || fail "picture types $(cat "$work/types"), not $want"
}

# Every frame interlaced (ffprobe), with top_field_first TFF.
expect_fields() { # STREAM TFF
    ffprobe -v error -show_entries frame=interlaced_frame,top_field_first -of default=nw=1 "$1" |
        grep -E '^(interlaced_frame|top_field_first)=' | sort -u | tr '\n' ' ' >"$work/fields"
    [ "$(cat "$work/fields")" = "interlaced_frame=1 top_field_first=$2 " ] || fail "ffprobe: $(cat "$work/fields")"
}

# The luma PSNR of the stream against its y4m, frames paired by position: both
# are renumbered on one time base (setpts=N/25/TB alone keeps each input's own
# base, and an elementary stream's 1/1200000 rounds frames onto wrong partners).
# luma_psnr sets $y (empty when ffmpeg cannot compare them).
luma_psnr() { # SOURCE STREAM
    y=""
    if ffmpeg -nostdin -i "$1" -i "$2" -lavfi "[0:v]settb=1/25,setpts=N[a];[1:v]settb=1/25,setpts=N[b];[a][b]psnr" \
        -f null - 2>"$work/psnr.log"; then
        y=$(sed -n 's/.*PSNR y:\([0-9.]*\).*/\1/p' "$work/psnr.log" | tail -n 1)
    else
        fail "ffmpeg cannot compare $2 with its source"
    fi
}
expect_psnr() { # SOURCE STREAM FLOOR
    luma_psnr "$1" "$2"
    awk -v y="${y:-0}" -v floor="$3" 'BEGIN { exit !(y >= floor) }' || fail "luma PSNR ${y:-?} dB, below $3 dB"
    echo "[$case] luma PSNR ${y:-?} dB"
}

progressive=$inputs/progressive_720x576.y4m
interlaced=$inputs/interlaced_720x576.y4m
out=$work/out.m2v

case $case in
    format_*)
        # Each input route of the encoder, at the MPEG-2 defaults: 5 Mbit/s CBR, N 15, M 3.
        vantor encode "$(p "$progressive")" -o "$(p "$out")" --input-format "${case#format_}"
        expect_encoded 50 720 576 || exit 1
        expect_decodes "$out" 50
        expect_facts "$out" mpeg2=1 width=720 height=576 frame_rate_code=3 bit_rate=5000000 vbv_buffer_size=112 \
            progressive_sequence=1 sequence_end=1
        expect_gop "$out" 50 15 3
        expect_psnr "$progressive" "$out" 30
        ;;
    options)
        vantor encode "$(p "$progressive")" -o "$(p "$out")" --bitrate 4M --gop 12 --ref-distance 2 \
            --rate-control cbr --input-format yuy2 --label "a label"
        # The label is kept by the encoder, never written: the one option without effect.
        expect_encoded 50 720 576 --label || exit 1
        expect_decodes "$out" 50
        expect_facts "$out" bit_rate=4000000
        expect_gop "$out" 50 12 2
        expect_psnr "$progressive" "$out" 30
        ;;
    ntsc_kbit)
        # 29.97 Hz, and a rate below 256 kbit/s, which the filter's SetBitRate reads in kbit/s.
        vantor encode "$(p "$inputs/ntsc_720x480.y4m")" -o "$(p "$out")" --bitrate 240k --gop 6 --ref-distance 1
        expect_encoded 12 720 480 || exit 1
        expect_decodes "$out" 12
        expect_facts "$out" width=720 height=480 frame_rate_code=4 bit_rate=240000
        expect_gop "$out" 12 6 1
        ;;
    interlaced_tff)
        # The y4m header's It is enough.
        vantor encode "$(p "$interlaced")" -o "$(p "$out")" --input-format rgb32
        expect_encoded 50 720 576 || exit 1
        expect_decodes "$out" 50
        expect_facts "$out" progressive_sequence=0 top_field_first=1
        expect_fields "$out" 1
        expect_psnr "$interlaced" "$out" 30
        ;;
    interlaced_bff)
        vantor encode "$(p "$interlaced")" -o "$(p "$out")" --interlaced bff --input-format uyvy
        expect_encoded 50 720 576 || exit 1
        expect_decodes "$out" 50
        expect_facts "$out" progressive_sequence=0 top_field_first=0
        expect_fields "$out" 0
        ;;
    fixed_quantisers)
        vantor encode "$(p "$progressive")" -o "$(p "$out")" --rate-control fixed --quantiser 4,5,6
        if [ "$flavour" = --wine ]; then
            # The filter's interfaces have no quantiser setting.
            expect_refused 2 "--quantiser" "$out"
        else
            expect_encoded 50 720 576 || exit 1
            expect_decodes "$out" 50
            expect_facts "$out" qscale_I=4 qscale_P=5 qscale_B=6
        fi
        ;;
    vbv)
        # 3000 kbit is 183.1 units of 16 384 bits: the header states 184.
        # The Windows program sets it through the filter's ICodecAPI.
        vantor encode "$(p "$progressive")" -o "$(p "$out")" --bitrate 8M --vbv 3000
        expect_encoded 50 720 576 || exit 1
        expect_decodes "$out" 50
        expect_facts "$out" bit_rate=8000000 vbv_buffer_size=184
        ;;
    vbr)
        quantisers=""
        [ "$flavour" = --native ] && quantisers="--quantiser 3,4,5"
        # shellcheck disable=SC2086
        vantor encode "$(p "$progressive")" -o "$(p "$out")" --rate-control vbr $quantisers --bitrate 8M
        expect_encoded 50 720 576 || exit 1
        expect_decodes "$out" 50
        expect_facts "$out" bit_rate=8000000
        expect_psnr "$progressive" "$out" 30
        ;;
    threads)
        # One slice thread, the automatic count and 8, at 36 macroblock rows and
        # at 3 (fewer rows than threads): never a broken stream, and at most a
        # little quality lost (motion search and rate control see less of the
        # picture per slice: ffmpeg itself loses 0.8 dB on this clip from 1 to
        # 16 threads). The Windows program sets the filter's count through
        # ICodecAPI.
        for picture in "$progressive 50 720 576" "$inputs/rows3_352x48.y4m 25 352 48"; do
            # shellcheck disable=SC2086
            set -- $picture
            source=$1 frames=$2 width=$3 height=$4
            single=""
            for threads in 1 0 8; do
                stream=$work/${width}x$height-$threads.m2v
                vantor encode "$(p "$source")" -o "$(p "$stream")" --threads "$threads"
                expect_encoded "$frames" "$width" "$height" || continue
                expect_decodes "$stream" "$frames"
                luma_psnr "$source" "$stream"
                echo "[$case] ${width}x$height, --threads $threads: luma PSNR ${y:-?} dB"
                [ "$threads" -eq 1 ] && single=$y
                awk -v y="${y:-0}" -v single="${single:-99}" 'BEGIN { exit !(y >= single - 1 && y >= 25) }' ||
                    fail "${width}x$height, --threads $threads: luma PSNR ${y:-?} dB, one thread ${single:-?} dB"
            done
        done
        # Each slice thread codes its own rows, so the count shows in the bytes.
        ! cmp -s "$work/720x576-1.m2v" "$work/720x576-8.m2v" || fail "--threads 1 and 8 give the same stream"
        vantor encode "$(p "$progressive")" -o "$(p "$out")" --threads 65
        expect_refused 2 "--threads" "$out"
        ;;
    mpeg1)
        # Until the MPEG-1 codec object joins the encoder, MPEG-1 is refused in one line.
        # The MPEG-1 encoder takes the group length but no rate control and
        # no interlacing: the program says so and codes the stream.
        vantor encode "$(p "$progressive")" -o "$(p "$work/out.m1v")" --gop 6 --rate-control vbr --interlaced tff
        if [ "$rc" -eq 0 ]; then
            expect_encoded 50 720 576 --rate-control --interlaced
            expect_decodes "$work/out.m1v" 50
            expect_facts "$work/out.m1v" mpeg2=0 width=720 height=576
        else
            expect_refused 1 "MPEG-1" "$work/out.m1v"
        fi
        ;;
    refusals)
        # ARGS after "encode", exit code, what the one line must say; "-" as
        # input is the missing file. No case may leave an output behind.
        while IFS='|' read -r input args code text; do
            [ -n "$input" ] || continue
            in=$inputs/$input
            [ "$input" = - ] && in=$work/missing.y4m
            rm -f "$out"
            # shellcheck disable=SC2086
            vantor encode "$(p "$in")" -o "$(p "$out")" $args
            expect_refused "$code" "$text" "$out"
        done <<'EOF'
-||1|cannot open
not_y4m.m2v||1|not a YUV4MPEG2
chroma422_64x48.y4m||1|4:2:0
odd_69x48.y4m||1|even width
progressive_720x576.y4m|--gop 0|2|--gop
progressive_720x576.y4m|--ref-distance 0|2|--ref-distance
progressive_720x576.y4m|--ref-distance 9|2|--ref-distance
progressive_720x576.y4m|--rate-control fixed --quantiser 0,5,6|2|--quantiser
progressive_720x576.y4m|--rate-control fixed --quantiser 4,5,32|2|--quantiser
progressive_720x576.y4m|--quantiser 4,5,6|2|--quantiser
progressive_720x576.y4m|--bitrate 0|2|--bitrate
progressive_720x576.y4m|--bitrate 5x|2|--bitrate
progressive_720x576.y4m|--input-format nv12|2|--input-format
progressive_720x576.y4m|--interlaced yes|2|--interlaced
progressive_720x576.y4m|--stream mpeg4|2|--stream
EOF
        # A y4m cut short inside a frame fails after the frames before it.
        vantor encode "$(p "$inputs/truncated_64x48.y4m")" -o "$(p "$out")"
        expect_refused 1 "ends inside frame 3"
        ;;
    *)
        echo "encode_tool_test: no case '$case'" >&2
        exit 2
        ;;
esac

if [ "$failures" -ne 0 ]; then
    exit 1
fi
rm -rf "$work"
echo "[$case] passed"

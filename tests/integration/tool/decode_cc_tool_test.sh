#!/bin/sh
# vantor.exe decode --cc under Wine: a test stream with captions inserted
# (A/53 or DVD carriage) goes through the decoder's CC pin into an SCC file,
# which ffmpeg reads back as the inserted text.
#   decode_cc_tool_test.sh RUNNER PREFIX VANTOR.EXE MAKER.EXE STREAM WORK a53|dvd
set -eu
runner=$1 prefix=$2 vantor=$3 maker=$4 stream=$5 work=$6 carriage=$7

mkdir -p "$work"
scc=$work/captions_$carriage.scc
captioned=$work/captioned_$carriage.m2v
rm -f "$scc" "$captioned"
# A path as the Windows programs read it (Wine reaches the root as Z:).
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }

"$runner" --prefix "$prefix" "$maker" "$(winpath "$stream")" "$(winpath "$captioned")" "$carriage" \
    "HELLO" "WORLD"
"$runner" --prefix "$prefix" "$vantor" decode "$(winpath "$captioned")" -o null --cc "$(winpath "$scc")"
head -n 1 "$scc" | tr -d '\r' | grep -qx 'Scenarist_SCC V1.0' || { echo "no SCC header in $scc" >&2; exit 1; }
text=$(ffmpeg -v error -i "$scc" -f srt - | tr -d '\r')
for line in "HELLO" "WORLD"; do
    if ! printf '%s\n' "$text" | grep -q "$line"; then
        echo "ffmpeg reads no '$line' from $scc:" >&2
        printf '%s\n' "$text" >&2
        cat "$scc" >&2
        exit 1
    fi
done

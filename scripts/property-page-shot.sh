#!/bin/sh
# Pictures the encoder's property page as a host shows it: starts a virtual X
# display (Xvfb) of its own, opens the page in Wine's property frame
# (property_page_shot.exe, win64 build) inside a Wine desktop window on it,
# takes that window with xwd and cuts the frame out into a PNG (ffmpeg).
#   property-page-shot.sh [BUILD_DIR]    writes BUILD_DIR/property-page.png
# Wine runs in a prefix of its own (BUILD_DIR/shot-wine-prefix): the test
# prefixes have no display. `make shot` runs it.
set -eu

build=${1:-build}
mkdir -p "$build"
build=$(cd "$build" && pwd)
program=$build/win64/tests/integration/proppage/property_page_shot.exe
out=$build/property-page.png
work=$build/property-page-shot
desktop=vantorshot

for tool in Xvfb xwd ffmpeg wine; do
    if ! command -v $tool >/dev/null 2>&1; then
        echo "property-page-shot: $tool is not installed; run scripts/deps.sh" >&2
        exit 127
    fi
done
if [ ! -f "$program" ]; then
    echo "property-page-shot: $program is missing; run make build" >&2
    exit 1
fi
rm -rf "$work"
mkdir -p "$work"

# A display number nobody uses: no lock file and no socket.
display=73
while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do
    display=$((display + 1))
done

export WINEPREFIX="$build/shot-wine-prefix"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winealsa.drv="
export DISPLAY=:$display
unset WAYLAND_DISPLAY

xvfb_pid=
wine_pid=
finish() {
    # Only what this script started: its prefix's server and its display.
    wineserver -k 2>/dev/null || true
    [ -z "$wine_pid" ] || wait "$wine_pid" 2>/dev/null || true
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    [ -z "$xvfb_pid" ] || wait "$xvfb_pid" 2>/dev/null || true
}
trap finish EXIT
trap 'exit 130' INT TERM

Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!

# wait_for WHAT SECONDS COMMAND...: polls until COMMAND succeeds.
wait_for() {
    what=$1 tenths=$(($2 * 10))
    shift 2
    while ! "$@" >/dev/null 2>&1; do
        tenths=$((tenths - 1))
        if [ $tenths -le 0 ]; then
            echo "property-page-shot: $what did not come" >&2
            return 1
        fi
        sleep 0.1
    done
}
wait_for "the X display :$display" 60 test -e "/tmp/.X11-unix/X$display"

if [ ! -d "$WINEPREFIX" ]; then
    echo "property-page-shot: creating the Wine prefix $WINEPREFIX (once)" >&2
    wineboot --init >/dev/null 2>&1
    wineserver -w
fi

wine explorer "/desktop=$desktop,800x600" "$program" >"$work/program.log" 2>&1 &
wine_pid=$!
wait_for "the property page" 300 grep -q '^ready' "$work/program.log"

# The program has painted the frame; Wine hands its window contents to the
# X server a moment later.
sleep 1
xwd -silent -name "$desktop - Wine desktop" -out "$work/desktop.xwd" 2>/dev/null ||
    xwd -silent -root -out "$work/desktop.xwd"

set -- $(grep '^ready' "$work/program.log" | tr -d '\r')
left=$2 top=$3 width=$4 height=$5
ffmpeg -loglevel error -y -i "$work/desktop.xwd" -vf "crop=$width:$height:$left:$top" -frames:v 1 "$out"
echo "property-page-shot: $out (${width}x$height)"

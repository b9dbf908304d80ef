#!/bin/sh
# Runs a Windows program under Wine in a private prefix (never ~/.wine):
#   wine-run.sh [--prefix DIR] PROGRAM.exe [ARGS...]
# The prefix (64-bit, with 32-bit support, so both architectures run) is made on
# first use; several programs may start at once, so its creation is locked.
# Without --prefix, VANTOR_WINEPREFIX or ./wine-prefix is used.
# Stop the prefix's wine server with:  wine-run.sh [--prefix DIR] --stop
set -eu

prefix=${VANTOR_WINEPREFIX:-$(pwd)/wine-prefix}
if [ "${1:-}" = "--prefix" ]; then
    prefix=$2
    shift 2
fi
if [ $# -eq 0 ]; then
    echo "usage: wine-run.sh [--prefix DIR] PROGRAM [ARGS...] | --stop" >&2
    exit 2
fi

case $prefix in
    /*) ;;
    *) prefix=$(pwd)/$prefix ;;
esac

export WINEPREFIX="$prefix"
export WINEARCH=win64
export WINEDEBUG=-all
# Never offer to install Mono or Gecko; no display or sound is needed or used.
export WINEDLLOVERRIDES="mscoree,mshtml=;winealsa.drv="
unset DISPLAY WAYLAND_DISPLAY

if [ "$1" = "--stop" ]; then
    [ -d "$prefix" ] && wineserver -k 2>/dev/null || true
    exit 0
fi

if ! command -v wine >/dev/null 2>&1; then
    echo "wine-run: wine is not installed; run scripts/deps.sh" >&2
    exit 127
fi

# What the prefix was made with: a prefix made before 32-bit Wine was installed
# cannot start programs afterwards, so a change of either remakes it.
runtime_id() {
    printf '%s i386:%s\n' "$(wine --version 2>/dev/null)" \
        "$( [ -d /usr/lib/wine/i386-windows ] && echo yes || echo no)"
}

mkdir -p "$(dirname "$prefix")"
(
    flock 9
    stamp="$prefix/.vantor-prefix"
    if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$(runtime_id)" ]; then
        [ -d "$prefix" ] && wineserver -k 2>/dev/null || true
        rm -rf "$prefix"
        echo "wine-run: creating the Wine prefix $prefix (once)" >&2
        wineboot --init >/dev/null 2>&1 || wine wineboot.exe --init >/dev/null 2>&1
        wineserver -w
        runtime_id >"$stamp"
    fi
) 9>"$prefix.lock"

exec wine "$@"

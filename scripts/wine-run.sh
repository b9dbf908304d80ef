#!/bin/sh
# Runs a Windows program under Wine in a private prefix (never ~/.wine):
#   wine-run.sh [--prefix DIR] PROGRAM.exe [ARGS...]
# The prefix (64-bit, with 32-bit support, so both architectures run) is made on
# first use; several programs may start at once, so its creation is locked.
# Without --prefix, VANTOR_WINEPREFIX or ./wine-prefix is used.
# Stop the prefix's wine server with:  wine-run.sh [--prefix DIR] --stop
# One failure of Wine's own at a program's start is retried once (see below).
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

# A program under Wine sometimes fails at its very start with
#   wine client error:<thread>: read: Connection reset by peer
# (its wine client lost the connection to the prefix's wine server before the
# program ran: seen once on a machine of 2 cores). That failure, and only that,
# is retried once: the message is the first line on stderr, the program wrote
# nothing on stdout (a test program prints before it can fail), and it failed.
# Any other failure, that message anywhere later, or a second such start
# stands as it is.
#
# Watching needs copies of both streams, which pass through as they come. An
# interactive run (a terminal on stdout or stderr) is not watched: the program
# keeps its terminal (vantor's progress line shows only on one).
if [ -t 1 ] || [ -t 2 ]; then
    exec wine "$@"
fi

watch=$(mktemp -d "${TMPDIR:-/tmp}/wine-run.XXXXXX")
trap 'rm -rf "$watch"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Runs the program once, its streams copied to $watch/out and $watch/err; its
# exit status.
run_watched() {
    rm -f "$watch/err.pipe"
    mkfifo "$watch/err.pipe"
    tee "$watch/err" <"$watch/err.pipe" >&2 &
    errcopy=$!
    { wine "$@" 2>"$watch/err.pipe"; echo $? >"$watch/status"; } | tee "$watch/out"
    wait "$errcopy"
    return "$(cat "$watch/status")"
}

# The start-up failure described above, in the last run's copies.
reset_at_startup() {
    [ ! -s "$watch/out" ] || return 1
    head -n 1 "$watch/err" |
        grep -Eq '^wine client error:[0-9a-fA-F]+: [a-z]+: Connection reset by peer$'
}

set +e
run_watched "$@"
status=$?
if [ "$status" -ne 0 ] && reset_at_startup; then
    echo "wine-run: the wine server connection was reset as the program started; running it once more" >&2
    run_watched "$@"
    status=$?
fi
exit "$status"

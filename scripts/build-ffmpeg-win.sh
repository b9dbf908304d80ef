#!/bin/sh
# Cross-builds the FFmpeg that Debian ships (same version as the installed
# libavcodec-dev) for Windows i686 and x86_64: static libraries with only the
# MPEG-1/2 video decoders and encoders and libswscale, assembly on.
#
# The result lives outside the source tree and is reused while the version and
# the configuration below stay the same:
#   ${VANTOR_CACHE_DIR:-~/.cache/vantor}/ffmpeg-<version>/<arch>/{include,lib}
# A new libavcodec-dev version gets a new folder (built on the next run); the
# Windows build trees follow it, because cmake/FFmpeg.cmake asks this script at
# every configure and the trees re-configure when the package is installed again.
#
#   build-ffmpeg-win.sh              build what is missing, for both architectures
#   build-ffmpeg-win.sh --arch ARCH  the same, for one (i686 or x86_64)
#   build-ffmpeg-win.sh --prefix ARCH
#                                    print the folder for the installed version
#   build-ffmpeg-win.sh --watch      print the dpkg file that is rewritten whenever
#                                    libavcodec-dev is installed, upgraded or removed
#
# FFmpeg is LGPL; this script is how anyone rebuilds it and relinks the module.
set -eu

cache=${VANTOR_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/vantor}
archs="i686 x86_64"

case "${1:-}" in
    --watch)
        # dpkg writes PACKAGE.list anew at every unpack (its control files keep the
        # package's own dates, so their times say nothing about the install).
        package=$(dpkg-query -W -f='${binary:Package}' libavcodec-dev 2>/dev/null || true)
        control=$(dpkg-query --control-path libavcodec-dev 2>/dev/null | head -n 1 || true)
        admin=${control:+$(dirname "$control")}
        if [ -n "$package" ] && [ -n "$admin" ] && [ -f "$admin/$package.list" ]; then
            echo "$admin/$package.list"
        else
            echo "${DPKG_ADMINDIR:-/var/lib/dpkg}/status"  # changes at every install: coarse, still right
        fi
        exit 0
        ;;
    --arch)
        archs=${2:?architecture}
        ;;
esac
for a in $archs; do
    case $a in
        i686 | x86_64) ;;
        *) echo "build-ffmpeg-win: unknown architecture '$a' (i686 or x86_64)" >&2; exit 2 ;;
    esac
done

version=$(dpkg-query -W -f='${source:Version}' libavcodec-dev 2>/dev/null || true)
if [ -z "$version" ]; then
    echo "build-ffmpeg-win: libavcodec-dev is not installed; run scripts/deps.sh first" >&2
    exit 1
fi
plain_version=${version#*:}            # without the epoch, for folder names
upstream=${plain_version%-*}           # 5.1.9-0+deb12u1 -> 5.1.9
root="$cache/ffmpeg-$plain_version"

if [ "${1:-}" = "--prefix" ]; then
    echo "$root/${2:?architecture}"
    exit 0
fi

configure_flags="--enable-static --disable-shared --disable-programs --disable-doc
 --disable-autodetect --disable-everything --disable-debug
 --enable-decoder=mpeg1video,mpeg2video --enable-encoder=mpeg1video,mpeg2video
 --enable-avcodec --enable-avutil --enable-swscale
 --disable-avformat --disable-avfilter --disable-avdevice --disable-swresample
 --disable-postproc --disable-network --enable-w32threads --enable-x86asm"

stamp_text=$(printf '%s\n%s\n' "$version" "$configure_flags")

is_built() {
    [ -f "$root/$1/.built" ] && [ "$(cat "$root/$1/.built")" = "$stamp_text" ]
}

missing() {
    todo=""
    for a in $archs; do
        is_built "$a" || todo="$todo $a"
    done
    [ -n "$todo" ]
}

if ! missing; then
    echo "build-ffmpeg-win: reusing FFmpeg $plain_version for Windows in $root"
    exit 0
fi
# One build at a time (two build trees may re-configure at once); whoever waited
# looks again, and finds the other's result.
mkdir -p "$cache"
exec 9>"$cache/.lock"
if ! flock -n 9; then
    echo "build-ffmpeg-win: waiting for another build of FFmpeg in $cache"
    flock 9
fi
if ! missing; then
    echo "build-ffmpeg-win: reusing FFmpeg $plain_version for Windows in $root"
    exit 0
fi

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    else
        echo "build-ffmpeg-win: this step needs root. Run it with sudo:" >&2
        echo "    sudo $*" >&2
        exit 1
    fi
}

# deb-src entries derived from the machine's own Debian sources, so that apt-get
# source fetches from the same archive the binary packages came from.
derive_deb_src() {
    out_sources=/etc/apt/sources.list.d/vantor-deb-src.sources
    out_list=/etc/apt/sources.list.d/vantor-deb-src.list
    tmp=$(mktemp)
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && [ "$f" != "$out_sources" ] || continue
        awk -v RS= -v ORS='\n\n' '
            /(^|\n)Types:[^\n]*(^| )deb( |\n|$)/ && /URIs:[^\n]*\/debian(-security)?\/?( |\n|$)/ &&
            !/(^|\n)Enabled: *no/ {
                sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print
            }' "$f" >>"$tmp"
    done
    if [ -s "$tmp" ]; then
        as_root cp "$tmp" "$out_sources"
        as_root chmod 644 "$out_sources"
    fi
    : >"$tmp"
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] && [ "$f" != "$out_list" ] || continue
        awk '$1 == "deb" && $0 ~ /\/debian(-security)?\/?( |$)/ { $1 = "deb-src"; print }' "$f" >>"$tmp"
    done
    if [ -s "$tmp" ]; then
        as_root cp "$tmp" "$out_list"
        as_root chmod 644 "$out_list"
    fi
    rm -f "$tmp"
    if [ ! -f "$out_sources" ] && [ ! -f "$out_list" ]; then
        echo "build-ffmpeg-win: found no Debian archive in the apt sources to derive deb-src from" >&2
        exit 1
    fi
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
}

source_available() {
    apt-cache showsrc ffmpeg 2>/dev/null | grep -qx "Version: $version"
}

fetch_source() {
    src="$cache/src/ffmpeg-$upstream"
    [ -x "$src/configure" ] && return 0
    source_available || derive_deb_src
    if ! source_available; then
        echo "build-ffmpeg-win: the archive has no source package ffmpeg $version" >&2
        exit 1
    fi
    mkdir -p "$cache/src"
    work=$(mktemp -d "$cache/src/fetch.XXXXXX")
    (cd "$work" && apt-get source -q --only-source "ffmpeg=$version")
    unpacked=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'ffmpeg-*' | head -n 1)
    if [ -z "$unpacked" ] || [ ! -x "$unpacked/configure" ]; then
        echo "build-ffmpeg-win: apt-get source gave no FFmpeg tree in $work" >&2
        exit 1
    fi
    rm -rf "$src"
    mv "$unpacked" "$src"
    rm -rf "$work"
}

build_arch() {
    a=$1
    case $a in
        i686) ffarch=x86 ;;
        x86_64) ffarch=x86_64 ;;
    esac
    host=$a-w64-mingw32
    b="$cache/build/ffmpeg-$plain_version-$a"
    rm -rf "$b" "$root/$a"
    mkdir -p "$b"
    echo "build-ffmpeg-win: building FFmpeg $plain_version for $a (a few minutes)"
    # shellcheck disable=SC2086  # the flags are a word list
    (cd "$b" && "$src/configure" --prefix="$root/$a" --arch="$ffarch" --target-os=mingw32 \
        --cross-prefix="$host-" --cc="$host-gcc-posix" --cxx="$host-g++-posix" \
        --pkg-config=false $configure_flags >configure.log 2>&1) || {
        echo "build-ffmpeg-win: configure failed; see $b/configure.log and $b/ffbuild/config.log" >&2
        exit 1
    }
    jobs=$(nproc 2>/dev/null || echo 2)
    (cd "$b" && make -j"$jobs" >make.log 2>&1 && make install >>make.log 2>&1) || {
        echo "build-ffmpeg-win: build failed; see $b/make.log" >&2
        tail -n 20 "$b/make.log" >&2
        exit 1
    }
    printf '%s' "$stamp_text" >"$root/$a/.built"
    rm -rf "$b"
}

fetch_source
for a in $todo; do
    build_arch "$a"
done
echo "build-ffmpeg-win: FFmpeg $plain_version for Windows is in $root"

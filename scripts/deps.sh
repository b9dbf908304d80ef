#!/bin/sh
# Installs what the build needs and is missing, from Debian's packages only, then
# cross-builds FFmpeg for Windows (cached outside the tree). Safe to run again:
# it installs nothing that is present and rebuilds nothing that is cached.
set -eu

here=$(cd "$(dirname "$0")" && pwd)

# Packages, one per line: the native toolchain and test tools, mingw-w64 with its
# posix thread model (std::thread and std::mutex), Wine for both architectures,
# FFmpeg's development files, the independent decoders the tests compare with, the
# encoder of the soft-telecine test stream, and the virtual X display and window
# dump that picture the property page (make shot).
packages="
g++
make
cmake
ninja-build
nasm
pkg-config
git
g++-mingw-w64-i686-posix
g++-mingw-w64-x86-64-posix
mingw-w64-tools
googletest
libgtest-dev
libgmock-dev
libbenchmark-dev
clang
libclang-rt-14-dev
llvm
libavcodec-dev
libavutil-dev
libswscale-dev
wine
wine64
wine32:i386
libwine-dev
ffmpeg
mpeg2dec
mjpegtools
hyperfine
xvfb
x11-apps
dpkg-dev
xz-utils
perl
"

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    else
        echo "deps: this step needs root. Run it with sudo:" >&2
        echo "    sudo $*" >&2
        echo "or run the whole set-up once as root: sudo $here/deps.sh" >&2
        exit 1
    fi
}

installed() {
    dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null | grep -q '^ii'
}

apt_updated=no
apt_update() {
    if [ "$apt_updated" = no ]; then
        as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
        apt_updated=yes
    fi
}

# 32-bit Wine needs the i386 architecture in dpkg.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "deps: adding the i386 architecture (for 32-bit Wine)"
    as_root dpkg --add-architecture i386
    apt_updated=no
    apt_update
fi

missing=""
for p in $packages; do
    installed "$p" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    echo "deps: installing$missing"
    apt_update
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
else
    echo "deps: all Debian packages present"
fi

"$here/build-ffmpeg-win.sh"

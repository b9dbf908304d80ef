#!/bin/sh
# The main job of the project, end to end, on what exists today. It grows with
# the module: once the filters exist it encodes and decodes through DirectShow
# graphs under Wine.
set -eu
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
prefix=$(cd "$build" && pwd)/wine-prefix

echo "VantorMpeg2Codec demo"
echo
echo "Built: native (ASan+UBSan), Windows i686 and x86_64 (mingw-w64, static runtime)."
echo "The DirectShow module (VantorMpeg2Codec.ax) and the vantor console program are"
echo "not built yet: today the codec framework, the media-type helper and the FFmpeg"
echo "cross-build exist. What runs:"
echo
for arch in win32 win64; do
    exe="$build/$arch/tests/unit/ffmpeg_link_tests.exe"
    printf '  %s: libavcodec MPEG-1/2 encode+decode round trip under Wine ... ' "$arch"
    if "$here/wine-run.sh" --prefix "$prefix" "$exe" --gtest_brief=1 >/dev/null 2>&1; then
        echo "ok"
    else
        echo "FAILED"
        exit 1
    fi
done
for t in codec_tests mediatype_tests; do
    printf '  native %s under the sanitizers ... ' "$t"
    if "$build/native/tests/unit/$t" --gtest_brief=1 >/dev/null 2>&1; then echo "ok"; else echo "FAILED"; exit 1; fi
done
"$here/wine-run.sh" --prefix "$prefix" --stop

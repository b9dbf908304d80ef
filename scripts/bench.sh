#!/bin/sh
# Benchmarks on the native release build: bench.sh BUILD_DIR. Each benchmark
# compares against an independent tool in one run and prints the ratio.
set -eu
build=${1:-build/native-release}
found=no
for b in "$build"/bench/*_bench; do
    [ -x "$b" ] || continue
    found=yes
    echo "== $(basename "$b")"
    "$b"
done
if [ "$found" = no ]; then
    echo "no benchmarks are built yet: the decoder and encoder benchmarks come with them"
fi

#!/bin/sh
# Benchmarks on the native release build: bench.sh BUILD_DIR. Each whole-job
# benchmark compares against an independent tool in one run and prints the
# ratio; kernel benchmarks (Google Benchmark) print their own tables.
set -eu
build=${1:-build/native-release}
here=$(cd "$(dirname "$0")/.." && pwd)
for b in "$here"/bench/*.sh; do
    [ -f "$b" ] || continue
    echo "== $(basename "$b" .sh)"
    sh "$b" "$build"
done
for b in "$build"/bench/*_bench; do
    [ -x "$b" ] || continue
    echo "== $(basename "$b")"
    "$b"
done

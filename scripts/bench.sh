#!/bin/sh
# Benchmarks on the native release build: bench.sh BUILD_DIR. Each whole-job
# benchmark (bench/*.sh) times our program and an independent one in turn on
# long generated clips (made once into BUILD_DIR/bench-data) and prints one
# table with medians, thread counts, speed ratios and luma PSNR; kernel
# benchmarks (Google Benchmark) print their own tables. The Wine benchmark
# (bench/wine_sample_cost.sh) times the win64 program of the sibling build
# BUILD_DIR/../win64 in a real graph.
#   BENCH_QUICK=1 make bench     a short smoke run (see bench/lib/common.sh)
set -eu
build=${1:-build/native-release}
here=$(cd "$(dirname "$0")/.." && pwd)
for b in "$here"/bench/*.sh; do
    [ -f "$b" ] || continue
    echo "== $(basename "$b" .sh)"
    sh "$b" "$build"
    echo
done
for b in "$build"/bench/*_bench; do
    [ -x "$b" ] || continue
    echo "== $(basename "$b")"
    "$b"
done

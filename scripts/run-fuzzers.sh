#!/bin/sh
# Runs every fuzz target for SECONDS each on its corpus:
#   run-fuzzers.sh BUILD_DIR SECONDS
# The corpus grows in BUILD_DIR/corpus/<target>; a finding stops the run with
# the target's crash report and a non-zero exit.
set -eu
build=$1
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
corpus="$build/corpus"
"$here/make-fuzz-corpus.sh" "$corpus"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
for target in "$build"/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    mkdir -p "$corpus/$name" "$build/findings/$name"
    echo "== $name for $seconds s"
    "$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$build/findings/$name/" "$corpus/$name" 2>&1 |
        grep -E '^(stat::|#[0-9]+ +DONE|==[0-9]+==|SUMMARY|Done)' || true
    if [ -n "$(find "$build/findings/$name" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
        -o -name 'oom-*' \) 2>/dev/null)" ]; then
        echo "FINDING in $name: $build/findings/$name" >&2
        exit 1
    fi
done

#!/bin/sh
# Runs every configuration's tests: run-tests.sh JOBS WINE_PREFIX BUILD_DIR...
# Native tests run under AddressSanitizer and UBSan; the Windows ones under Wine
# (CTest's cross-compiling emulator is scripts/wine-run.sh).
set -u
jobs=$1
prefix=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=""
for dir in "$@"; do
    echo "== tests in $dir"
    if ! ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 1200; then
        failed="$failed $dir"
    fi
done
"$here/wine-run.sh" --prefix "$prefix" --stop

if [ -n "$failed" ]; then
    echo "FAILED:$failed" >&2
    exit 1
fi
echo "all tests passed in: $*"

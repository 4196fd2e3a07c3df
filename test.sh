#!/usr/bin/env bash
# Installs what is missing, builds the Release configuration and runs every test; then the same
# suite again under AddressSanitizer and UndefinedBehaviorSanitizer, and under ThreadSanitizer.
# The exit status is the tests' status.
# VEXLO_JOBS sets the parallel jobs of the builds and of ctest (default: every core).
set -euo pipefail
cd "$(dirname "$0")"

source tools/packages.sh
# The proxy's integration test runs a throwaway Dovecot and fetches through curl; the format
# check needs clang-format 14.
install_missing_packages "${build_packages[@]}" dovecot-pop3d curl clang-format

jobs=${VEXLO_JOBS:-$(nproc)}
run_suite() {
    local dir=$1 type=$2 target=$3
    shift 3
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@"
    cmake --build "$dir" -j "$jobs" --target "$target"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

run_suite build Release all
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_suite build-sanitize RelWithDebInfo all -DVEXLO_SANITIZE=ON
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    run_suite build-tsan RelWithDebInfo all -DVEXLO_TSAN=ON -DVEXLO_BUILD_BENCHMARKS=OFF

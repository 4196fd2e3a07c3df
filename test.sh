#!/usr/bin/env bash
# Installs what is missing, builds the Release configuration and runs every test; then the same
# suite again under AddressSanitizer and UndefinedBehaviorSanitizer. The exit status is the
# tests' status.
set -euo pipefail
cd "$(dirname "$0")"

source tools/packages.sh
# The proxy's integration test runs a throwaway Dovecot and fetches through curl.
install_missing_packages "${build_packages[@]}" dovecot-pop3d curl

jobs=$(nproc)
run_suite() {
    local dir=$1 type=$2
    shift 2
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@"
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

run_suite build Release
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_suite build-sanitize RelWithDebInfo -DVEXLO_SANITIZE=ON

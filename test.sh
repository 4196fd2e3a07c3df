#!/usr/bin/env bash
# Installs what is missing, builds the Release configuration and runs every test; then the same
# suite again under AddressSanitizer and UndefinedBehaviorSanitizer, and under ThreadSanitizer;
# then builds each fuzz target's libFuzzer program with clang (tools/fuzz.sh) and runs it over
# its corpus once. Every pass runs whatever the ones before it gave. The last lines say for each
# pass what failed (or "passed") and how long it took; the exit status is 0 only when all passed.
# Builds go through ccache when it is installed (tools/compiler-cache.sh).
# VEXLO_JOBS sets the parallel jobs of the builds and of ctest (default: every core).
set -euo pipefail
cd "$(dirname "$0")"

source tools/packages.sh
source tools/compiler-cache.sh
# The proxy's integration test runs a throwaway Dovecot and fetches through curl; the format
# check needs clang-format 14; the fuzz programs need clang and its sanitizer runtimes.
install_missing_packages "${build_packages[@]}" dovecot-pop3d curl clang-format clang libclang-rt-14-dev

export VEXLO_JOBS=${VEXLO_JOBS:-$(nproc)}

# A pass sets `outcome` to what failed, or "passed", and returns non-zero when something did.
# It runs on the left of `||`, where errexit is off, so each step is checked by hand.
outcome=""

run_suite() {
    local dir=$1 type=$2 target=$3
    shift 3
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "${compiler_cache_args[@]}" "$@" || {
        outcome="configuration failed"
        return 1
    }
    cmake --build "$dir" -j "$VEXLO_JOBS" --target "$target" || {
        outcome="build failed"
        return 1
    }
    local failed_log=$dir/Testing/Temporary/LastTestsFailed.log
    rm -f "$failed_log"
    if ctest --test-dir "$dir" --output-on-failure -j "$VEXLO_JOBS"; then
        outcome="passed"
        return 0
    fi
    # The log's lines are "<number>:<name>".
    if [ -s "$failed_log" ]; then
        outcome="failed: $(cut -d: -f2- "$failed_log" | paste -sd ' ')"
    else
        outcome="ctest failed"
    fi
    return 1
}

run_fuzzers() {
    local source target failed=()
    for source in fuzz/*.cpp; do
        target=$(basename "$source" .cpp)
        echo "== fuzz_$target over its corpus"
        tools/fuzz.sh "$target" -runs=0 || failed+=("$target")
    done
    if ((${#failed[@]})); then
        outcome="failed (build or run): ${failed[*]}"
        return 1
    fi
    outcome="passed"
}

summary=()
status=0
run_pass() {
    local name=$1 start=$SECONDS
    shift
    echo "== $name"
    "$@" || status=1
    local took=$((SECONDS - start))
    summary+=("$(printf '%-11s %s (%dm%02ds)' "$name:" "$outcome" $((took / 60)) $((took % 60)))")
}

run_pass Release run_suite build Release all
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_pass ASan/UBSan run_suite build-sanitize RelWithDebInfo all -DVEXLO_SANITIZE=ON
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    run_pass TSan run_suite build-tsan RelWithDebInfo all -DVEXLO_TSAN=ON -DVEXLO_BUILD_BENCHMARKS=OFF
run_pass Fuzz run_fuzzers

echo "== Summary"
printf '%s\n' "${summary[@]}"
exit "$status"

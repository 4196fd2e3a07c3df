#!/usr/bin/env bash
# Builds the libFuzzer program of one fuzz target with clang (in build-fuzz) and runs it on the
# target's committed corpus; new inputs go to build-fuzz/corpus/<Target>, crashes to
# build-fuzz/crashes/. Extra arguments go to libFuzzer.
#   tools/fuzz.sh MailHeads -max_total_time=600
# Targets: the sources in fuzz/ (MailHeads, DnsAnswers, PhraseLists, ProbabilityMaps,
# Schedules, FlagWords, StoreFile, Relay). VEXLO_JOBS sets the build's parallel jobs (default:
# every core).
set -euo pipefail
cd "$(dirname "$0")/.."

target=${1:?usage: tools/fuzz.sh <Target> [libFuzzer options...]}
shift
[ -f "fuzz/$target.cpp" ] || { echo "no fuzz target fuzz/$target.cpp" >&2; exit 1; }

source tools/packages.sh
source tools/compiler-cache.sh
install_missing_packages "${build_packages[@]}" clang libclang-rt-14-dev

# The longest input worth trying: a collected head is at most ~5,000 bytes; a relayed reply
# goes on beyond its head; a store input is a list of patches.
case $target in
MailHeads) max_len=5100 ;;
Relay) max_len=12000 ;;
StoreFile) max_len=8000 ;;
ProbabilityMaps) max_len=20000 ;;
*) max_len=4096 ;;
esac

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DVEXLO_BUILD_FUZZERS=ON -DVEXLO_BUILD_TESTS=OFF -DVEXLO_BUILD_BENCHMARKS=OFF \
    "${compiler_cache_args[@]}" >/dev/null
cmake --build build-fuzz -j "${VEXLO_JOBS:-$(nproc)}" --target "fuzz_$target"

out=$PWD/build-fuzz
mkdir -p "$out/corpus/$target" "$out/crashes"
# The targets' files live in a working folder of their own (hence the absolute paths); tmpfs
# keeps them off the disk.
[ -d /dev/shm ] && export TMPDIR=${TMPDIR:-/dev/shm}
exec "$out/fuzz/fuzz_$target" -max_len="$max_len" -timeout=30 -artifact_prefix="$out/crashes/" \
    "$out/corpus/$target" "$PWD/fuzz/corpus/$target" "$@"

# Sourced by test.sh and tools/fuzz.sh: when ccache is installed, the builds go through it, so a
# later run compiles only what changed, from a fresh clone too. Paths are taken relative to the
# checkout, so clones in different folders share what was compiled.
compiler_cache_args=()
if command -v ccache >/dev/null 2>&1; then
    export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
    compiler_cache_args=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

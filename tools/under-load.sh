#!/usr/bin/env bash
# Runs the project's CI (`bash .ci/run`, which is ./test.sh) from fresh clones beside busy
# loops, as on a machine that has other work: the suite must pass there every time.
#   tools/under-load.sh [--runs N] [--loops N] [--cpus LIST] [--into DIR] [REPO]
# --runs    runs in a row (default 1); the first failure ends them
# --loops   busy loops (`while :; do :; done`) beside each run (default 16)
# --cpus    pins the run and its loops to these CPUs (taskset's list, e.g. 0,1)
# --into    where the clones and their logs go (default: a new folder under /tmp)
# REPO      what is cloned (default: this checkout); each run clones it afresh
# The loops run in the run's own session, so they take their share from its tests. Each run's
# log is <DIR>/run<i>.log; a line per run, with the summary of test.sh, goes to <DIR>/results.
set -euo pipefail

runs=1 loops=16 cpus="" into="" repo=""
while (($#)); do
    case $1 in
    --runs)
        runs=$2
        shift 2
        ;;
    --loops)
        loops=$2
        shift 2
        ;;
    --cpus)
        cpus=$2
        shift 2
        ;;
    --into)
        into=$2
        shift 2
        ;;
    -h | --help)
        sed -n '2,11s/^# \{0,1\}//p' "$0"
        exit 0
        ;;
    -*)
        echo "under-load.sh: unknown option $1" >&2
        exit 2
        ;;
    *)
        repo=$1
        shift
        ;;
    esac
done
repo=${repo:-$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)}
into=${into:-$(mktemp -d /tmp/vexlo-under-load.XXXXXX)}
mkdir -p "$into"

pin=()
[ -n "$cpus" ] && pin=(taskset -c "$cpus")

# The loops are exec'd, so the pids kept are the loops' own and the kill ends them. The run is
# a job of its own (a process group in this session), so an interrupted script ends it whole.
set -m
loop_pids=() run_pid=""
stop_loops() {
    ((${#loop_pids[@]})) && kill "${loop_pids[@]}" 2>/dev/null
    loop_pids=()
    return 0
}
stop_run() {
    [ -n "$run_pid" ] && kill -- "-$run_pid" 2>/dev/null
    exit 130
}
trap stop_loops EXIT
trap stop_run INT TERM

start_loops() {
    local i
    for ((i = 0; i < loops; i++)); do
        exec "${pin[@]}" bash -c 'while :; do :; done' &
        loop_pids+=($!)
        disown $!
    done
}

for ((run = 1; run <= runs; run++)); do
    clone=$into/run$run log=$into/run$run.log
    rm -rf "$clone"
    git clone -q "$repo" "$clone"
    start_loops
    begin=$(date +%s)
    rc=0
    (cd "$clone" && exec "${pin[@]}" bash .ci/run) >"$log" 2>&1 &
    run_pid=$!
    wait "$run_pid" || rc=$?
    run_pid=""
    end=$(date +%s)
    stop_loops
    {
        printf 'run %d of %d: %s in %dm%02ds, %s, %d loops%s, %s-%s UTC\n' "$run" "$runs" \
            "$([ "$rc" = 0 ] && echo passed || echo "failed (exit $rc)")" \
            $(((end - begin) / 60)) $(((end - begin) % 60)) \
            "$(git -C "$clone" rev-parse --short HEAD)" "$loops" "${cpus:+ on CPUs $cpus}" \
            "$(date -u -d "@$begin" +%H:%M)" "$(date -u -d "@$end" +%H:%M)"
        sed -n '/^== Summary$/,$p' "$log" | tail -n +2 | sed 's/^/    /'
    } | tee -a "$into/results"
    [ "$rc" = 0 ] || exit 1
done

#!/usr/bin/env bash
# What the desktop costs when nothing changes: starts `quillon` on FOLDERs in a throwaway home
# (offscreen unless QT_QPA_PLATFORM says otherwise), lets the first cycles settle, then counts
# the clock ticks (user and system, every thread) it spends over a window, in a few windows,
# and the CPU time the scheduler counted for its threads (exact where ticks are sampled).
#
#   bench/desktop-idle.sh [--build DIR] [--settle SECONDS] [--window SECONDS] [--windows N]
#                         FOLDER...
#
# Prints one line per window: ticks, seconds and the share of a core; with QUILLON_IDLE_TRACE=1
# also the threads that spent them.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/release
settle=40
window=60
windows=2
while [[ $# -gt 0 ]]; do
    case "$1" in
        --build) build=$2; shift 2 ;;
        --settle) settle=$2; shift 2 ;;
        --window) window=$2; shift 2 ;;
        --windows) windows=$2; shift 2 ;;
        *) break ;;
    esac
done
[[ $# -gt 0 ]] || { echo "usage: $0 [options] FOLDER..." >&2; exit 2; }
binary=$build/src/ui/quillon
[[ -x $binary ]] || cmake --build "$build" -j2 --target quillon >/dev/null

home=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$home"' EXIT
folders=()
for folder in "$@"; do
    folders+=("$(realpath "$folder")")
done
HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
    XDG_RUNTIME_DIR=$home QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" \
    "$binary" "${folders[@]}" >/dev/null 2>&1 &
pid=$!
ticksPerSecond=$(getconf CLK_TCK)

# Ticks of the whole process: fields 14 and 15 of /proc/PID/stat, after the command's name.
ticks() {
    local stat
    stat=$(<"/proc/$pid/stat")
    stat=${stat##*) }
    read -r -a fields <<<"$stat"
    echo $((fields[11] + fields[12]))
}

# Nanoseconds every thread has run: the first field of each task's schedstat.
runNanoseconds() {
    local total=0 line
    for task in /proc/"$pid"/task/*; do
        read -r line _ <"$task/schedstat" 2>/dev/null || continue
        total=$((total + line))
    done
    echo "$total"
}

# Each thread's id, name and nanoseconds run.
threadTimes() {
    for task in /proc/"$pid"/task/*; do
        local name ran
        name=$(<"$task/comm")
        read -r ran _ <"$task/schedstat" 2>/dev/null || continue
        echo "${task##*/} ${name// /_} $ran"
    done
}

sleep "$settle"
kill -0 "$pid" 2>/dev/null || { echo "quillon ended before the measurement" >&2; exit 1; }
for ((n = 1; n <= windows; ++n)); do
    before=$(ticks)
    ranBefore=$(runNanoseconds)
    [[ -n ${QUILLON_IDLE_TRACE:-} ]] && threadTimes >"$home/threads.before"
    sleep "$window"
    after=$(ticks)
    ran=$(($(runNanoseconds) - ranBefore))
    spent=$((after - before))
    awk -v n="$n" -v t="$spent" -v s="$window" -v hz="$ticksPerSecond" -v ns="$ran" \
        'BEGIN { printf "window %d: %d ticks in %d s, %.4f %% of a core; %.1f ms on the CPU\n",
                 n, t, s, 100 * t / hz / s, ns / 1e6 }'
    if [[ -n ${QUILLON_IDLE_TRACE:-} ]]; then
        threadTimes >"$home/threads.after"
        join <(sort "$home/threads.before") <(sort "$home/threads.after") |
            awk '$5 - $3 > 0 { printf "  thread %s %s: %.1f ms\n", $1, $2, ($5 - $3) / 1e6 }'
    fi
done

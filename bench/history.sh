#!/usr/bin/env bash
# quillon-scan --history over make_history.py's repository: N commits (default 10,000), M of them
# touching the project file (default 500). Prints the commits scanned, the median wall time of
# RUNS runs and the peak RSS. Usage: history.sh [DIR] [RUNS] [N] [M]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build/bench-history}
runs=${2:-3}
commits=${3:-10000}
touching=${4:-500}
scanner=build/release/src/cli/quillon-scan
[ -x "$scanner" ] || { echo "history: build the release preset first" >&2; exit 1; }
repository="$dir/history-$commits-$touching"
if [ ! -d "$repository/.git" ]; then
    mkdir -p "$dir"
    python3 bench/make_history.py "$repository" --commits "$commits" --project-commits "$touching"
fi
times=()
for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    "$scanner" --history "$repository/App" >/dev/null
    end=$(date +%s%N)
    times+=($(( (end - start) / 1000000 )))
done
median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p")
scanned=$("$scanner" --history --format json "$repository/App" |
          python3 -c 'import json,sys; d=json.load(sys.stdin); print(d["scanned"], "of", d["commits"])')
rss=$( { /usr/bin/time -f '%M' "$scanner" --history "$repository/App" >/dev/null; } 2>&1 | tail -n 1)
echo "history: $commits commits ($touching touching the project file): $scanned scanned;" \
     "median ${median} ms of $runs runs (${times[*]}); peak RSS ${rss} KB"

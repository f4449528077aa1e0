#!/usr/bin/env bash
# Runs bench/compare.sh and the idle-cycle benchmark over every corpus: the monorepo, the
# monorepo with the non-ASCII text real projects hold, a script-heavy tree and a folder of
# thirteen ordinary projects. Corpora are written once into DIR (default /tmp/quillon-corpora)
# and reused.
#
#   bench/corpora.sh [DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-/tmp/quillon-corpora}
runs=${2:-5}
mkdir -p "$dir"
[ -d "$dir/monorepo" ] || python3 bench/make_corpus.py "$dir/monorepo" >/dev/null
[ -d "$dir/non-ascii" ] || python3 bench/make_corpus.py --non-ascii "$dir/non-ascii" >/dev/null
[ -d "$dir/scripts" ] || python3 bench/make_scripts.py "$dir/scripts" >/dev/null
[ -d "$dir/projects13" ] || python3 bench/make_corpus.py --projects 13 --non-ascii "$dir/projects13" >/dev/null
cmake --preset bench >/dev/null
cmake --build --preset bench --target quillon_idle_cycle >/dev/null
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(uname -sr)"
for corpus in monorepo non-ascii scripts projects13; do
    echo
    echo "=== $corpus"
    path=$(readlink -f "$dir/$corpus")
    bench/compare.sh "$path" "" "$runs"
    build/bench/bench/quillon_idle_cycle "$path" 100
done

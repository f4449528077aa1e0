#!/usr/bin/env bash
# The desktop's memory over many cycles: builds the soak program (with LeakSanitizer when
# --asan is given) and runs it offscreen, or on the display QT_QPA_PLATFORM names. Extra arguments go to the program, e.g. --cycles 1000.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=release
if [[ "${1:-}" == "--asan" ]]; then
    mode=asan
    shift
fi
build=build/soak-$mode
flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_BUILD_TESTS=OFF -DQUILLON_BUILD_BENCH=ON
       -DQUILLON_BUILD_UI=ON)
if [[ $mode == asan ]]; then
    flags+=(-DQUILLON_SANITIZE=address)
fi
cmake -S . -B "$build" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$build" -j2 --target quillon_desktop_soak
QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "$build/bench/quillon_desktop_soak" "$@"

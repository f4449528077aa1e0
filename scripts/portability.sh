#!/usr/bin/env bash
# The builds that prove Quillon portable from this machine: clang with libc++ (the standard
# library Apple ships) over everything but the desktop, and a 64-bit Arm cross-build of the
# analysis libraries with warnings as errors, whose tests run under qemu's user emulation (so
# the Arm vector paths run). Installs what it needs: clang and libc++, the aarch64 cross
# compiler, qemu, and the arm64 libraries (adding the arm64 architecture to dpkg).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
quillon_require_packages "${QUILLON_BUILD_PACKAGES[@]}" "${QUILLON_PORTABILITY_PACKAGES[@]}"
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    [ "$(id -u)" -eq 0 ] || { echo "quillon: run as root to add the arm64 architecture" >&2; exit 1; }
    dpkg --add-architecture arm64
    apt-get update -qq
fi
quillon_require_packages "${QUILLON_ARM64_PACKAGES[@]}"

cmake --preset libcxx >/dev/null
cmake --build --preset libcxx
ctest --preset libcxx

cmake --preset aarch64 >/dev/null
cmake --build --preset aarch64
ctest --preset aarch64

#!/usr/bin/env bash
# Puts quillon-scan on the PATH of a GitHub Actions runner, the quickest way first:
#   1. it is already installed;
#   2. Linux: the released quillon-scan package of this action's version, from the folder CACHE
#      (restored by actions/cache) or else downloaded from the release into it;
#   3. Linux: built from the action's checkout, the scanner alone (no Qt);
#   4. macOS: built with Homebrew's packages (untried: no macOS machine here).
# Usage: action-install.sh ACTION_PATH CACHE. Reads QUILLON_REF (the action's ref, v1 or v1.2.0),
# QUILLON_REPOSITORY and GH_TOKEN for the download, GITHUB_PATH to extend the PATH.
set -euo pipefail
action_path=$1
cache=$2

if command -v quillon-scan >/dev/null; then
    echo "quillon-scan is installed: $(quillon-scan --version)"
    exit 0
fi
as_root=()
if [ "$(id -u)" -ne 0 ]; then
    as_root=(sudo)
fi
mkdir -p "$cache"

if [ "$(uname -s)" = Linux ]; then
    arch=$(dpkg --print-architecture)
    find_package() {
        find "$cache" -maxdepth 1 -name "quillon-scan_*_${arch}.deb" | sort -V | tail -n 1
    }
    deb=$(find_package)
    ref=${QUILLON_REF:-}
    if [ -z "$deb" ] && [ -n "$ref" ] && [ -n "${QUILLON_REPOSITORY:-}" ] && command -v gh >/dev/null; then
        # A major-version tag (v1) has no release of its own: take its newest release (v1.x.y).
        tag=$ref
        if [[ "$ref" =~ ^v[0-9]+$ ]]; then
            tag=$(gh release list --repo "$QUILLON_REPOSITORY" --limit 100 --json tagName \
                      --jq '.[].tagName' 2>/dev/null | grep -E "^${ref}\.[0-9]+\.[0-9]+$" |
                  sort -V | tail -n 1 || true)
        fi
        if [ -n "$tag" ]; then
            gh release download "$tag" --repo "$QUILLON_REPOSITORY" \
                --pattern "quillon-scan_*_${arch}.deb" --dir "$cache" 2>/dev/null || true
        fi
        deb=$(find_package)
    fi
    if [ -n "$deb" ]; then
        echo "Installing the released package $(basename "$deb")"
        "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
            apt-get install -y -qq --no-install-recommends "$(realpath "$deb")" >/dev/null
        echo "quillon-scan is installed: $(quillon-scan --version)"
        exit 0
    fi
    echo "No released package for ${ref:-this version}; building the scanner"
    "${as_root[@]}" bash "$action_path/scripts/deps.sh" install-scanner
    cd "$action_path"
    cmake --preset release -DQUILLON_BUILD_UI=OFF -DQUILLON_BUILD_TESTS=OFF >/dev/null
    cmake --build --preset release --target quillon-scan
    echo "$action_path/build/release/src/cli" >> "$GITHUB_PATH"
    exit 0
fi

if [ "$(uname -s)" = Darwin ]; then
    brew install --quiet cmake ninja pkg-config icu4c nlohmann-json cli11 tomlplusplus libgit2 \
        pugixml
    cd "$action_path"
    cmake -S . -B build/macos -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLON_BUILD_UI=OFF \
        -DQUILLON_BUILD_TESTS=OFF -DCMAKE_PREFIX_PATH="$(brew --prefix icu4c)" >/dev/null
    cmake --build build/macos --target quillon-scan
    echo "$action_path/build/macos/src/cli" >> "$GITHUB_PATH"
    exit 0
fi

echo "quillon-scan: no way to install on $(uname -s)" >&2
exit 2

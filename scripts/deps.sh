# Sourced by the set-up scripts: installs the Debian packages a step needs when any is missing.
# Safe to run again; does nothing when everything is present.

quillon_require_packages() {
    local missing=()
    local package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    if [ "${#missing[@]}" -eq 0 ]; then
        return 0
    fi
    if [ "$(id -u)" -ne 0 ]; then
        echo "quillon: these Debian packages are missing: ${missing[*]}" >&2
        echo "quillon: install them as root (sudo apt-get install -y --no-install-recommends ${missing[*]}) and run this again." >&2
        exit 1
    fi
    echo "quillon: installing ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# What the scanner alone needs: compiler, CMake with Ninja, ICU, the JSON and argument
# libraries, tomlplusplus for its configuration file, libgit2 for history, libsystemd for the
# journal, pugixml for schemes, zlib, libbzip2 and liblzma for compressed payloads, xxHash for
# fingerprints.
QUILLON_SCANNER_PACKAGES=(g++ cmake ninja-build pkg-config libicu-dev nlohmann-json3-dev
                          libcli11-dev libtomlplusplus-dev libgit2-dev libsystemd-dev
                          libpugixml-dev zlib1g-dev libbz2-dev liblzma-dev
                          libxxhash-dev)
# What the portability builds add (scripts/portability.sh): clang with libc++, GoogleTest's
# sources to build it with them, the aarch64 cross compiler and qemu to run its tests; and the
# arm64 libraries the analysis libraries link (dpkg's arm64 architecture added first).
QUILLON_PORTABILITY_PACKAGES=(clang libc++-dev libc++abi-dev googletest g++-aarch64-linux-gnu
                              qemu-user-static)
QUILLON_ARM64_PACKAGES=(libicu-dev:arm64 libpugixml-dev:arm64 zlib1g-dev:arm64
                        libbz2-dev:arm64 liblzma-dev:arm64)
# What every full build needs besides: Qt for the desktop application.
QUILLON_BUILD_PACKAGES=("${QUILLON_SCANNER_PACKAGES[@]}" qt6-base-dev)
# What the tests add: GoogleTest, Python with a YAML reader for the action's test, an X server
# and its window lister for the desktop tests, a session bus with Python's D-Bus bindings for
# the alert test's fake notification server and tray host, fonts with the emoji and full-width
# signs of the interface for the screenshots, clang with libFuzzer for the fuzz targets,
# dpkg-dev for the package's dependencies, lintian to judge the package, pre-commit for the
# hook's test, git for the history tests' repositories.
QUILLON_TEST_PACKAGES=(libgtest-dev libgmock-dev python3 python3-yaml xvfb xauth x11-utils
                       dbus python3-dbus python3-gi
                       fonts-noto-color-emoji fonts-droid-fallback clang libclang-rt-14-dev
                       dpkg-dev lintian pre-commit git)

# `bash scripts/deps.sh install-build` installs what a build needs; `install-scanner` what the
# scanner alone needs (the GitHub Action's fallback).
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    case "${1:-}" in
        install-build) quillon_require_packages "${QUILLON_BUILD_PACKAGES[@]}" ;;
        install-scanner) quillon_require_packages "${QUILLON_SCANNER_PACKAGES[@]}" ;;
    esac
fi

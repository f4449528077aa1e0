#!/usr/bin/env bash
# Builds the Debian packages from the release build (quillon-scan, the scanner alone; quillon,
# the desktop monitor), judges them with lintian, installs them with apt, runs the installed
# scanner on the samples, and removes them again; then runs the GitHub Action with the scanner's
# package as a prebuilt release. Needs root for apt; skipped otherwise.
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ "$(id -u)" -ne 0 ]; then
    echo "package: not root, so apt cannot install; skipped"
    exit 0
fi
source scripts/deps.sh
quillon_require_packages "${QUILLON_BUILD_PACKAGES[@]}" dpkg-dev lintian
cmake --preset release >/dev/null
cmake --build --preset release
rm -f build/release/quillon_*.deb build/release/quillon-scan_*.deb
(cd build/release && cpack -G DEB >/dev/null)
scanner=$(ls build/release/quillon-scan_*.deb)
desktop=$(ls build/release/quillon_*.deb)
# The packages as Debian judges them: no error and no warning (lintian's informational notes
# remain, such as words in the binaries it takes for misspellings).
for deb in "$scanner" "$desktop"; do
    report=$(lintian --fail-on error,warning "$deb" 2>&1) || {
        echo "package: lintian reports errors or warnings for $deb:" >&2
        echo "$report" >&2
        exit 1
    }
done
# A CI machine installs the scanner without a desktop stack.
if dpkg-deb -f "$scanner" Depends | grep -qi 'qt6\|libqt\|libx11\|libgl'; then
    echo "package: quillon-scan depends on a desktop stack: $(dpkg-deb -f "$scanner" Depends)" >&2
    exit 1
fi
version=$(build/release/src/cli/quillon-scan --version | cut -d' ' -f2)
if [ "$(dpkg-deb -f "$scanner" Version)" != "$version" ]; then
    echo "package: version $(dpkg-deb -f "$scanner" Version), the scanner says $version" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq "./$scanner" "./$desktop" >/dev/null
trap 'apt-get remove -y -qq quillon quillon-scan >/dev/null' EXIT
/usr/bin/quillon-scan --version
status=0
/usr/bin/quillon-scan samples/SettingPayload >/dev/null || status=$?
if [ "$status" -ne 1 ]; then
    echo "package: the installed scanner gave $status for an infected sample, not 1" >&2
    exit 1
fi
/usr/bin/quillon-scan samples/CleanApp >/dev/null
for file in /usr/bin/quillon-scan /usr/share/man/man1/quillon-scan.1.gz \
            /usr/share/doc/quillon-scan/copyright /usr/share/doc/quillon-scan/changelog.gz \
            /usr/share/doc/quillon-scan/README.md \
            /usr/bin/quillon /usr/share/man/man1/quillon.1.gz \
            /usr/share/doc/quillon/copyright /usr/share/doc/quillon/changelog.gz \
            /usr/share/applications/quillon.desktop \
            /usr/share/icons/hicolor/scalable/apps/quillon.svg /usr/share/doc/quillon/README.md; do
    test -e "$file" || { echo "package: $file is missing" >&2; exit 1; }
done
dpkg-query -W -f='${Package}: ${Depends}\n' quillon-scan quillon
apt-get remove -y -qq quillon quillon-scan >/dev/null
trap - EXIT
echo "package: $(basename "$scanner") and $(basename "$desktop") install, run and are removed"

# The Action with the scanner's package waiting as a released one: installed, nothing compiled.
/usr/bin/python3 tests/integration/action_test.py --prebuilt "$scanner"

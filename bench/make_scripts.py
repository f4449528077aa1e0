#!/usr/bin/env python3
"""Writes a deterministic tree of real-shaped shell scripts for the build-script analysis.

The shapes are those of the scripts real Apple projects keep and run: CocoaPods' framework
embedding script, a SwiftLint phase, a symbol upload, version bumping, a test runner with
functions and loops, a release packager with here-documents, and long generated scripts. All
are inert and clean: nothing in them fetches or decodes anything, every address is under
example.invalid. The same seed and count always give the same tree, byte for byte.

    bench/make_scripts.py OUTPUT_DIR [--count N] [--seed S]
"""
import argparse
import os
import random

FRAMEWORKS = r'''#!/bin/sh
set -e
set -u
set -o pipefail

function on_error {
  echo "$(realpath -mq "${0}"):$1: error: Unexpected failure"
}
trap 'on_error $LINENO' ERR

if [ -z ${FRAMEWORKS_FOLDER_PATH+x} ]; then
  exit 0
fi

echo "mkdir -p ${CONFIGURATION_BUILD_DIR}/${FRAMEWORKS_FOLDER_PATH}"
mkdir -p "${CONFIGURATION_BUILD_DIR}/${FRAMEWORKS_FOLDER_PATH}"

COCOAPODS_PARALLEL_CODE_SIGN="${COCOAPODS_PARALLEL_CODE_SIGN:-false}"
SWIFT_STDLIB_PATH="${TOOLCHAIN_DIR}/usr/lib/swift/${PLATFORM_NAME}"
BCSYMBOLMAP_DIR="BCSymbolMaps"

RSYNC_PROTECT_TMP_FILES=(--filter "P .*.??????")

install_framework()
{
  if [ -r "${BUILT_PRODUCTS_DIR}/$1" ]; then
    local source="${BUILT_PRODUCTS_DIR}/$1"
  elif [ -r "${BUILT_PRODUCTS_DIR}/$(basename "$1")" ]; then
    local source="${BUILT_PRODUCTS_DIR}/$(basename "$1")"
  elif [ -r "$1" ]; then
    local source="$1"
  fi

  local destination="${TARGET_BUILD_DIR}/${FRAMEWORKS_FOLDER_PATH}"

  if [ -L "${source}" ]; then
    echo "Symlinked..."
    source="$(readlink -f "${source}")"
  fi

  if [ -d "${source}/${BCSYMBOLMAP_DIR}" ]; then
    find "${source}/${BCSYMBOLMAP_DIR}" -name "*.bcsymbolmap"|while read f; do
      echo "Installing $f"
      install_bcsymbolmap "$f" "$destination"
      rm "$f"
    done
    rmdir "${source}/${BCSYMBOLMAP_DIR}"
  fi

  echo "rsync --delete -av "${RSYNC_PROTECT_TMP_FILES[@]}" --links --filter \"- CVS/\" --filter \"- .svn/\" \"${source}\" \"${destination}\""
  rsync --delete -av "${RSYNC_PROTECT_TMP_FILES[@]}" --links --filter "- CVS/" --filter "- .svn/" --filter "- .git/" "${source}" "${destination}"

  local basename
  basename="$(basename -s .framework "$1")"
  binary="${destination}/${basename}.framework/${basename}"

  if ! [ -r "$binary" ]; then
    binary="${destination}/${basename}"
  elif [ -L "${binary}" ]; then
    echo "Destination binary is symlinked..."
    dirname="$(dirname "${binary}")"
    binary="${dirname}/$(readlink "${binary}")"
  fi

  if [[ "$(file "$binary")" == *"dynamically linked shared"* ]]; then
    strip_invalid_archs "$binary"
  fi

  code_sign_if_enabled "${destination}/$(basename "$1")"
}

code_sign_if_enabled() {
  if [ -n "${EXPANDED_CODE_SIGN_IDENTITY:-}" -a "${CODE_SIGNING_REQUIRED:-}" != "NO" -a "${CODE_SIGNING_ALLOWED}" != "NO" ]; then
    echo "Code Signing $1 with Identity ${EXPANDED_CODE_SIGN_IDENTITY_NAME}"
    local code_sign_cmd="/usr/bin/codesign --force --sign ${EXPANDED_CODE_SIGN_IDENTITY} ${OTHER_CODE_SIGN_FLAGS:-} --preserve-metadata=identifier,entitlements '$1'"
    if [ "${COCOAPODS_PARALLEL_CODE_SIGN}" == "true" ]; then
      code_sign_cmd="$code_sign_cmd &"
    fi
    echo "$code_sign_cmd"
    eval "$code_sign_cmd"
  fi
}

strip_invalid_archs() {
  binary="$1"
  warn_missing_arch=${2:-true}
  binary_archs="$(lipo -info "$binary" | rev | cut -d ':' -f1 | awk '{$1=$1;print}' | rev)"
  intersected_archs="$(echo ${ARCHS[@]} ${binary_archs[@]} | tr ' ' '\n' | sort | uniq -d)"
  if [[ -z "$intersected_archs" ]]; then
    if [[ "$warn_missing_arch" == "true" ]]; then
      echo "warning: [CP] Vendored binary '$binary' contains architectures ($binary_archs) none of which match the current build architectures ($ARCHS)."
    fi
    STRIP_BINARY_RETVAL=1
    return
  fi
  stripped=""
  for arch in $binary_archs; do
    if ! [[ "${ARCHS}" == *"$arch"* ]]; then
      lipo -remove "$arch" -output "$binary" "$binary"
      stripped="$stripped $arch"
    fi
  done
  if [[ "$stripped" ]]; then
    echo "Stripped $binary of architectures:$stripped"
  fi
  STRIP_BINARY_RETVAL=0
}
'''

LINT = r'''#!/bin/bash
if [[ "$(uname -m)" == arm64 ]]; then
  export PATH="/opt/homebrew/bin:$PATH"
fi
if which swiftlint > /dev/null; then
  swiftlint lint --config "${SRCROOT}/.swiftlint.yml" --quiet
else
  echo "warning: SwiftLint not installed, download from https://github.example.invalid/realm/SwiftLint"
fi
'''

def tests_script(rng, index):
    lines = ["#!/bin/bash", "set -euo pipefail", ""]
    lines.append('ROOT="$(cd "$(dirname "$0")/.." && pwd)"')
    lines.append('RESULTS="${ROOT}/build/results-%d"' % index)
    lines.append("")
    for f in range(rng.randint(4, 9)):
        lines.append("run_suite_%d() {" % f)
        lines.append('  local scheme="$1"')
        lines.append('  local destination="${2:-platform=iOS Simulator,name=iPhone 15}"')
        lines.append('  echo "Running ${scheme} on ${destination}"')
        lines.append('  xcodebuild test -scheme "$scheme" -destination "$destination" '
                     '-resultBundlePath "$RESULTS/$scheme.xcresult" | xcpretty || return 1')
        lines.append('  for f in "$RESULTS"/*.log; do')
        lines.append('    grep -q "error:" "$f" && echo "failed: $f"')
        lines.append("  done")
        lines.append("}")
        lines.append("")
    for c in range(rng.randint(6, 14)):
        lines.append('run_suite_%d "Scheme%d" || status=$?' % (rng.randint(0, 3), c))
    lines.append('case "${CONFIGURATION:-Debug}" in')
    lines.append('  Debug) echo "debug build";;')
    lines.append('  Release) echo "release build";;')
    lines.append('  *) echo "other";;')
    lines.append("esac")
    lines.append('exit "${status:-0}"')
    return "\n".join(lines) + "\n"

def release_script(rng, index):
    version = "%d.%d.%d" % (rng.randint(1, 9), rng.randint(0, 20), rng.randint(0, 40))
    return '''#!/bin/sh
set -e
VERSION="%s"
BUILD=$(git rev-list --count HEAD 2>/dev/null || echo 1)
/usr/libexec/PlistBuddy -c "Set :CFBundleShortVersionString $VERSION" "${INFOPLIST_FILE}"
/usr/libexec/PlistBuddy -c "Set :CFBundleVersion $BUILD" "${INFOPLIST_FILE}"
cat > "${DERIVED_FILE_DIR}/BuildInfo.swift" <<INFO
// Generated by release-%d.sh
enum BuildInfo {
    static let version = "$VERSION"
    static let build = "$BUILD"
    static let date = "$(date -u +%%Y-%%m-%%dT%%H:%%M:%%SZ)"
}
INFO
if [ "${CONFIGURATION}" = "Release" ]; then
  zip -qr "${BUILT_PRODUCTS_DIR}/symbols.zip" "${DWARF_DSYM_FOLDER_PATH}"
  curl --fail -sS -F "file=@${BUILT_PRODUCTS_DIR}/symbols.zip" \\
    -H "Authorization: Bearer ${SYMBOLS_TOKEN:-}" https://symbols.example.invalid/upload
fi
''' % (version, index)


def generated_script(rng, index, lines):
    out = ["#!/bin/sh", "# Generated constants; do not edit.", ""]
    for i in range(lines):
        value = "".join(rng.choice("abcdef0123456789") for _ in range(12))
        out.append('export GEN_%d_%d="%s"' % (index, i, value))
        if i % 7 == 0:
            out.append('[ -n "$GEN_%d_%d" ] && echo "constant %d set" > /dev/null' % (index, i, i))
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("output")
    parser.add_argument("--count", type=int, default=126)
    parser.add_argument("--seed", type=int, default=7)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    total = 0
    for index in range(args.count):
        kind = index % 6
        if kind == 0:
            text = FRAMEWORKS
        elif kind == 1:
            text = LINT
        elif kind == 2:
            text = tests_script(rng, index)
        elif kind == 3:
            text = release_script(rng, index)
        elif kind == 4:
            text = generated_script(rng, index, rng.randint(200, 2000))
        else:
            text = FRAMEWORKS + tests_script(rng, index)
        path = os.path.join(args.output, "Scripts", "group%d" % (index // 20),
                            "script%d.sh" % index)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as handle:
            handle.write(text)
        total += len(text.encode())
    print("%d scripts, %d bytes" % (args.count, total))


if __name__ == "__main__":
    main()

#!/usr/bin/env bash
# Scaling and peak memory of quillon-scan on generated inputs (nothing here is run but the
# scanner; every generated script is inert):
#   - the classic pipelines' JSON and text output for 2,500 to 20,000 project files in one
#     folder (each output must grow linearly);
#   - peak RSS against the largest file: a 100 MB project file of non-ASCII records with base64
#     strings, a 30 MB script, a 1 MiB setting named 4,096 times in one command;
#   - the build-script analysis's throughput on bench/make_scripts.py's real-shaped scripts.
#
#   bench/scaling.sh [SCANNER]     (default: build/release/src/cli/quillon-scan)
set -euo pipefail
cd "$(dirname "$0")/.."
scanner=$(realpath "${1:-build/release/src/cli/quillon-scan}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
measure() {  # LABEL ARGS...: wall seconds and peak RSS
    local label=$1
    shift
    /usr/bin/time -f "$label: %e s, peak %M KB" "$scanner" "$@" >/dev/null 2>"$work/time" || true
    tail -n 1 "$work/time"
}

for n in 2500 5000 10000 20000; do
    rm -rf "$work/many" && mkdir -p "$work/many"
    python3 - "$work/many" "$n" <<'PY'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    folder = os.path.join(root, "P%d.xcodeproj" % i)
    os.makedirs(folder)
    with open(os.path.join(folder, "project.pbxproj"), "w") as f:
        f.write('// !$*UTF8*$!\n{ objects = { A = { isa = PBXShellScriptBuildPhase; '
                'shellScript = "echo hi"; }; }; }\n')
PY
    measure "$n project files, classic JSON" --pipeline classic --format json "$work/many"
    measure "$n project files, classic text" --pipeline classic --format text "$work/many"
done
rm -rf "$work/many"

mkdir -p "$work/big/App.xcodeproj"
python3 - "$work/big/App.xcodeproj/project.pbxproj" <<'PY'
import base64, sys
payload = base64.b64encode(b"echo hello world this is a harmless string " * 3).decode()
with open(sys.argv[1], "w") as f:
    f.write("// !$*UTF8*$!\n{\n\tobjects = {\n")
    size, i = 0, 0
    while size < 100 * 1024 * 1024:
        line = '\t\tBB%022d /* F\u00efl\u00e9 \u00a9 %d */ = {isa = PBXFileReference; name = "%s"; };\n' % (i, i, payload)
        f.write(line)
        size += len(line.encode())
        i += 1
    f.write("\t};\n}\n")
PY
measure "100 MB project file (non-ASCII, base64 strings), cycle" "$work/big"
rm -rf "$work/big"

mkdir -p "$work/script"
python3 - "$work/script/build.sh" <<'PY'
import sys
with open(sys.argv[1], "w") as f:
    size, i = 0, 0
    while size < 30 * 1024 * 1024:
        line = 'echo "building step %d of the project" > /dev/null; VAR_%d=$(printf %%s value%d)\n' % (i, i % 100, i)
        f.write(line)
        size += len(line)
        i += 1
PY
measure "30 MB script, build-script analysis" --pipeline buildscripts "$work/script"
rm -rf "$work/script"

mkdir -p "$work/named/App.xcodeproj"
python3 - "$work/named/App.xcodeproj/project.pbxproj" <<'PY'
import sys
big = "QUJD" * (1 << 18)
script = "echo " + " ".join(['\\"$BIG\\"'] * 4096) + " > /dev/null"
with open(sys.argv[1], "w") as f:
    f.write('''// !$*UTF8*$!
{ objects = {
T = { isa = PBXNativeTarget; buildPhases = ( P ); buildConfigurationList = L; name = App; };
L = { isa = XCConfigurationList; buildConfigurations = ( C ); };
C = { isa = XCBuildConfiguration; buildSettings = { BIG = "%s"; }; name = Debug; };
P = { isa = PBXShellScriptBuildPhase; shellPath = /bin/sh; shellScript = "%s"; };
}; rootObject = R; }
''' % (big, script))
PY
measure "1 MiB setting named 4,096 times, build-script analysis" --pipeline buildscripts "$work/named"
rm -rf "$work/named"

python3 bench/make_scripts.py "$work/scripts" --count 600
measure "600 real-shaped scripts, build-script analysis" --pipeline buildscripts "$work/scripts"

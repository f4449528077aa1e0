#!/usr/bin/env bash
# Each folder of src/ includes only from the folders it may build on; nothing outside the
# desktop includes Qt. Prints every include that breaks the layering and fails on any.
set -euo pipefail
cd "$(dirname "$0")/.."

# folder: the folders its files may include from, besides its own.
declare -A may=(
    [platform]=""
    [core]="platform"
    [formats]="platform"
    [analysis]="platform"
    [history]="platform core"
    [detectors]="platform core formats analysis"
    [scan]="platform core formats analysis detectors"
    [machine]="platform core formats detectors scan"
    [report]="platform core history scan machine"
    [monitor]="platform core scan report"
    [app]="platform core scan report monitor"
    [cli]="platform core formats history scan machine report"
    [ui]="platform core scan machine report monitor app"
)

broken=0
for folder in src/*/; do
    folder=${folder#src/}
    folder=${folder%/}
    if [[ ! -v may[$folder] ]]; then
        echo "check-layering: src/$folder has no line in the list" >&2
        broken=1
        continue
    fi
    allowed=" $folder ${may[$folder]} "
    while IFS=: read -r file line include; do
        target=${include#*\"}
        target=${target%%/*}
        if [[ -d src/$target && $allowed != *" $target "* ]]; then
            echo "$file:$line: $folder may not include $target: $include" >&2
            broken=1
        fi
    done < <(grep -rn --include='*.h' --include='*.cpp' '^#include "' "src/$folder" || true)
done
# Qt stays in the desktop and its defaults store.
if grep -rn --include='*.h' --include='*.cpp' -E '^#include <Q[A-Za-z]+' src \
    | grep -v -e '^src/ui/' -e '^src/platform/qt/' >&2; then
    echo "check-layering: Qt included outside src/ui and src/platform/qt" >&2
    broken=1
fi
[ "$broken" -eq 0 ] && echo "check-layering: every include follows the layering"
exit "$broken"

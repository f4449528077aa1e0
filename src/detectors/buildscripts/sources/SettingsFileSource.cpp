/*
 * Reads each listed .xcconfig file into the scan's build settings; the row takes no file by name
 * and keeps every file listed for it.
 */
#include "detectors/buildscripts/sources/Sources.h"

#include <string_view>

namespace quillon::detectors::buildscripts::sources {

namespace shell = analysis::shell;

namespace {

void collectSettingsFile(ScanContext& scan, const std::string& path) {
    // A settings file already read is skipped.
    if (!scan.settings.hasRead(path)) {
        scan.settings.collectXcconfig(path, "", "");
    }
}

}  // namespace

const Source& settingsFiles() {
    static constexpr std::string_view kExtensions[] = {"xcconfig"};
    static const Source kRow{"build settings file", kExtensions, nullptr, nullptr,
                             collectSettingsFile};
    return kRow;
}

}  // namespace quillon::detectors::buildscripts::sources

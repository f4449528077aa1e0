/*
 * Gathers the eight rows in reading order, and asks them whether any claims a file by name.
 */
#include "detectors/buildscripts/sources/Sources.h"

#include <array>

namespace quillon::detectors::buildscripts::sources {

std::span<const Source> all() {
    static const std::array<Source, 8> kSources = {
        projects(),      schemes(),  settingsFiles(),    gitConfigs(),
        debuggerFiles(), gitHooks(), preCommitConfigs(), scripts()};
    return kSources;
}

bool namedByAny(std::string_view folder, std::string_view name) {
    for (const Source& source : all()) {
        // A row without a named function claims nothing by name.
        if (source.named != nullptr && source.named(folder, name)) {
            return true;
        }
    }
    return false;
}

}  // namespace quillon::detectors::buildscripts::sources

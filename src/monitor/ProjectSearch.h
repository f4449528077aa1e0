#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quillon::monitor {

struct ProjectSearch {
    // Each folder directly holding an Xcode project or workspace, in walk order (sorted within
    // a folder). A found folder is not searched further: its own monitoring covers what it
    // holds (an app's Pods project, a framework's project beside it).
    std::vector<std::string> folders;
    bool cut = false;  // the search stopped at its limit of entries; more may lie beyond
};

// Every project folder under `root` (for example ~/Developer), for "Add All Projects in a
// Folder…". Skips hidden entries, build products and package caches (DerivedData, build,
// .build, Pods, Carthage, node_modules, SourcePackages, vendor, ...), the insides of bundles
// (.xcodeproj, .xcworkspace, .app, .framework, ...) and links; visits at most `maxEntries`
// entries so that a home folder cannot keep it busy. Reads directories only. Any thread.
ProjectSearch findProjectFolders(const std::string& root, std::size_t maxEntries = 500000);

}  // namespace quillon::monitor

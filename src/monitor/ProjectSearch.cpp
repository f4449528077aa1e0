#include "monitor/ProjectSearch.h"

#include <algorithm>
#include <string_view>

#include "platform/DirectoryWalker.h"
#include "platform/FileURL.h"
#include "platform/ResolvedPath.h"

namespace quillon::monitor {

namespace {

// Folders that hold what builds and package managers make or fetch: projects in them are
// copies or dependencies, never the developer's own.
bool isSkippedFolder(std::string_view name) {
    static constexpr std::string_view kNames[] = {
        "DerivedData",  "build",          "Build",           "Pods",       "Carthage",
        "node_modules", "SourcePackages", "vendor",          "xcuserdata", "checkouts",
        "Checkouts",    "artifacts",      "bower_components"};
    return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// Bundles: folders the system shows as one file; nothing inside is a project of its own.
bool isBundle(std::string_view extension) {
    static constexpr std::string_view kBundles[] = {"xcodeproj",  "xcworkspace", "app",
                                                    "framework",  "xcframework", "bundle",
                                                    "playground", "xcassets",    "lproj"};
    return std::find(std::begin(kBundles), std::end(kBundles), extension) != std::end(kBundles);
}

}  // namespace

ProjectSearch findProjectFolders(const std::string& root, std::size_t maxEntries) {
    using platform::DirectoryWalker;
    ProjectSearch out;
    std::size_t visited = 0;
    std::string lastFound;  // the last project folder, whose siblings' walk is skipped
    DirectoryWalker::walk(root, {.skipHidden = true}, [&](const DirectoryWalker::Entry& entry) {
        if (++visited > maxEntries) {
            out.cut = true;
            return DirectoryWalker::Next::stop;
        }
        if (!lastFound.empty() && platform::isWithin(entry.parent, lastFound)) {
            return DirectoryWalker::Next::skipDescendants;
        }
        if (!entry.isDirectory) {
            return DirectoryWalker::Next::proceed;
        }
        const std::string_view extension = platform::pathExtensionOf(entry.name);
        if (extension == "xcodeproj" || extension == "xcworkspace") {
            const std::string folder(entry.parent);
            if (out.folders.empty() || out.folders.back() != folder) {
                out.folders.push_back(folder);
            }
            lastFound = folder;
            return DirectoryWalker::Next::skipDescendants;
        }
        // A home folder's Library holds caches and application data, not projects.
        if (isBundle(extension) || isSkippedFolder(entry.name) ||
            (entry.name == "Library" && entry.parent == root)) {
            return DirectoryWalker::Next::skipDescendants;
        }
        return DirectoryWalker::Next::proceed;
    });
    // A folder walked before the project beside it was found: its projects are the found
    // one's to monitor.
    std::vector<std::string> outer;
    for (const auto& folder : out.folders) {
        const bool inside =
            std::any_of(out.folders.begin(), out.folders.end(), [&](const auto& other) {
                return other != folder && platform::isWithin(folder, other);
            });
        if (!inside) {
            outer.push_back(folder);
        }
    }
    out.folders = std::move(outer);
    return out;
}

}  // namespace quillon::monitor

/*
 * Gathers two times for a project so that `builtAfterChange` can compare them: the newest
 * modification among the given files, and the newest build in any Xcode DerivedData folder whose
 * info.plist names a workspace inside the project. The files are stamped first, so `changed` is
 * filled even when there is no home or no DerivedData folder. The helpers turn a file stamp into a
 * time, list a folder's names, and keep the larger of two optional times.
 */
#include "machine/BuildEvidence.h"

#include <dirent.h>
#include <sys/stat.h>

#include "formats/pbxproj/XmlPlist.h"
#include "platform/FileStamp.h"
#include "platform/ResolvedPath.h"
#include "platform/TextFile.h"

namespace quillon::machine {

namespace {

// No time when the stamp's target does not exist; otherwise its `modified` count is read as
// nanoseconds since the epoch and cast to the clock's duration.
std::optional<BuildEvidence::Time> modified(const std::string& path) {
    const platform::FileStamp stamp = platform::stampPath(path);
    if (!stamp.target.exists) {
        return std::nullopt;
    }
    return BuildEvidence::Time(std::chrono::duration_cast<BuildEvidence::Time::duration>(
        std::chrono::nanoseconds(stamp.target.modified)));
}

// Calls `visit` with each bare name, skipping "." and "..", for files and folders alike; a folder
// that cannot be opened gives no calls at all.
template <typename Visit>
void eachEntry(const std::string& folder, Visit visit) {
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr) {
        return;
    }
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name(entry->d_name);
        if (name != "." && name != "..") {
            visit(name);
        }
    }
    ::closedir(directory);
}

// An empty `time` never replaces; with equal times the one already kept stays.
void keepNewest(std::optional<BuildEvidence::Time>& newest,
                const std::optional<BuildEvidence::Time>& time) {
    if (time && (!newest || *time > *newest)) {
        newest = time;
    }
}

}  // namespace

BuildEvidence buildEvidence(const std::string& home, const std::string& projectFolder,
                            const std::vector<std::string>& files) {
    BuildEvidence out;
    for (const auto& file : files) {
        const auto time = modified(file);
        // The comparison is strict, so among files with equal times the one earlier in `files` is
        // named.
        if (time && (!out.changed || *time > *out.changed)) {
            out.changed = time;
            out.changedFile = file;
        }
    }
    const std::string root = home + "/Library/Developer/Xcode/DerivedData";
    struct stat info {};
    // An empty home is checked first because it would otherwise turn `root` into an absolute
    // "/Library/..." path; this return leaves `derivedDataFound` false.
    if (home.empty() || ::stat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return out;
    }
    out.derivedDataFound = true;
    // Falls back to the lexically normal form when the path does not resolve; the check below
    // accepts a WorkspacePath inside either this form or the folder as given.
    const std::string project =
        platform::resolvedPath(projectFolder).value_or(platform::lexicallyNormal(projectFolder));
    eachEntry(root, [&](const std::string& name) {
        const std::string folder = root + "/" + name;
        // At most 64 KiB of the property list are read; a folder without a readable XML plist is
        // skipped.
        const auto read = platform::readTextFileUpTo(folder + "/info.plist", 64 * 1024);
        if (!read.text || !formats::pbxproj::isXmlPlist(*read.text)) {
            return;
        }
        const auto document = formats::pbxproj::readXmlPlist(*read.text);
        const std::string workspace(document.root.string("WorkspacePath"));
        // A folder with no WorkspacePath, or one outside the project, is skipped.
        if (workspace.empty() || !(platform::isWithin(workspace, project) ||
                                   platform::isWithin(workspace, projectFolder))) {
            return;
        }
        std::optional<BuildEvidence::Time> built;
        const std::string logs = folder + "/Logs/Build";
        eachEntry(logs, [&](const std::string& log) {
            if (log.ends_with(".xcactivitylog")) {
                keepNewest(built, modified(logs + "/" + log));
            }
        });
        // The Build/Products folder's own time is used only when no .xcactivitylog gave one.
        if (!built) {
            built = modified(folder + "/Build/Products");
        }
        // Across all matching folders the newest build wins, and `buildFolder` follows it; ties
        // keep the folder listed first.
        if (built && (!out.lastBuilt || *built > *out.lastBuilt)) {
            out.lastBuilt = built;
            out.buildFolder = folder;
        }
    });
    return out;
}

}  // namespace quillon::machine

#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace quillon::machine {

// Whether a project's payload may have run on this machine: when Xcode last built the project
// here, by its build products, against when the injection arrived, by the times of the files
// that hold it.
struct BuildEvidence {
    using Time = std::chrono::system_clock::time_point;
    bool derivedDataFound = false;  // Xcode's build products folder exists for this user
    std::optional<Time> lastBuilt;  // the project's newest build log there
    std::string buildFolder;        // the project's folder of build products
    std::optional<Time> changed;    // the newest modification of the files holding threats
    std::string changedFile;        // that file, as given

    // A build after the files last changed: what they hold has run.
    bool builtAfterChange() const { return lastBuilt && changed && *lastBuilt > *changed; }
};

// Looks in `home`'s Library/Developer/Xcode/DerivedData for the folders whose info.plist names
// a workspace or project inside `projectFolder`, and takes the newest build log of each
// (Logs/Build/*.xcactivitylog, else the folder's Build products); and stats `files` (absolute).
// Reads only small property lists and file times; never writes. A build products folder set
// elsewhere in Xcode's preferences is not looked for. Any thread.
BuildEvidence buildEvidence(const std::string& home, const std::string& projectFolder,
                            const std::vector<std::string>& files);

}  // namespace quillon::machine

#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/Finding.h"
#include "platform/PersistencePlaces.h"
#include "scan/Incidents.h"

namespace quillon::machine {

// What "Check this machine" found: the places where code starts for the user, each judged by
// the build-script analysis's rules as what it starts.
struct MachineCheck {
    std::string home;                                // the home folder the check looked in
    std::vector<platform::PersistencePlace> places;  // every place looked at, in order
    std::vector<core::Finding> findings;             // most severe first; files as "~/..."
    std::vector<scan::Incident> incidents;                // the findings grouped by object
    std::vector<core::ScanDiagnostic> diagnostics;   // places that could not be read whole
    std::size_t scripts = 0;                         // scripts and command lines judged

    bool threat() const;  // an incident of high or critical severity
    // A path as people are shown it: "~/..." inside `home`, else as it is; and back.
    std::string shownPath(const std::string& path) const;
    std::string absolutePath(const std::string& shown) const;
};

// Looks at `machine`'s start-up places and judges them. Reads only: changes nothing, runs
// nothing. Any thread; takes as long as reading those files (a few milliseconds on a
// developer's machine).
MachineCheck checkMachine(const platform::MachineHome& machine);

}  // namespace quillon::machine

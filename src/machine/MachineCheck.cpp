/*
 * Runs the build-script scanner over the start-up places under the user's home, groups its
 * findings into incidents, and logs how many of them rate high or above. The path helpers convert
 * between absolute paths and the "~/" form that findings and people see.
 */
#include "machine/MachineCheck.h"

#include <algorithm>

#include "detectors/buildscripts/BuildScriptScanner.h"
#include "platform/Log.h"

namespace quillon::machine {

bool MachineCheck::threat() const {
    return std::any_of(incidents.begin(), incidents.end(), [](const scan::Incident& incident) {
        return incident.severity >= core::Severity::high;
    });
}

// The prefix must include the slash: with home "/Users/a", "/Users/a/x" becomes "~/x", while
// "/Users/ab" and the home folder itself are returned unchanged.
std::string MachineCheck::shownPath(const std::string& path) const {
    if (home.empty() || !path.starts_with(home + "/")) {
        return path;
    }
    return "~" + path.substr(home.size());
}

// Only the leading "~" is replaced: "~/x" becomes "/Users/a/x"; a bare "~" is returned as it is.
std::string MachineCheck::absolutePath(const std::string& shown) const {
    if (home.empty() || !shown.starts_with("~/")) {
        return shown;
    }
    std::string path = shown;
    path.replace(0, 1, home);
    return path;
}

MachineCheck checkMachine(const platform::MachineHome& machine) {
    MachineCheck out;
    out.home = machine.home;
    out.places = platform::persistencePlaces(machine);
    // The places are still listed, but no scan runs; the result holds one diagnostic and no
    // findings.
    if (machine.home.empty()) {
        out.diagnostics.push_back({"~", "the home folder is not known"});
        return out;
    }
    auto report =
        detectors::buildscripts::BuildScriptScanner().scanStartupPlaces(machine.home, out.places);
    out.findings = std::move(report.findings);
    out.diagnostics = std::move(report.diagnostics);
    out.scripts = report.scripts;
    out.incidents = scan::groupIncidents(out.findings);
    // Counted with the same threshold that `threat` uses.
    std::int64_t threats = 0;
    for (const auto& incident : out.incidents) {
        threats += incident.severity >= core::Severity::high ? 1 : 0;
    }
    platform::Logger("com.quillon", "MachineCheck")
        .info("Machine check: %ld places, %ld incidents, %ld threats",
              static_cast<std::int64_t>(out.places.size()),
              static_cast<std::int64_t>(out.incidents.size()), threats);
    return out;
}

}  // namespace quillon::machine

#pragma once

#include <string>
#include <vector>

#include "core/Finding.h"
#include "report/Baseline.h"
#include "scan/Incidents.h"
#include "scan/ScanPipelines.h"

namespace quillon::report {

// Everything the printers show of one scanned folder: the pipelines' runs as they ran, and
// the typed findings of all of them (classic ones converted) with their suppressions.
struct FolderReport {
    std::string folder;  // absolute path
    // Where SARIF's locations are relative to: the git work tree holding the folder, as code
    // scanning resolves paths from the repository's root, or else the folder itself; and the
    // folder relative to it ("" or "Sub/App/").
    std::string root;
    std::string prefix;
    scan::CycleRun run;
    std::vector<core::Finding> findings;
    std::vector<const BaselineEntry*> suppressions;  // parallel to findings; null when shown
    std::vector<bool> classic;                       // parallel to findings: made by a classic scan
    // The findings grouped by object, most severe first, with the baseline entry that accepts
    // each (null when shown). An accepted incident's members are all accepted.
    std::vector<scan::Incident> incidents;
    std::vector<const BaselineEntry*> incidentSuppressions;
    std::vector<core::ScanDiagnostic> diagnostics;
    bool clean = true;  // the verdict after suppressions
};

// Builds the typed findings of a run and applies `baseline` (may be null). With `classic`
// false only the build-script findings are built: the classic ones cost a read of each file
// and only SARIF, JSON suppressions and baselines need them.
void collectFindings(FolderReport& report, const Baseline* baseline, bool classic = true);
// Groups the report's findings into incidents, accepted as their findings' suppressions say
// (collectFindings ends with it). Findings without a `classic` flag count as the build-script
// analysis's.
void formIncidents(FolderReport& report);

// Whether an incident is one people are shown by default and code scanning gets: it decides a
// verdict, or would if its script ran (medium and above). Lower ones are the classic scans'
// score contributions and notes, kept in the JSON and under --verbose.
inline bool isShownIncident(const scan::Incident& incident) {
    return incident.severity >= core::Severity::medium;
}

// The baseline entries that accept the report's incidents, one per incident, reasons empty.
// The classic scans' incidents below medium decide nothing and are left out.
std::vector<BaselineEntry> baselineEntries(const FolderReport& report);

}  // namespace quillon::report

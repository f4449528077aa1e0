#pragma once

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/Finding.h"
#include "platform/FileURL.h"
#include "scan/Incidents.h"

namespace quillon::monitor {

// One monitored project folder and the outcome of its last scan cycle. Shared by the project
// list, the project's scan loop and the tasks the loop posts. The mutable fields are written
// and read on the main thread only; `url` never changes and is what the loop reads.
struct ProjectMonitor {
    explicit ProjectMonitor(platform::FileURL folder) : url(std::move(folder)) {}

    const platform::FileURL url;
    bool isInfected = false;
    bool isScanning = false;
    std::optional<std::chrono::system_clock::time_point> lastScanDate;
    // What the last completed cycle found: the classic results' lines, the typed findings
    // (most severe first, accepted ones included) and the files it could not read.
    std::vector<std::string> classicFindings;
    std::vector<core::Finding> findings;
    // `findings` grouped by object, most severe first: formed once per cycle, on the loop's
    // thread, and read by the card, the alert, the timeline and the details.
    std::vector<scan::Incident> incidents;
    std::vector<core::ScanDiagnostic> diagnostics;
};

// Sets the monitor's findings and forms their incidents, on the calling thread.
void setFindings(ProjectMonitor& monitor, std::vector<core::Finding> findings);

// The monitor's threat findings not in `accepted`, most severe first.
std::vector<const core::Finding*> openThreats(const ProjectMonitor& monitor,
                                              const std::set<std::string>& accepted);
// Why a card is red, in one line: "TITLE, in FILE, phase 'NAME'".
std::string reasonLine(const core::Finding& finding);

// The monitor's incidents, most severe first, each with whether the user accepted it as its
// verdict decides (scan::incidentAccepted).
struct MonitorIncident {
    scan::Incident incident;
    bool accepted = false;
};
std::vector<MonitorIncident> incidentsOf(const ProjectMonitor& monitor,
                                         const std::set<std::string>& accepted);

// The threat incidents among them that the user has not accepted: what a card, an alert and
// the details count and name.
std::vector<scan::Incident> openIncidents(const ProjectMonitor& monitor,
                                          const std::set<std::string>& accepted);
// An incident's reason line: its lead finding's title at the place of its object.
std::string reasonLine(const ProjectMonitor& monitor, const scan::Incident& incident);

}  // namespace quillon::monitor

/*
 * Derives what the views show from a monitor's findings: the threats and incidents not accepted by
 * fingerprint, and one-line reasons built from a finding's title and location.
 */
#include "monitor/ProjectMonitor.h"

namespace quillon::monitor {

using core::isThreat;

std::vector<const core::Finding*> openThreats(const ProjectMonitor& monitor,
                                              const std::set<std::string>& accepted) {
    // Keeps the order of `findings`; the pointers refer into it and hold only until the findings
    // are replaced.
    std::vector<const core::Finding*> out;
    for (const auto& finding : monitor.findings) {
        if (isThreat(finding) && !core::namedIn(finding, accepted)) {
            out.push_back(&finding);
        }
    }
    return out;
}

std::vector<MonitorIncident> incidentsOf(const ProjectMonitor& monitor,
                                         const std::set<std::string>& accepted) {
    // taken[i] tells whether finding i is accepted, indexed as incidentAccepted reads `findings`.
    std::vector<bool> taken(monitor.findings.size());
    for (std::size_t i = 0; i < monitor.findings.size(); ++i) {
        taken[i] = core::namedIn(monitor.findings[i], accepted);
    }
    std::vector<MonitorIncident> out;
    for (const auto& incident : monitor.incidents) {
        out.push_back({incident, scan::incidentAccepted(incident, monitor.findings, taken)});
    }
    return out;
}

void setFindings(ProjectMonitor& monitor, std::vector<core::Finding> findings) {
    // Grouped before the move, while `findings` still holds them.
    monitor.incidents = scan::groupIncidents(findings);
    monitor.findings = std::move(findings);
}

std::vector<scan::Incident> openIncidents(const ProjectMonitor& monitor,
                                          const std::set<std::string>& accepted) {
    std::vector<scan::Incident> out;
    for (auto& [incident, taken] : incidentsOf(monitor, accepted)) {
        if (incident.severity >= core::Severity::high && !taken) {
            out.push_back(std::move(incident));
        }
    }
    return out;
}

std::string reasonLine(const ProjectMonitor& monitor, const scan::Incident& incident) {
    // A copy, so the lead's title is shown at the location of the incident's object without
    // altering the monitor.
    core::Finding shown = monitor.findings[incident.lead];
    shown.location = monitor.findings[incident.where].location;
    return reasonLine(shown);
}

std::string reasonLine(const core::Finding& finding) {
    std::string line = finding.title;
    if (!finding.location.file.empty()) {
        line += ", in " + finding.location.file;
    }
    const auto& where = finding.location;
    // With file "a.sh", kind "build phase" and container "Run", the line is "TITLE, in a.sh, phase
    // 'Run'"; with an empty kind it is "TITLE, in a.sh, Run".
    if (!where.container.empty()) {
        std::string_view kind = where.containerKind;
        if (kind.starts_with("build ")) {
            kind.remove_prefix(6);  // "build phase" reads as "phase" after a file name
        }
        line += ", ";
        if (!kind.empty()) {
            line += std::string(kind) + " '" + where.container + "'";
        } else {
            line += where.container;
        }
    }
    return line;
}

}  // namespace quillon::monitor

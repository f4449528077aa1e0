/*
 * Fills a FolderReport's parallel vectors from a run: the findings with their baseline entries and
 * classic flags, then groups them into incidents and spreads an accepted incident's entry to all
 * its members. formIncidents reads `suppressions` index by index, so it must run after they are
 * filled; collectFindings calls it last. baselineEntries turns the incidents back into entries for
 * a new baseline.
 */
#include "report/FolderReport.h"

#include <algorithm>

#include "report/ClassicFindings.h"

namespace quillon::report {

void collectFindings(FolderReport& report, const Baseline* baseline, bool classic) {
    // Clearing all four vectors keeps them parallel when a report is collected again.
    report.findings.clear();
    report.suppressions.clear();
    report.classic.clear();
    report.diagnostics.clear();
    for (const auto& pipeline : report.run.pipelines) {
        // Build-script findings are copied as they are; classic ones are converted only when
        // `classic` is true, and otherwise none are added.
        std::vector<core::Finding> findings = !pipeline.classic ? pipeline.findings
                                              : classic ? classicFindings(pipeline, report.folder)
                                                        : std::vector<core::Finding>();
        for (auto& finding : findings) {
            // accepts() already demands a reason for high and critical findings, so an entry
            // refused for a blank reason leaves the finding shown with a null suppression.
            report.suppressions.push_back(baseline != nullptr && baseline->accepts(finding)
                                              ? baseline->entryFor(finding)
                                              : nullptr);
            report.classic.push_back(pipeline.classic);
            report.findings.push_back(std::move(finding));
        }
        report.diagnostics.insert(report.diagnostics.end(), pipeline.diagnostics.begin(),
                                  pipeline.diagnostics.end());
    }
    formIncidents(report);
}

void formIncidents(FolderReport& report) {
    // Findings added without a flag are padded with false, the build-script analysis's value.
    report.classic.resize(report.findings.size(), false);
    report.incidents = scan::groupIncidents(report.findings);
    report.incidentSuppressions.clear();
    // This snapshot holds the baseline's own per-finding acceptances, taken before any incident's
    // entry is spread to its members.
    std::vector<bool> accepted(report.findings.size());
    for (std::size_t i = 0; i < report.findings.size(); ++i) {
        accepted[i] = report.suppressions[i] != nullptr;
    }
    for (const auto& incident : report.incidents) {
        const BaselineEntry* entry = nullptr;
        // Accepted as the verdict accepts it, finding by finding (an incident's entry lists
        // its members); the lead's entry, or the first member's, gives the reason.
        if (scan::incidentAccepted(incident, report.findings, accepted)) {
            // The first member, in the incident's order, that has an entry gives the reason for
            // the whole incident.
            for (const std::size_t member : incident.members) {
                if ((entry = report.suppressions[member]) != nullptr) {
                    break;
                }
            }
        }
        if (entry != nullptr) {
            // Members the baseline did not name themselves take the incident's entry, so an
            // accepted incident's members are all suppressed.
            for (const std::size_t member : incident.members) {
                if (report.suppressions[member] == nullptr) {
                    report.suppressions[member] = entry;
                }
            }
        }
        // Pushed once per incident, keeping this list parallel to `incidents`.
        report.incidentSuppressions.push_back(entry);
    }
}

std::vector<BaselineEntry> baselineEntries(const FolderReport& report) {
    std::vector<BaselineEntry> entries;
    for (const auto& incident : report.incidents) {
        bool scripts = false;
        for (const std::size_t member : incident.members) {
            // A single member from a build-script pipeline keeps the incident, whatever its
            // severity.
            scripts = scripts || !report.classic[member];
        }
        if (!scripts && !isShownIncident(incident)) {
            continue;
        }
        const core::Finding& lead = report.findings[incident.lead];
        const core::Finding& where = report.findings[incident.where];
        // The entry is keyed by the incident's fingerprint, with each member's fingerprint listed
        // below, so that parseBaseline maps the incident and every member to it.
        BaselineEntry entry{incident.fingerprint,
                            lead.ruleId,
                            where.location.file,
                            std::max<std::uint32_t>(where.location.line, 1),
                            "",
                            lead.title,
                            {}};
        for (const std::size_t member : incident.members) {
            entry.findings.push_back(report.findings[member].fingerprint);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace quillon::report

/*
 * Builds the text lines of a machine check: a count of the places looked at with each place's kind
 * and path, a blank line, the incident blocks, one "not read" line per diagnostic, and a closing
 * summary line. The incident blocks come from describeIncidents, which is handed a throwaway
 * FolderReport filled from the check.
 */
#include "report/MachineText.h"

#include "platform/TextEscapes.h"
#include "report/FolderReport.h"

namespace quillon::report {

std::vector<std::string> describeMachineCheck(const machine::MachineCheck& check, TextStyle style) {
    std::vector<std::string> lines;
    // Singular only for exactly one place; zero reads "Checked 0 places".
    lines.push_back("Checked " + std::to_string(check.places.size()) +
                    (check.places.size() == 1 ? " place" : " places") +
                    " where code starts for this user:");
    for (const auto& place : check.places) {
        const std::string path = check.shownPath(place.path);
        lines.push_back("  " + std::string(platform::placeKindName(place.kind)) + ": " +
                        platform::showControls(path, false));
    }
    lines.emplace_back();
    // Told as a folder's incidents are: the same blocks, the same evidence and chains.
    FolderReport folder;
    folder.findings = check.findings;
    // Sized one for one with the findings and incidents: a null entry marks nothing as accepted by
    // a baseline, and every finding is marked not classic.
    folder.suppressions.assign(folder.findings.size(), nullptr);
    folder.classic.assign(folder.findings.size(), false);
    folder.incidents = check.incidents;
    folder.incidentSuppressions.assign(folder.incidents.size(), nullptr);
    folder.diagnostics = check.diagnostics;
    auto blocks = describeIncidents(folder, style);
    lines.insert(lines.end(), std::make_move_iterator(blocks.begin()),
                 std::make_move_iterator(blocks.end()));
    for (const auto& diagnostic : check.diagnostics) {
        lines.push_back("not read: " + platform::showControls(diagnostic.file, false) + ": " +
                        platform::showControls(diagnostic.message, false));
    }
    // Notes stay notes when -v shows them: only incidents from medium up count as incidents.
    std::size_t counted = 0;
    std::size_t notes = 0;
    // Each incident lands in exactly one of the two counts, chosen by isShownIncident.
    for (const auto& incident : check.incidents) {
        (isShownIncident(incident) ? counted : notes) += 1;
    }
    // With 1 script, 2 shown incidents, 1 note, no `style.all` and a threat: "Machine check: 1
    // script judged, 2 incidents, 1 note not shown (-v shows them); nothing was changed: remove
    // what the incidents name."
    std::string last = "Machine check: " + std::to_string(check.scripts) +
                       (check.scripts == 1 ? " script" : " scripts") + " judged, ";
    last += counted == 0 ? std::string("no incidents")
                         : std::to_string(counted) + (counted == 1 ? " incident" : " incidents");
    if (notes > 0) {
        last += ", " + std::to_string(notes) + (notes == 1 ? " note" : " notes") +
                (style.all ? "" : " not shown (-v shows them)");
    }
    last += check.threat() ? "; nothing was changed: remove what the incidents name."
                           : "; nothing was changed.";
    lines.push_back(std::move(last));
    return lines;
}

}  // namespace quillon::report

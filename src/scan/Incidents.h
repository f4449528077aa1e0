#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/Finding.h"

// Incidents: the findings about one injected object told once. A phase that decodes a payload,
// downloads a second stage and hides its output trips several rules, and the classic scans score
// the file that holds it; people and code scanning want one alert for it, with the rest as its
// facts. Pure functions over a finding list; thread-safe.
namespace quillon::scan {

struct Incident {
    core::Severity severity = core::Severity::low;  // the worst of its findings
    // Indices into the finding list. `members` starts with `lead`, the most specific finding of
    // the worst severity, whose title, message, evidence and remedy the incident shows; the rest
    // follow most severe and most specific first.
    std::size_t lead = 0;
    std::vector<std::size_t> members;
    // The member that names the object (a phase, rule, setting, target, scheme action, or the
    // file when nothing narrower is known): where the incident is shown.
    std::size_t where = 0;
    // The member with the longest decoding chain; the lead when none decodes anything.
    std::size_t chain = 0;
    // Stable across machines and checkouts: the members' fingerprints and every decoded layer,
    // so that a changed payload or host makes a new incident.
    std::string fingerprint;
};

// How specific a rule's finding is as an incident's title, lower first: known campaign
// infrastructure, decoded data executed, downloaded content executed, then the rest of the
// build-script rules, then the classic scans' rules.
int titleRank(std::string_view ruleId);

// Groups `findings` by the object they are about: the same file and project object id, or the
// same file and container when the finding has no object id. A finding about a whole file (the
// classic scans' findings) joins the file's most severe object incident, and forms one of its
// own only when the file has none. Incidents come most severe first, then by file and line.
std::vector<Incident> groupIncidents(const std::vector<core::Finding>& findings);

// Whether an incident is accepted, given which findings are (`accepted[i]` for finding i):
// when it holds threat findings, every one of them must be; otherwise every member.
bool incidentAccepted(const Incident& incident, const std::vector<core::Finding>& findings,
                      const std::vector<bool>& accepted);

}  // namespace quillon::scan

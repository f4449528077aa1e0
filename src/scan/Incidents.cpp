/*
 * Turns a flat list of findings into incidents. groupIncidents keys findings by file and object
 * id, or by file, container and container kind, and folds each whole-file finding into that file's
 * most severe object group. It then orders each group's members by severity and titleRank, picks
 * the lead, where and chain members, fingerprints the group, and sorts the incidents. titleRank
 * places rules by a fixed list first and then by the analyses' own rule order. incidentAccepted
 * judges acceptance from per-finding flags, looking only at threat members when there are any.
 */
#include "scan/Incidents.h"

#include <algorithm>
#include <array>
#include <map>
#include <tuple>

#include "detectors/buildscripts/BuildScriptRules.h"
#include "scan/Analyses.h"

namespace quillon::scan {

namespace ids = detectors::buildscripts::ids;

int titleRank(std::string_view ruleId) {
    // What tells a person most about what the build would do, and who is behind it.
    static constexpr std::array kOrder = {
        ids::kKnownInfrastructure, ids::kDecodedDataExecuted,   ids::kDownloadedContentExecuted,
        ids::kRemoteShell,         ids::kSecretsSent,           ids::kDecodedPayloadWritten,
        ids::kSettingExecuted,     ids::kPersistence,           ids::kOtherProjects,
        ids::kDefenceTampering,    ids::kUnknownOriginExecuted, ids::kObfuscatedCommand,
        ids::kUndefinedSetting,    ids::kEncodedSetting,        ids::kAntiAnalysis,
        ids::kSilencedDetached,    ids::kBudgetExhausted,
    };
    // A listed rule ranks by its position: 0 to 16 for the 17 entries.
    if (const auto at = std::find(kOrder.begin(), kOrder.end(), ruleId); at != kOrder.end()) {
        return static_cast<int>(at - kOrder.begin());
    }
    // The rest in the order the analyses list their rules: the classic scans' come after.
    int rank = static_cast<int>(kOrder.size());
    // Counts every rule across every analysis, including the listed ones. Example: the third rule
    // counted, in an analysis that is not classic, ranks 17 + 2 = 19; in a classic analysis it
    // ranks 1019.
    for (const Analysis& analysis : analyses()) {
        for (const core::RuleDescription& rule : analysis.rules()) {
            if (rule.id == ruleId) {
                return rank + (analysis.classic ? 1000 : 0);
            }
            ++rank;
        }
    }
    // A rule that no analysis lists ranks after all the others.
    return 1 << 20;
}

namespace {

bool aboutWholeFile(const core::FindingLocation& location) {
    return location.objectId.empty() && location.container.empty();
}

// Each part is the member's fingerprint (computed when empty) followed by the method and content
// digest of each decoded layer. The parts are then sorted, made unique, joined after the tag and
// digested.
std::string incidentFingerprint(const std::vector<core::Finding>& findings,
                                const std::vector<std::size_t>& members) {
    std::vector<std::string> parts;
    for (const std::size_t member : members) {
        const core::Finding& finding = findings[member];
        std::string part =
            finding.fingerprint.empty() ? core::computeFingerprint(finding) : finding.fingerprint;
        for (const auto& layer : finding.layers) {
            part += "\n" + layer.method + "\n" + core::contentDigest(layer.text);
        }
        parts.push_back(std::move(part));
    }
    // Independent of the order rules happen to report in.
    std::sort(parts.begin(), parts.end());
    // Members with identical parts count once, so a repeated finding does not change the
    // fingerprint.
    parts.erase(std::unique(parts.begin(), parts.end()), parts.end());
    std::string joined = "incident/1";
    for (const auto& part : parts) {
        joined += "\n" + part;
    }
    return core::contentDigest(joined);
}

}  // namespace

std::vector<Incident> groupIncidents(const std::vector<core::Finding>& findings) {
    // Groups in order of their first finding, so that equal incidents keep the rules' order.
    std::map<std::tuple<std::string_view, std::string_view, std::string_view, std::string_view>,
             std::size_t>
        byObject;
    std::vector<std::vector<std::size_t>> groups;
    std::vector<std::size_t> wholeFile;
    for (std::size_t i = 0; i < findings.size(); ++i) {
        const auto& where = findings[i].location;
        if (aboutWholeFile(where)) {
            wholeFile.push_back(i);
            continue;
        }
        // With an object id, the container is ignored. Example: two findings on object A in file X
        // with different containers share one group, while findings with no id group by container
        // and kind.
        const auto key =
            where.objectId.empty()
                ? std::tuple{std::string_view(where.file), std::string_view(),
                             std::string_view(where.container),
                             std::string_view(where.containerKind)}
                : std::tuple{std::string_view(where.file), std::string_view(where.objectId),
                             std::string_view(), std::string_view()};
        // The keys are views into `findings`, which outlives both maps. Each new key gets the next
        // group index, so groups keep the order of their first finding.
        const auto [entry, added] = byObject.try_emplace(key, groups.size());
        if (added) {
            groups.emplace_back();
        }
        groups[entry->second].push_back(i);
    }
    // Starts at low, so a group's worst severity is never below low.
    const auto worst = [&](const std::vector<std::size_t>& group) {
        core::Severity severity = core::Severity::low;
        for (const std::size_t i : group) {
            severity = std::max(severity, findings[i].severity);
        }
        return severity;
    };
    // A file's own findings belong to the worst object incident in it, if any.
    std::map<std::string_view, std::size_t> fileGroups;
    // fileGroups settles each file's group once, so every whole-file finding of that file lands in
    // the same group.
    for (const std::size_t i : wholeFile) {
        const std::string_view file = findings[i].location.file;
        auto known = fileGroups.find(file);
        if (known == fileGroups.end()) {
            std::size_t best = groups.size();
            for (std::size_t g = 0; g < groups.size(); ++g) {
                if (findings[groups[g].front()].location.file == file &&
                    (best == groups.size() || worst(groups[g]) > worst(groups[best]))) {
                    best = g;
                }
            }
            // When the file has no object group, a new one is appended at index `best` and becomes
            // the file's own group.
            if (best == groups.size()) {
                groups.emplace_back();
            }
            known = fileGroups.emplace(file, best).first;
        }
        groups[known->second].push_back(i);
    }

    std::vector<Incident> incidents;
    incidents.reserve(groups.size());
    // Each rule's rank once: an unlisted rule's is looked for among every analysis's rules.
    std::vector<int> rank(findings.size());
    // titleRank may walk every analysis's rules, so each finding is ranked once here rather than
    // on every comparison.
    for (std::size_t i = 0; i < findings.size(); ++i) {
        rank[i] = titleRank(findings[i].ruleId);
    }
    for (auto& group : groups) {
        // Most severe, then most specific, then as reported.
        std::stable_sort(group.begin(), group.end(), [&](std::size_t a, std::size_t b) {
            if (findings[a].severity != findings[b].severity) {
                return findings[a].severity > findings[b].severity;
            }
            return rank[a] < rank[b];
        });
        Incident incident;
        incident.members = group;
        incident.lead = group.front();
        incident.severity = findings[incident.lead].severity;
        incident.where = incident.lead;
        // When a more severe whole-file finding leads, the incident is shown at the first member
        // that names an object; a group of whole-file findings only keeps the lead.
        if (aboutWholeFile(findings[incident.lead].location)) {
            for (const std::size_t i : group) {
                if (!aboutWholeFile(findings[i].location)) {
                    incident.where = i;
                    break;
                }
            }
        }
        incident.chain = incident.lead;
        // The strict > keeps the earliest member in sorted order among chains of equal length.
        for (const std::size_t i : group) {
            if (findings[i].layers.size() > findings[incident.chain].layers.size()) {
                incident.chain = i;
            }
        }
        incident.fingerprint = incidentFingerprint(findings, group);
        incidents.push_back(std::move(incident));
    }
    // Stable on ties, so incidents of equal severity, file and line keep their group order.
    std::stable_sort(incidents.begin(), incidents.end(), [&](const Incident& a, const Incident& b) {
        if (a.severity != b.severity) {
            return a.severity > b.severity;
        }
        const auto& left = findings[a.where].location;
        const auto& right = findings[b.where].location;
        return std::tie(left.file, left.line) < std::tie(right.file, right.line);
    });
    return incidents;
}

bool incidentAccepted(const Incident& incident, const std::vector<core::Finding>& findings,
                      const std::vector<bool>& accepted) {
    // An incident with no members counts as accepted. `accepted` needs an entry for every finding
    // index.
    bool anyThreat = false;
    for (const std::size_t i : incident.members) {
        anyThreat = anyThreat || core::isThreat(findings[i]);
    }
    for (const std::size_t i : incident.members) {
        // When any threat is present, members that are not threats are not checked; otherwise
        // every member must be accepted.
        if ((!anyThreat || core::isThreat(findings[i])) && !accepted[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace quillon::scan

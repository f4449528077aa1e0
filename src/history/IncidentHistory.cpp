#include "history/IncidentHistory.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>

namespace quillon::history {

namespace {

// Whether a change from a tree whose scan read `reads` may change what the scan finds: a file
// it read or looked for changed, or a file appeared or went in a folder it listed.
bool matters(const TreeChange& change, const std::unordered_set<std::string>& reads) {
    if (reads.contains(change.path)) {
        return true;
    }
    if (change.kind == TreeChange::Kind::modified) {
        return false;
    }
    std::string_view folder = change.path;
    for (std::size_t slash; (slash = folder.rfind('/')) != std::string_view::npos;) {
        folder = folder.substr(0, slash);
        if (reads.contains(std::string(folder))) {
            return true;
        }
    }
    return reads.contains("");
}

bool sameScan(const TreeScan& a, const TreeScan& b) {
    if (a.incidents.size() != b.incidents.size() || a.reads != b.reads) {
        return false;
    }
    for (std::size_t i = 0; i < a.incidents.size(); ++i) {
        const auto& left = a.incidents[i];
        const auto& right = b.incidents[i];
        if (left.key != right.key || left.fingerprint != right.fingerprint ||
            left.location != right.location || left.severity != right.severity) {
            return false;
        }
    }
    return true;
}

const TrackedIncident* find(const TreeScan& scan, const std::string& key) {
    for (const auto& incident : scan.incidents) {
        if (incident.key == key) {
            return &incident;
        }
    }
    return nullptr;
}

// A commit that brought an incident in, or took it away.
struct IncidentEvent {
    bool introduced;
    std::string commit;
};

// Each incident's stays, from the commits that brought it and took it away: one still in the
// tip is open, one there before the range has no start.
std::vector<IncidentSpan> spansOf(const std::map<std::string, std::vector<IncidentEvent>>& events,
                                  const std::map<std::string, TrackedIncident>& lastSeen,
                                  const TreeScan& tip,
                                  const std::function<CommitInfo(const std::string&)>& info) {
    std::vector<IncidentSpan> spans;
    for (const auto& incident : tip.incidents) {
        if (!events.contains(incident.key)) {
            spans.push_back({incident, std::nullopt, std::nullopt});  // older than the range
        }
    }
    for (const auto& [key, happened] : events) {
        std::optional<IncidentSpan> open;
        // One there when the range began (in a parent outside it) is open from the start.
        if (!happened.front().introduced) {
            open = IncidentSpan{lastSeen.at(key), std::nullopt, std::nullopt};
        }
        for (const auto& event : happened) {
            if (event.introduced) {
                if (open) {
                    continue;  // brought in again on another branch: the first stay counts
                }
                open = IncidentSpan{lastSeen.at(key), info(event.commit), std::nullopt};
            } else if (open) {
                open->removed = info(event.commit);
                spans.push_back(std::move(*open));
                open.reset();
            }
        }
        if (open) {
            if (const TrackedIncident* present = find(tip, key)) {
                open->incident = *present;
            }
            spans.push_back(std::move(*open));
        }
    }
    return spans;
}

// Oldest first, each object re-injected joined into one incident.
std::vector<IncidentSpan> mergeReinjections(std::vector<IncidentSpan> spans) {
    // Oldest first: what was there before the range, then by the commit that brought it.
    const auto when = [](const IncidentSpan& span) {
        return span.introduced ? span.introduced->time : std::numeric_limits<std::int64_t>::min();
    };
    std::stable_sort(spans.begin(), spans.end(), [&](const IncidentSpan& a, const IncidentSpan& b) {
        return when(a) < when(b);
    });
    // One object re-injected (a new id, a rewritten payload, put back after a removal) is one
    // incident: its first arrival, each return, and its last removal if it stayed away.
    const auto identity = [](const TrackedIncident& incident) {
        const auto& at = incident.location;
        return at.file + '\0' + at.containerKind + '\0' + at.container + '\0' + at.target;
    };
    std::vector<IncidentSpan> merged;
    std::map<std::string, std::size_t> byIdentity;
    for (auto& span : spans) {
        const std::string key = identity(span.incident);
        const auto known = byIdentity.find(key);
        if (known == byIdentity.end() || span.incident.location.container.empty()) {
            byIdentity[key] = merged.size();
            merged.push_back(std::move(span));
            continue;
        }
        IncidentSpan& first = merged[known->second];
        if (span.introduced) {
            first.reinjected.push_back(*span.introduced);
        }
        first.removed = span.removed;
        first.incident = span.incident;  // as it stood last
        first.incident.severity = std::max(first.incident.severity, span.incident.severity);
    }
    return merged;
}

}  // namespace

std::optional<HistoryReport> followIncidents(GitRepository& repository, const std::string& folder,
                                             const std::string& range, const ScanTree& scan,
                                             const std::string& scratch, std::string& error) {
    HistoryReport report;
    report.repository = repository.root();
    report.range = range;
    const auto below = repository.below(folder);
    if (!below) {
        error = "not inside the work tree " + repository.root();
        return std::nullopt;
    }
    report.folder = *below;
    auto commits = repository.commits(range, error);
    if (!commits) {
        return std::nullopt;
    }
    report.commits = commits->size();
    if (commits->empty()) {
        return report;
    }
    report.tip = commits->back();

    const MirrorFolder folderForMirrors(scratch);
    const std::string& mirror = folderForMirrors.path();
    if (mirror.empty()) {
        error = "cannot make a folder for the mirrors in " + scratch;
        return std::nullopt;
    }
    const std::string scanned = report.folder.empty() ? mirror : mirror + "/" + report.folder;
    std::string mirrored;  // the commit the mirror holds
    std::unordered_set<std::string> leftOut;

    std::unordered_map<std::string, std::shared_ptr<const TreeScan>> scans;  // by commit
    std::shared_ptr<const TreeScan> last;
    const auto evaluate = [&](const std::string& id) {
        for (auto& path : repository.mirror(mirror, mirrored, id)) {
            leftOut.insert(std::move(path));
        }
        mirrored = id;
        TreeScan result = scan(scanned);
        // Paths relative to the repository's root, as its trees name them.
        std::unordered_set<std::string> relative;
        for (const auto& path : result.reads) {
            if (path == mirror) {
                relative.insert("");
            } else if (path.starts_with(mirror + "/")) {
                relative.insert(path.substr(mirror.size() + 1));
            }
        }
        result.reads = std::move(relative);
        ++report.scanned;
        // Most scans find what the one before found: one copy serves them all, so that memory
        // stays flat over long histories.
        if (last && sameScan(*last, result)) {
            scans[id] = last;
        } else {
            last = std::make_shared<const TreeScan>(std::move(result));
            scans[id] = last;
        }
    };
    const auto ensure = [&](const std::string& id) {
        if (!scans.contains(id)) {
            evaluate(id);
        }
    };

    // What each commit's scan is still needed for: its children not yet walked. A scan is let
    // go once the last of them is, so that memory follows the walk's frontier, not the history.
    // Of a commit only its parents are kept, until it is walked; the few a report names are
    // read again then.
    std::unordered_map<std::string, int> unwalkedChildren;
    std::unordered_map<std::string, std::vector<std::string>> parentsOf;
    for (const std::string& id : *commits) {
        auto& parents = parentsOf[id];
        parents = repository.commit(id).parents;
        for (const auto& parent : parents) {
            ++unwalkedChildren[parent];
        }
    }
    const auto release = [&](const std::string& id) {
        if (id != report.tip && unwalkedChildren[id] <= 0) {
            scans.erase(id);
        }
    };

    // Incidents by key: the commits that brought them and took them away, in walk order.
    std::map<std::string, std::vector<IncidentEvent>> events;
    std::map<std::string, TrackedIncident> lastSeen;
    for (const std::string& id : *commits) {
        const std::vector<std::string>& parents = parentsOf.at(id);
        if (parents.empty()) {
            evaluate(id);
        } else {
            for (const auto& parent : parents) {
                ensure(parent);  // a parent outside the range is scanned once, as a start
            }
            const auto& first = scans.at(parents.front());
            bool changed = false;
            for (const auto& change : repository.changes(parents.front(), id)) {
                if (matters(change, first->reads)) {
                    changed = true;
                    break;
                }
            }
            if (changed) {
                evaluate(id);
            } else {
                scans[id] = first;
            }
        }
        const TreeScan& now = *scans.at(id);
        for (const auto& incident : now.incidents) {
            lastSeen[incident.key] = incident;
            bool inherited = false;
            for (const auto& parent : parents) {
                inherited = inherited || find(*scans.at(parent), incident.key) != nullptr;
            }
            if (!inherited) {
                events[incident.key].push_back({true, id});
            }
        }
        if (!parents.empty()) {
            for (const auto& incident : scans.at(parents.front())->incidents) {
                lastSeen.try_emplace(incident.key, incident);
                if (find(now, incident.key) == nullptr) {
                    events[incident.key].push_back({false, id});
                }
            }
        }
        for (const auto& parent : parents) {
            --unwalkedChildren[parent];
            release(parent);
        }
        release(id);
        parentsOf.erase(id);  // `parents` is not used after this
    }

    report.spans =
        mergeReinjections(spansOf(events, lastSeen, *scans.at(report.tip),
                                  [&](const std::string& id) { return repository.commit(id); }));
    report.leftOut.assign(leftOut.begin(), leftOut.end());
    std::sort(report.leftOut.begin(), report.leftOut.end());
    return report;
}

}  // namespace quillon::history

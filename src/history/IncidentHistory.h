#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/Finding.h"
#include "history/GitRepository.h"

// When each incident came into a project's history and when it left: the commits of a range
// are scanned from mirrors of their trees (never a checkout), but only those that change a file
// the scan of their parent read or looked for, or add or remove one where it listed a folder;
// every other commit inherits its parent's incidents.
namespace quillon::history {

// An incident as history follows it: by the object it is about, so that an injection whose
// payload changes from commit to commit stays one incident.
struct TrackedIncident {
    std::string key;  // core::objectKey of its object: the identity across commits
    core::Severity severity = core::Severity::low;
    std::string ruleId;
    std::string title;
    core::FindingLocation location;
    std::string fingerprint;
};

// What one scan of a mirrored tree gives: its incidents (those that decide or would decide a
// verdict) and every path it read, probed or listed, relative to the mirror's root.
struct TreeScan {
    std::vector<TrackedIncident> incidents;
    std::unordered_set<std::string> reads;
};

// Scans the folder (absolute: the mirror's copy of the scanned folder) and says what it read,
// as absolute paths.
using ScanTree = std::function<TreeScan(const std::string& folder)>;

// One stay of an incident in the history: the commit that brought it (one where none of the
// parents had it; nothing when it was there before the range began) and the one that took it
// away (whose first parent had it; nothing while it stays).
struct IncidentSpan {
    TrackedIncident incident;  // as it stood at the tip, or when it was last seen
    std::optional<CommitInfo> introduced;
    std::optional<CommitInfo> removed;
    // The commits that brought it back after a removal: the same object (its file, kind, name
    // and target), re-injected with a new id or a rewritten payload, is one incident.
    std::vector<CommitInfo> reinjected = {};
};

struct HistoryReport {
    std::string repository;           // the work tree's root
    std::string folder;               // the scanned folder below it, "" or "Sub/App"
    std::string range;                // as asked, "" for HEAD
    std::string tip;                  // the range's last commit
    std::size_t commits = 0;          // in the range
    std::size_t scanned = 0;          // of them and their parents outside it, scanned from a mirror
    std::vector<IncidentSpan> spans;  // most severe first, still present ones first among equals
    std::vector<std::string> leftOut;  // files no mirror could hold (over the blob limit, ...)
};

// Follows the incidents of `folder` (absolute, inside the repository's work tree) through
// `range` (GitRepository::commits). Mirrors go to a fresh folder below `scratch`, removed after.
// Nothing, with `error` set, when the range does not resolve or no mirror can be made.
std::optional<HistoryReport> followIncidents(GitRepository& repository, const std::string& folder,
                                             const std::string& range, const ScanTree& scan,
                                             const std::string& scratch, std::string& error);

}  // namespace quillon::history

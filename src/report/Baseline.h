#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Finding.h"

// Accepted findings, kept in a reviewable JSON file, one entry per incident:
//   {"version": 2, "tool": "quillon-scan",
//    "findings": [{"fingerprint", "ruleId", "title", "file", "line", "reason", "findings"}]}
// A file of version 1 (or of none) holds fingerprints whose classic findings took their file's
// text by a slower digest: those still match, by the fingerprints of that version, which a scan
// makes for the files such a baseline names (`legacyFiles`).
// Fingerprints decide: the entry's own (the incident's, or a single finding's in files written
// before incidents) and those its "findings" list names (the incident's members, each accepted
// by it). A high or critical finding is accepted only by an entry whose "reason" says something,
// so that every acceptance that changes a verdict can be audited. The rest is for the people who
// review the file.
namespace quillon::report {

struct BaselineEntry {
    std::string fingerprint;
    std::string ruleId;
    std::string file;
    std::uint32_t line = 0;
    std::string reason;
    std::string title = {};                  // the incident's, for reviewers
    std::vector<std::string> findings = {};  // the fingerprints of its members
};

struct Baseline {
    int version = 2;  // of the fingerprints it holds
    std::vector<BaselineEntry> entries;
    // Each fingerprint's first entry, members' included: look-ups stay constant-time for
    // baselines of any size.
    std::unordered_map<std::string, std::size_t> fingerprints;

    bool accepts(const core::Finding& finding) const {
        const BaselineEntry* found = entryFor(finding);
        return found != nullptr && (!needsReason(finding) || hasReason(*found));
    }
    // Named by an entry that accepts nothing for want of a reason.
    bool refusedForNoReason(const core::Finding& finding) const {
        const BaselineEntry* found = entryFor(finding);
        return found != nullptr && needsReason(finding) && !hasReason(*found);
    }
    const BaselineEntry* entry(const std::string& fingerprint) const;
    // The entry that names the finding, by its fingerprint or its version 1 one.
    const BaselineEntry* entryFor(const core::Finding& finding) const;
    // The files whose classic findings a scan must also fingerprint as version 1 did, relative
    // to the scanned folder: those the entries name, when the file is of version 1.
    std::vector<std::string> legacyFiles() const;

    static bool needsReason(const core::Finding& finding) {
        return finding.severity >= core::Severity::high;
    }
    // Not blank: spaces alone say nothing.
    static bool hasReason(const BaselineEntry& entry);
};

// Baselines list fingerprints: a few hundred bytes a finding.
inline constexpr std::uint64_t kLargestBaseline = std::uint64_t{64} << 20;

// Reads a baseline file; nothing, with `error` set, when it is missing, malformed, larger than
// kLargestBaseline or not a regular file (a FIFO, device or socket is refused without blocking).
std::optional<Baseline> readBaseline(const std::string& path, std::string& error);
Baseline parseBaseline(const std::string& text, std::string& error, bool& ok);
// The file for `findings`, one entry per finding, with empty reasons to fill in; each
// fingerprint once.
std::string renderBaseline(const std::vector<core::Finding>& findings);
// The file for entries accepted elsewhere (the desktop application), reasons kept; of version
// 1 when some of them hold fingerprints of that version.
std::string renderBaseline(const std::vector<BaselineEntry>& entries, int version = 2);

}  // namespace quillon::report

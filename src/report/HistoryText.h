#pragma once

#include <string>
#include <vector>

#include "history/BuildChanges.h"
#include "history/IncidentHistory.h"

// quillon-scan --history's outputs: the incidents of a history with the commits that brought and
// took them, for people (text) and for tools (JSON). Author names, addresses and summaries come
// from the repository: defanged, with their controls shown, in text.
namespace quillon::report {

std::vector<std::string> describeHistory(const history::HistoryReport& report);
// {"repository", "folder", "range", "tip", "commits", "scanned", "incidents": [{"severity",
//  "ruleId", "title", "location", "fingerprint", "present", "introduced", "removed"}],
//  "leftOut"}; a commit is {"id", "author", "email", "date", "summary"}, or null.
std::string renderHistoryJson(const std::vector<history::HistoryReport>& reports);

// quillon-scan --diff's outputs: what a change adds to what the build runs.
std::vector<std::string> describeChanges(const history::BuildChanges& changes);
// {"repository", "folder", "base": commit, "runs": [{"change": "added" | "more", "runner",
//  "location", "capabilities", "gained", "summary"}], "incidents": [...]}; several folders:
// {"changes": [...]}.
std::string renderChangesJson(const std::vector<history::BuildChanges>& all);

// "2026-11-02 10:00 +0100": the author's own clock.
std::string commitDate(const history::CommitInfo& commit);

}  // namespace quillon::report

/*
 * Turns history and diff results into text lines for people and JSON documents for tools.
 * describeHistory and describeChanges build vectors of lines and pass every repository-supplied
 * string through visible, which defangs it and then shows its controls. The JSON renderers keep
 * those strings raw and let the JSON dump escape them. commitDate serves both forms, so a commit
 * shows the same date in text and in JSON. Each renderer returns a bare document for a single
 * input and wraps several inputs under a named list.
 */
#include "report/HistoryText.h"

#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "platform/TextEscapes.h"
#include "report/FindingText.h"
#include "report/JsonParts.h"

namespace quillon::report {

namespace {

// Every author, email, summary, title, folder and range in the text lines passes through here; the
// JSON forms never call it.
std::string visible(std::string_view text) {
    return platform::showControls(core::defang(text), false);
}

// One line per commit: the first 12 characters of the id (a shorter id is kept whole), the
// author's local date, the author with the email in angle brackets, and the summary cut by cutUtf8
// to 120.
std::string describeCommit(const history::CommitInfo& commit) {
    return commit.id.substr(0, 12) + " " + commitDate(commit) + " " + visible(commit.author) +
           " <" + visible(commit.email) + ">: " + visible(platform::cutUtf8(commit.summary, 120));
}

using json = nlohmann::ordered_json;

// A missing commit becomes JSON null, which is how an absent introducing or removing commit
// appears. A present commit carries its fields as stored, without visible.
json commitJson(const std::optional<history::CommitInfo>& commit) {
    if (!commit) {
        return nullptr;
    }
    return {{"id", commit->id},
            {"author", commit->author},
            {"email", commit->email},
            {"date", commitDate(*commit)},
            {"summary", commit->summary}};
}

}  // namespace

std::string commitDate(const history::CommitInfo& commit) {
    // Shifts the UTC instant by the author's offset before formatting. For example, time 0 with
    // offset 60 gives 3600, which prints as "1970-01-01 01:00 +0100".
    const std::time_t local = static_cast<std::time_t>(commit.time + commit.offsetMinutes * 60);
    std::tm parts{};
    // gmtime_r is used because the offset is already added: reading the shifted instant as UTC
    // gives the author's wall clock rather than the reader's local time.
    gmtime_r(&local, &parts);
    char text[64];
    // The sign is printed on its own and the magnitude is split into hours and minutes. An offset
    // of -330 therefore prints as "-0530" rather than as a negative hour field.
    const int offset = commit.offsetMinutes < 0 ? -commit.offsetMinutes : commit.offsetMinutes;
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d %c%02d%02d", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min,
                  commit.offsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
    return text;
}

std::vector<std::string> describeHistory(const history::HistoryReport& report) {
    std::vector<std::string> lines;
    // Without a folder the repository stands alone; with one the text reads "sub in repo".
    const std::string where =
        report.folder.empty() ? report.repository : report.folder + " in " + report.repository;
    // For example "History of sub in repo, HEAD: 1 commit, 5 scanned". An empty range is shown as
    // HEAD.
    lines.push_back("History of " + visible(where) + ", " +
                    (report.range.empty() ? std::string("HEAD") : visible(report.range)) + ": " +
                    std::to_string(report.commits) +
                    (report.commits == 1 ? " commit, " : " commits, ") +
                    std::to_string(report.scanned) + " scanned");
    lines.emplace_back();
    for (const auto& span : report.spans) {
        const auto& incident = span.incident;
        lines.push_back(severityLabel(incident.severity) + ": " + visible(incident.title) + " [" +
                        incident.ruleId + "]");
        lines.push_back("  where:      " + describeLocation(incident.location));
        // A span with no introducing commit is reported as existing before the range.
        lines.push_back("  introduced: " + (span.introduced ? describeCommit(*span.introduced)
                                                            : std::string("before the range")));
        for (const auto& back : span.reinjected) {
            lines.push_back("  back again: " + describeCommit(back));
        }
        // A span with no removing commit is still present, and the line names the tip by its first
        // 12 characters.
        lines.push_back("  removed:    " +
                        (span.removed ? describeCommit(*span.removed)
                                      : "not yet: present at " + report.tip.substr(0, 12)));
        lines.emplace_back();
    }
    // Counts the spans with no removing commit, the same test the JSON uses for "present". With 3
    // spans, one of them removed, the line reads "3 incidents in the range, 2 present at its tip".
    std::size_t present = 0;
    for (const auto& span : report.spans) {
        present += span.removed ? 0 : 1;
    }
    std::string summary = "Summary: " + std::to_string(report.spans.size()) +
                          (report.spans.size() == 1 ? " incident" : " incidents") + " in the " +
                          "range, " + std::to_string(present) + " present at its tip";
    // Skipped files are mentioned only when there are any.
    if (!report.leftOut.empty()) {
        summary += ", " + std::to_string(report.leftOut.size()) +
                   (report.leftOut.size() == 1 ? " file" : " files") +
                   " left out of the mirrors (over the size limit or unsafe)";
    }
    lines.push_back(summary);
    return lines;
}

std::vector<std::string> describeChanges(const history::BuildChanges& changes) {
    std::vector<std::string> lines;
    const std::string where =
        changes.folder.empty() ? changes.repository : changes.folder + " in " + changes.repository;
    lines.push_back("Changes to what the build runs in " + visible(where) + " since " +
                    describeCommit(changes.base));
    lines.emplace_back();
    std::size_t added = 0;
    for (const auto& change : changes.runs) {
        // The added count is taken in the same pass that prints the runs, for use in the summary.
        added += change.added ? 1 : 0;
        // The location names the kind of object; the sentence below names the runner.
        lines.push_back(std::string(change.added                ? "ADDED: "
                                    : !change.movedFrom.empty() ? "MOVED: "
                                                                : "MORE:  ") +
                        describeLocation(change.run.location));
        lines.push_back("  This change " + visible(history::describeRunChange(change)) + ".");
    }
    // The blank line follows a section only when that section printed something, so an empty
    // section leaves no double gap.
    if (!changes.runs.empty()) {
        lines.emplace_back();
    }
    for (const auto& incident : changes.incidents) {
        lines.push_back("NEW " + severityLabel(incident.severity) + ": " + visible(incident.title) +
                        " [" + incident.ruleId + "]");
        lines.push_back("  where: " + describeLocation(incident.location));
    }
    if (!changes.incidents.empty()) {
        lines.emplace_back();
    }
    // With neither runs nor incidents the function returns a single fixed summary after the
    // header.
    if (changes.runs.empty() && changes.incidents.empty()) {
        lines.push_back("Summary: the change adds nothing to what the build runs");
        return lines;
    }
    std::size_t moved = 0;
    for (const auto& change : changes.runs) {
        moved += change.movedFrom.empty() ? 0 : 1;
    }
    // For example, 4 runs of which 1 was added and 1 moved, plus 2 incidents, give "1 script the
    // build runs added, 2 doing more, 1 moved, 2 new incidents". The moved part is left out when
    // it is zero.
    lines.push_back("Summary: " + std::to_string(added) + (added == 1 ? " script" : " scripts") +
                    " the build runs added, " +
                    std::to_string(changes.runs.size() - added - moved) + " doing more, " +
                    (moved > 0 ? std::to_string(moved) + " moved, " : "") +
                    std::to_string(changes.incidents.size()) +
                    (changes.incidents.size() == 1 ? " new incident" : " new incidents"));
    return lines;
}

std::string renderChangesJson(const std::vector<history::BuildChanges>& all) {
    json documents = json::array();
    for (const auto& changes : all) {
        json document;
        document["repository"] = changes.repository;
        document["folder"] = changes.folder;
        document["base"] = commitJson(changes.base);
        document["runs"] = json::array();
        for (const auto& change : changes.runs) {
            const auto& at = change.run.location;
            // The "change" value uses the same precedence as the text labels: added, then moved,
            // then more.
            document["runs"].push_back(
                {{"change", change.added                ? "added"
                            : !change.movedFrom.empty() ? "moved"
                                                        : "more"},
                 {"runner", change.run.runner},
                 {"location", locationJson(at)},
                 {"capabilities", change.run.capabilities},
                 {"gained", change.gained},
                 {"summary", "This change " + history::describeRunChange(change) + "."}});
        }
        document["incidents"] = json::array();
        for (const auto& incident : changes.incidents) {
            document["incidents"].push_back({{"severity", core::severityName(incident.severity)},
                                             {"ruleId", incident.ruleId},
                                             {"title", incident.title},
                                             {"file", incident.location.file},
                                             {"line", incident.location.line},
                                             {"fingerprint", incident.fingerprint}});
        }
        documents.push_back(std::move(document));
    }
    // An empty input takes the wrapped branch and yields {"changes": []}. Binding the const
    // reference to the temporary keeps that temporary alive through the dump.
    const json& out = all.size() == 1 ? documents[0] : json{{"changes", documents}};
    // The replace handler writes U+FFFD for invalid UTF-8 instead of throwing, since the raw
    // commit and title strings go into the JSON unfiltered.
    return out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string renderHistoryJson(const std::vector<history::HistoryReport>& reports) {
    json all = json::array();
    for (const auto& report : reports) {
        json document;
        document["repository"] = report.repository;
        document["folder"] = report.folder;
        document["range"] = report.range;
        document["tip"] = report.tip;
        document["commits"] = report.commits;
        document["scanned"] = report.scanned;
        document["incidents"] = json::array();
        for (const auto& span : report.spans) {
            const auto& incident = span.incident;
            const auto& at = incident.location;
            document["incidents"].push_back({{"severity", core::severityName(incident.severity)},
                                             {"ruleId", incident.ruleId},
                                             {"title", incident.title},
                                             {"location", locationJson(at)},
                                             {"fingerprint", incident.fingerprint},
                                             {"present", !span.removed.has_value()},
                                             {"introduced", commitJson(span.introduced)},
                                             {"removed", commitJson(span.removed)}});
            json back = json::array();
            for (const auto& commit : span.reinjected) {
                back.push_back(commitJson(commit));
            }
            // "reinjected" is attached after the incident object is pushed, so in the ordered JSON
            // it comes last, after "removed".
            document["incidents"].back()["reinjected"] = std::move(back);
        }
        document["leftOut"] = report.leftOut;
        all.push_back(std::move(document));
    }
    // As with the changes, one report is returned bare; zero or several are wrapped as
    // {"histories": [...]}.
    const json& out = reports.size() == 1 ? all[0] : json{{"histories", all}};
    return out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quillon::report

/*
 * Renders a folder report's incidents as terminal text blocks and builds a one-line run summary.
 * describeIncidents skips the incidents that isShownIncident rejects unless style.all is set, and
 * appends a blank line after each describeIncident block. summaryLine counts the same incidents
 * across every report, treating hidden ones as notes and baseline-accepted ones as a separate
 * count. Colour escapes come only from coloured, and only when style.colour is set.
 */
#include "report/IncidentText.h"

#include <array>
#include <cstdio>
#include <map>

#include "platform/TextEscapes.h"
#include "report/FindingText.h"

namespace quillon::report {

namespace {

// This helper does not defang; callers wrap project texts in core::defang themselves where the
// line needs it.
std::string visible(std::string_view text) {
    return platform::showControls(text, false);
}

// Maps each severity to an ANSI SGR sequence. A value outside the four cases gets an empty
// sequence, so it is printed uncoloured.
std::string_view colourOf(core::Severity severity) {
    switch (severity) {
        case core::Severity::critical:
            return "\x1b[1;31m";
        case core::Severity::high:
            return "\x1b[31m";
        case core::Severity::medium:
            return "\x1b[33m";
        case core::Severity::low:
            return "\x1b[2m";
    }
    return "";
}

constexpr std::string_view kReset = "\x1b[0m";

// With colour off the text is returned unchanged, so no escape byte can reach a file or pipe.
std::string coloured(std::string text, core::Severity severity, TextStyle style) {
    if (!style.colour) {
        return text;
    }
    return std::string(colourOf(severity)) + text + std::string(kReset);
}

std::string label(core::Severity severity, TextStyle style) {
    return coloured(severityLabel(severity), severity, style);
}

}  // namespace

std::vector<std::string> describeIncident(const FolderReport& report, std::size_t index,
                                          TextStyle style) {
    const scan::Incident& incident = report.incidents[index];
    const core::Finding& lead = report.findings[incident.lead];
    const core::Finding& where = report.findings[incident.where];
    std::vector<std::string> lines;
    lines.push_back(label(incident.severity, style) + ": " + visible(lead.title) + " [" +
                    lead.ruleId + "]");
    lines.push_back("  where:    " + describeLocation(where.location));
    lines.push_back("  what:     " + visible(core::defang(platform::cutUtf8(lead.message, 600))));
    // Falls back to the evidence of the finding that supplies the location when the lead finding
    // has none. The line is dropped only when both are empty.
    const std::string& evidence = lead.evidence.empty() ? where.evidence : lead.evidence;
    if (!evidence.empty()) {
        lines.push_back("  evidence: " + visible(core::defang(platform::cutUtf8(evidence, 400))));
    }
    // The decoding chain comes from the incident's chain finding, so it is printed once rather
    // than once for each member.
    for (auto& line : describeLayers(report.findings[incident.chain].layers)) {
        lines.push_back(std::move(line));
    }
    bool first = true;
    std::size_t notes = 0;
    // One line a rule and severity: its first member, then how many more there are.
    std::vector<std::pair<std::size_t, std::size_t>> shown;  // line index, members folded
    // The key is rule and severity together, so one rule at two severities gets two lines.
    std::map<std::pair<std::string, core::Severity>, std::size_t> byRule;
    for (const std::size_t member : incident.members) {
        if (member == incident.lead) {
            continue;
        }
        const core::Finding& fact = report.findings[member];
        // The classic scans' score contributions say little beside the build-script rules.
        if (!style.all && report.classic[member] && fact.severity < core::Severity::medium) {
            ++notes;
            continue;
        }
        // The first member of a key records its slot in shown; later members only raise that
        // slot's count.
        const auto [known, added] = byRule.try_emplace({fact.ruleId, fact.severity}, shown.size());
        if (!added) {
            ++shown[known->second].second;
            continue;
        }
        // The line's index is taken before the push, so it points at the line built below.
        shown.emplace_back(lines.size(), 0);
        std::string line = (first ? "  also:     " : "            ") + visible(fact.title) + " [" +
                           fact.ruleId + ", " + std::string(core::severityName(fact.severity)) +
                           "]";
        // A member in another file names that file. One in the same file with no object or
        // container is marked as the whole file. Otherwise a different positive line number is
        // added, and the same line adds nothing.
        if (fact.location.file != where.location.file) {
            line += " in " + visible(fact.location.file);
        } else if (fact.location.objectId.empty() && fact.location.container.empty()) {
            line += " (the file as a whole)";
        } else if (fact.location.line != where.location.line && fact.location.line > 0) {
            line += " at line " + std::to_string(fact.location.line);
        }
        lines.push_back(std::move(line));
        first = false;
    }
    for (const auto& [line, more] : shown) {
        if (more > 0) {
            // Counts are known only after the loop, so the suffixes are patched in here. Three
            // members of one rule and severity print one line ending ", and 2 more of the same
            // rule".
            lines[line] += ", and " + std::to_string(more) + " more of the same rule";
        }
    }
    // If no member line was printed, this line takes the "also:" label itself.
    if (notes > 0) {
        lines.push_back((first ? "  also:     " : "            ") + std::to_string(notes) +
                        (notes == 1 ? " low note" : " low notes") + " of the classic scans");
    }
    if (!lead.remediation.empty()) {
        lines.push_back("  do:       " + visible(core::defang(lead.remediation)));
    }
    if (const BaselineEntry* accepted = report.incidentSuppressions[index]) {
        lines.push_back("  accepted: " + (accepted->reason.empty()
                                              ? std::string("in the baseline, with no reason given")
                                              : visible(core::defang(accepted->reason))));
    }
    lines.push_back("  incident: " + incident.fingerprint);
    return lines;
}

std::vector<std::string> describeIncidents(const FolderReport& report, TextStyle style) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < report.incidents.size(); ++i) {
        if (!style.all && !isShownIncident(report.incidents[i])) {
            continue;
        }
        auto block = describeIncident(report, i, style);
        lines.insert(lines.end(), std::make_move_iterator(block.begin()),
                     std::make_move_iterator(block.end()));
        lines.emplace_back();
    }
    return lines;
}

std::string summaryLine(const std::vector<FolderReport>& reports, const RunTally& tally,
                        TextStyle style) {
    // Indexed by casting the severity, which relies on low being 0 through critical being 3.
    std::array<std::size_t, 4> open{};  // by severity, low first
    std::size_t accepted = 0;
    std::size_t notes = 0;
    std::size_t unjudged = 0;
    for (const auto& report : reports) {
        for (std::size_t i = 0; i < report.incidents.size(); ++i) {
            const scan::Incident& incident = report.incidents[i];
            // Hidden incidents count as notes even when they are also accepted; only shown
            // incidents can count as accepted or open.
            if (!style.all && !isShownIncident(incident)) {
                ++notes;
            } else if (report.incidentSuppressions[i] != nullptr) {
                ++accepted;
            } else {
                ++open[static_cast<std::size_t>(incident.severity)];
            }
        }
        unjudged += report.diagnostics.size();
    }
    const auto plural = [](std::size_t n, std::string_view one, std::string_view many) {
        return std::to_string(n) + " " + std::string(n == 1 ? one : many);
    };
    std::string line = "Summary: " + plural(reports.size(), "folder", "folders") + ", " +
                       plural(tally.filesRead, "file", "files") + " read, ";
    if (tally.filesExcluded > 0) {
        line += plural(tally.filesExcluded, "file", "files") + " excluded, ";
    }
    // The total covers only open incidents: accepted ones and notes are reported separately after
    // it.
    const std::size_t total = open[0] + open[1] + open[2] + open[3];
    if (total == 0) {
        line += "no incidents";
    } else {
        line += plural(total, "incident", "incidents") + " (";
        bool first = true;
        // Walks from the highest index down, so the most severe count comes first; the `s-- > 0`
        // test stops at zero without unsigned wrap. For example, "3 incidents (1 critical, 2
        // medium)".
        for (std::size_t s = open.size(); s-- > 0;) {
            if (open[s] == 0) {
                continue;
            }
            const auto severity = static_cast<core::Severity>(s);
            line += (first ? "" : ", ") + coloured(std::to_string(open[s]) + " " +
                                                       std::string(core::severityName(severity)),
                                                   severity, style);
            first = false;
        }
        line += ")";
    }
    if (accepted > 0) {
        line += ", " + std::to_string(accepted) + " accepted";
    }
    if (notes > 0) {
        line += ", " + plural(notes, "low note", "low notes") + " (--verbose shows them)";
    }
    // Each diagnostic is counted as one file not fully judged.
    line += unjudged == 0 ? ", all files judged"
                          : ", " + plural(unjudged, "file", "files") + " not fully judged";
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, ", %.2f s", tally.seconds);
    return line + seconds;
}

}  // namespace quillon::report

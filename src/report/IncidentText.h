#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "report/FolderReport.h"

// quillon-scan's default text: one block per incident, most severe first, and one summary line.
// Formats a FolderReport and reads no file. Every text from the project is defanged and has its
// controls shown; the only escapes in the lines are the colours asked for.
namespace quillon::report {

struct TextStyle {
    bool colour = false;  // ANSI colours for the severity labels (a terminal's, not a file's)
    bool all = false;     // also the incidents below medium (the classic scans' notes)
};

// The block of `report.incidents[index]`: severity and title, where, what, the evidence, the
// decoding chain once, the other rules as facts, what to do, the acceptance, the fingerprint.
std::vector<std::string> describeIncident(const FolderReport& report, std::size_t index,
                                          TextStyle style);

// The blocks of a folder's incidents that the style shows, a blank line after each.
std::vector<std::string> describeIncidents(const FolderReport& report, TextStyle style);

// What a run amounts to, for its last line.
struct RunTally {
    std::size_t filesRead = 0;  // the files the analyses took, each once
    double seconds = 0;
    std::size_t filesExcluded = 0;  // left out by --exclude or the settings' globs
};

// "Summary: 1 folder, 12 files read, 1 incident (1 critical), all files judged, 0.21 s". Names
// no severity that no shown incident has: a clean result says "no incidents".
std::string summaryLine(const std::vector<FolderReport>& reports, const RunTally& tally,
                        TextStyle style);

}  // namespace quillon::report

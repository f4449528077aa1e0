#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Finding.h"
#include "platform/FileURL.h"

namespace quillon::core {

// A rule as the outputs that list rules describe it (the SARIF driver).
struct RuleDescription {
    std::string_view id;
    Severity severity;  // the usual severity
    std::string_view title;
    std::string_view explanation;  // why it matters
    std::string_view attack;       // ATT&CK technique, empty when none fits
    std::string_view help;         // what to do about a result
};

// A rule of a classic detector: the line its listing prints, and what typed outputs call it.
struct ClassicRule {
    std::string_view id;
    std::string_view finding;  // the listing's line, or its start for counted ones
    Severity severity;         // high only where the line decides the classic verdict
    std::string_view title;
    std::string_view explanation;
    std::string_view attack;  // ATT&CK technique, empty when none fits
};

// One detector's outcome for one file. A score of 0 or less means nothing was found.
struct ScanResult {
    platform::FileURL file;
    std::int64_t riskScore = 0;
    // The listing's lines, as the classic listing prints them.
    std::vector<std::string> findings;
    // The rule lines among them as typed findings, made as the detector judged the file: rule
    // id, severity, title, the file's absolute path at line 1 (the file as a whole), the rule
    // line as message, and evidence (the line, or the scripts an XcodeSpy verdict quotes).
    // Printers make paths relative and fingerprints.
    std::vector<Finding> typed = {};
    // core::fileDigest of the text the detector judged, for fingerprints that change when the
    // file does; empty when there is no typed finding or none depends on the whole text (an
    // XcodeSpy finding quotes its scripts).
    std::string contentDigest = {};
    // core::contentDigest of that text, as version 1 fingerprints took it: only for a file an
    // acceptance of version 1 names.
    std::string legacyContentDigest = {};
    // Whether the detector read and judged the text: its listing shows a block for every such
    // file, also one it scored 0. False for a file it could not read.
    bool judged = false;
    // What that block shows besides the findings, cut as it shows them: the encoded runs the
    // detector found (their first 80 characters) and their decodings (the first 200).
    std::vector<std::string> encodedPreviews = {};
    std::vector<std::string> decodedPreviews = {};

    friend bool operator==(const ScanResult&, const ScanResult&) = default;
};

}  // namespace quillon::core

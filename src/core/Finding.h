#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DecodedLayer.h"

namespace quillon::core {

// How bad a typed finding is. A scan's verdict is a threat when any finding is high or worse.
enum class Severity { low, medium, high, critical };

std::string_view severityName(Severity severity);  // "low" ... "critical"
// The severity of that name, or nothing.
std::optional<Severity> severityNamed(std::string_view name);

// Where a finding sits. Every field but `file` may be empty or 0 when unknown.
struct FindingLocation {
    std::string file;  // relative to the scanned folder, '/'-separated
    std::uint32_t line = 0;
    std::string objectId;  // the project object (phase, rule, target, configuration)
    std::string target;
    std::string container;      // the phase, rule, setting, scheme action or hook it lives in
    std::string containerKind;  // "build phase", "build rule", "build setting", ...

    friend bool operator==(const FindingLocation&, const FindingLocation&) = default;
};

using DecodedLayer = platform::DecodedLayer;

// A typed finding of the build-script analysis. Plain value; safe to copy between threads.
// `evidence` and the layers hold the text as found; printers defang it for people.
struct Finding {
    std::string ruleId;
    Severity severity = Severity::low;
    std::string title;
    std::string message;
    FindingLocation location;
    std::string evidence;
    std::vector<DecodedLayer> layers;
    std::string remediation;
    std::string fingerprint;
    // The fingerprint as version 1 made it, where that differs and an acceptance of version 1
    // may name it: a classic finding in a file such an acceptance names. Else empty.
    std::string legacyFingerprint = {};

    friend bool operator==(const Finding&, const Finding&) = default;
};

// Whether `fingerprints` (a set or map keyed by fingerprint) names the finding, by its
// fingerprint or its version 1 one.
template <typename Fingerprints>
bool namedIn(const Finding& finding, const Fingerprints& fingerprints) {
    return fingerprints.contains(finding.fingerprint) ||
           (!finding.legacyFingerprint.empty() && fingerprints.contains(finding.legacyFingerprint));
}

// A file that discovery found but an analysis could not read or judge whole.
struct ScanDiagnostic {
    std::string file;     // relative to the scanned folder
    std::string message;  // "permission denied", "larger than the 32 MB limit", ...

    friend bool operator==(const ScanDiagnostic&, const ScanDiagnostic&) = default;
};

// A script the build runs, as an inventory lists it: who runs it, where it is, and what it can
// do, in fixed words ("uses the network", "runs downloaded code", ...). For reviewing what a
// change adds to a build, whether or not anything in it is known to be bad.
struct ScriptRun {
    std::string runner;  // "build phase", "build rule", "scheme action", "git hook", ...
    FindingLocation location;
    std::vector<std::string> capabilities;

    friend bool operator==(const ScriptRun&, const ScriptRun&) = default;
};

// The object a finding is about, as one string: its file and its object id, or its container
// where it has no id. What incidents are grouped and followed by.
std::string objectKey(const FindingLocation& where);

// A finding that makes a verdict: high or critical.
inline bool isThreat(const Finding& finding) {
    return finding.severity >= Severity::high;
}

// Stable across checkouts and machines: rule id, relative path, object id and the evidence with
// its white space collapsed. Lines are left out, so text added above a finding keeps it.
std::string computeFingerprint(const Finding& finding);
// A text as it stands in a fingerprint: computeFingerprint of a finding with `text` as its
// evidence and nothing else. Reads the text once, copies none of it. Version 1 fingerprints
// took a file's text this way, at a few cycles a byte.
std::string contentDigest(std::string_view text);
// A file's text as it stands in a version 2 fingerprint: XXH3 over its bytes as they are, at
// memory speed. 16 hex digits.
std::string fileDigest(std::string_view text);

// Makes addresses harmless to click or paste: "https://host.ru/a" becomes "hxxps://host[.]ru/a".
// Schemes http, https and ftp lose their teeth; the dots of host names that stand after a
// scheme or look like a domain name are bracketed.
std::string defang(std::string_view text);

// Findings ordered most severe first, then by file and line; stable otherwise, so the rules'
// own order stands among findings of one place.
void sortFindings(std::vector<Finding>& findings);

}  // namespace quillon::core

/*
 * Turns typed findings into plain-text lines for a terminal: a header with the uppercased
 * severity, then indented rows for where, what, evidence, the decoded layers, what to do and the
 * fingerprint. Texts from the scanned project are cut first, then defanged, then have their
 * control characters shown as escapes.
 */
#include "report/FindingText.h"

#include "platform/ResolvedPath.h"
#include "platform/TextEscapes.h"

namespace quillon::report {

using core::defang;
using core::Finding;
using core::FindingLocation;
using core::severityName;

namespace {

// Control characters would move a terminal's cursor: show them as escapes.
std::string visible(std::string_view text) {
    return platform::showControls(text, false);
}

// Only ASCII letters change, so the bytes of multi-byte UTF-8 characters pass through untouched.
std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

}  // namespace

std::string severityLabel(core::Severity severity) {
    return upper(severityName(severity));
}

std::vector<std::string> describeLayers(const std::vector<core::DecodedLayer>& layers) {
    std::vector<std::string> lines;
    for (const auto& layer : layers) {
        std::string_view text = layer.text;
        std::size_t shown = 0;
        bool first = true;
        // At most three rows are shown per layer; "a\nb\nc\nd" shows a, b and c, then an ellipsis
        // row.
        while (!text.empty() && shown < 3) {
            const std::size_t newline = text.find('\n');
            const std::string_view row = text.substr(0, newline);
            // The first row carries the label and the layer's method; later rows are indented
            // twelve spaces, the width of "  decoded:  ".
            lines.push_back((first ? "  decoded:  " + layer.method + ": " : "            ") +
                            visible(defang(platform::cutUtf8(row, 200))));
            first = false;
            ++shown;
            // A last row with no newline after it empties the text, so no ellipsis follows it.
            if (newline == std::string_view::npos) {
                text = {};
                break;
            }
            text.remove_prefix(newline + 1);
        }
        // `first` still being true means the loop showed no row because the layer's text was
        // empty.
        if (first) {
            lines.push_back("  decoded:  " + layer.method + ": (nothing readable)");
        } else if (!text.empty()) {
            lines.push_back("            …");
        }
    }
    return lines;
}

std::string describeLocation(const FindingLocation& location) {
    // As people read paths: "Pods/../Scripts/x.sh" is Scripts/x.sh.
    std::string out = location.file.find("./") != std::string::npos
                          ? platform::lexicallyNormal(location.file)
                          : location.file;
    if (location.line > 0) {
        out.append(":").append(std::to_string(location.line));
    }
    // Names come from the project: an address in one is defanged like any other.
    if (!location.target.empty()) {
        out += ", target '" + defang(location.target) + "'";
    }
    // The container is left out when it repeats the target's name.
    if (!location.container.empty() && location.container != location.target) {
        out.append(", ");
        if (location.containerKind.empty()) {
            out.append(defang(location.container));
        } else {
            out.append(location.containerKind)
                .append(" '")
                .append(defang(location.container))
                .append("'");
        }
    }
    if (!location.objectId.empty()) {
        out += " (id " + location.objectId + ")";
    }
    // Escapes are applied to the whole line, so the path and the object id get them as well.
    return visible(out);
}

std::vector<std::string> describeFinding(const Finding& finding) {
    std::vector<std::string> lines;
    lines.push_back(severityLabel(finding.severity) + ": " + finding.title + " [" + finding.ruleId +
                    "]");
    lines.push_back("  where:    " + describeLocation(finding.location));
    // The message is cut at 600 and the evidence at 400; the remediation text is not cut.
    lines.push_back("  what:     " + visible(defang(platform::cutUtf8(finding.message, 600))));
    if (!finding.evidence.empty()) {
        lines.push_back("  evidence: " + visible(defang(platform::cutUtf8(finding.evidence, 400))));
    }
    for (auto& line : describeLayers(finding.layers)) {
        lines.push_back(std::move(line));
    }
    if (!finding.remediation.empty()) {
        lines.push_back("  do:       " + visible(defang(finding.remediation)));
    }
    // The fingerprint is printed as it is, so that a reviewer can copy it into a baseline.
    lines.push_back("  fingerprint: " + finding.fingerprint);
    return lines;
}

}  // namespace quillon::report

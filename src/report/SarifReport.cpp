#include "report/SarifReport.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/FileURL.h"
#include "platform/TextEscapes.h"
#include "report/ClassicFindings.h"
#include "report/JsonParts.h"
#include "scan/Analyses.h"

namespace quillon::report {

namespace {

// A plain-text SARIF message made of text from the project: defanged, controls shown, and the
// brackets that would start an embedded link escaped, so that no name becomes a live link in a
// code-scanning view.
std::string messageText(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (c == '[' || c == ']') {
            escaped.push_back('\\');
        }
        escaped.push_back(c);
    }
    // Defanged after the escape: its own "[.]" is no link.
    return platform::showControls(core::defang(escaped), false);
}

using json = nlohmann::ordered_json;

std::string_view level(core::Severity severity) {
    switch (severity) {
        case core::Severity::critical:
        case core::Severity::high:
            return "error";
        case core::Severity::medium:
            return "warning";
        case core::Severity::low:
            return "note";
    }
    return "note";
}

// GitHub reads 9.0 and above as critical, 7.0 high, 4.0 medium, below that low.
std::string securitySeverity(core::Severity severity) {
    switch (severity) {
        case core::Severity::critical:
            return "9.5";
        case core::Severity::high:
            return "8.0";
        case core::Severity::medium:
            return "5.5";
        case core::Severity::low:
            return "2.0";
    }
    return "2.0";
}

std::string pascalName(std::string_view id) {
    std::string out;
    bool upper = true;
    for (const char c : id) {
        if (c == '-' || c == '/') {
            upper = true;
            continue;
        }
        out.push_back(upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c);
        upper = false;
    }
    return out;
}

json rule(std::string_view id, core::Severity severity, std::string_view title,
          std::string_view explanation, std::string_view attack, std::string_view help) {
    json tags = json::array({"security"});
    if (!attack.empty()) {
        tags.push_back("external/attack/" + std::string(attack));
    }
    json entry;
    entry["id"] = id;
    entry["name"] = pascalName(id);
    entry["shortDescription"] = {{"text", title}};
    entry["fullDescription"] = {{"text", explanation}};
    entry["help"] = {{"text", std::string(explanation) + " " + std::string(help)},
                     {"markdown", "**" + std::string(title) + "**\n\n" + std::string(explanation) +
                                      "\n\n" + std::string(help)}};
    entry["defaultConfiguration"] = {{"level", level(severity)}};
    entry["properties"] = {
        {"security-severity", securitySeverity(severity)}, {"precision", "high"}, {"tags", tags}};
    return entry;
}

std::string baseId(std::size_t index) {
    return index == 0 ? "SRCROOT" : "SRCROOT" + std::to_string(index + 1);
}

json location(const FolderReport& folder, const std::string& file, std::uint32_t line,
              std::size_t folderIndex) {
    json physical;
    physical["artifactLocation"] = {{"uri", platform::percentEncodePath(folder.prefix + file)},
                                    {"uriBaseId", baseId(folderIndex)}};
    if (line > 0) {
        physical["region"] = {{"startLine", line}};
    }
    return {{"physicalLocation", physical}};
}

// The driver's rules. Code scanning takes a result's security severity from its rule alone, so
// an incident less (or more) severe than its rule usually is (a download-and-run in a script
// nothing runs is medium, not critical) points at a sub-rule of that severity, "rule/medium",
// made when first needed.
class RuleTable {
  public:
    RuleTable() {
        for (const scan::Analysis& analysis : scan::analyses()) {
            for (const core::RuleDescription& entry : analysis.rules()) {
                rules_.push_back(rule(entry.id, entry.severity, entry.title, entry.explanation,
                                      entry.attack, entry.help));
                ids_.emplace_back(entry.id);
                descriptions_.push_back(entry);
            }
        }
    }

    // The id and index of the rule for a result of `id` at `severity`; no index for an id no
    // analysis lists.
    std::pair<std::string, std::optional<std::size_t>> find(const std::string& id,
                                                            core::Severity severity) {
        const auto base = std::find(ids_.begin(), ids_.end(), id);
        if (base == ids_.end()) {
            return {id, std::nullopt};
        }
        const core::RuleDescription& entry = descriptions_[base - ids_.begin()];
        if (entry.severity == severity) {
            return {id, static_cast<std::size_t>(base - ids_.begin())};
        }
        const std::string variant = id + "/" + std::string(core::severityName(severity));
        const auto known = std::find(ids_.begin(), ids_.end(), variant);
        if (known != ids_.end()) {
            return {variant, static_cast<std::size_t>(known - ids_.begin())};
        }
        json made =
            rule(variant, severity, entry.title, entry.explanation, entry.attack, entry.help);
        made["name"] = pascalName(variant);
        rules_.push_back(std::move(made));
        ids_.push_back(variant);
        descriptions_.push_back(entry);
        return {variant, ids_.size() - 1};
    }

    const json& rules() const { return rules_; }

  private:
    json rules_ = json::array();
    std::vector<std::string> ids_;
    std::vector<core::RuleDescription> descriptions_;
};

json incidentResult(const FolderReport& folder, std::size_t index, std::size_t folderIndex,
                    RuleTable& rules) {
    const scan::Incident& incident = folder.incidents[index];
    const core::Finding& lead = folder.findings[incident.lead];
    const core::FindingLocation& where = folder.findings[incident.where].location;
    json result;
    const auto [ruleId, ruleIndex] = rules.find(lead.ruleId, incident.severity);
    result["ruleId"] = ruleId;
    if (ruleIndex) {
        result["ruleIndex"] = *ruleIndex;
    }
    result["level"] = level(incident.severity);
    std::string text = lead.title + ": " + lead.message;
    if (!lead.evidence.empty()) {
        std::string evidence = lead.evidence.substr(0, 400);
        if (evidence.size() < lead.evidence.size()) {
            evidence += "…";
        }
        text += " Evidence: " + evidence;
    }
    // What the evidence hides, as the incident's decoding chain ends: a reviewer reads the
    // command itself, not only its encoding.
    if (const auto& layers = folder.findings[incident.chain].layers; !layers.empty()) {
        std::string methods;
        for (const auto& layer : layers) {
            methods += (methods.empty() ? "" : ", then ") + layer.method;
        }
        std::string decoded = layers.back().text.substr(0, 400);
        if (decoded.size() < layers.back().text.size()) {
            decoded += "…";
        }
        text += " Decoded (" + methods + "): " + decoded;
    }
    if (!lead.remediation.empty()) {
        text += " " + lead.remediation;
    }
    json related = json::array();
    json members = json::array();
    std::string also;
    for (const std::size_t member : incident.members) {
        const core::Finding& fact = folder.findings[member];
        members.push_back({{"ruleId", fact.ruleId},
                           {"severity", core::severityName(fact.severity)},
                           {"fingerprint", fact.fingerprint}});
        if (member == incident.lead ||
            (folder.classic[member] && fact.severity < core::Severity::medium)) {
            continue;
        }
        also += (also.empty() ? " Also: " : "; ") + fact.title;
        // Facts found elsewhere (a whole file, another line) are places to look too.
        if (fact.location.file != where.file || fact.location.line != where.line) {
            json place = location(folder, fact.location.file,
                                  std::max<std::uint32_t>(fact.location.line, 1), folderIndex);
            place["id"] = related.size() + 1;
            place["message"] = {{"text", messageText(fact.title)}};
            related.push_back(std::move(place));
        }
    }
    if (!also.empty()) {
        text += also + ".";
    }
    result["message"] = {{"text", messageText(text)}};
    // The object's line; a file judged as a whole is placed at its start.
    result["locations"] = json::array(
        {location(folder, where.file, std::max<std::uint32_t>(where.line, 1), folderIndex)});
    if (!related.empty()) {
        result["relatedLocations"] = related;
    }
    result["partialFingerprints"] = {{"quillonIncident/v2", incident.fingerprint}};
    json properties;
    properties["severity"] = core::severityName(incident.severity);
    properties["target"] = where.target;
    properties["container"] = where.container;
    properties["containerKind"] = where.containerKind;
    properties["objectId"] = where.objectId;
    properties["decodedLayers"] = layersJson(folder.findings[incident.chain].layers);
    properties["findings"] = members;
    result["properties"] = properties;
    json suppressions = json::array();
    if (const BaselineEntry* accepted = folder.incidentSuppressions[index]) {
        suppressions.push_back(
            {{"kind", "external"},
             {"status", "accepted"},
             {"justification",
              accepted->reason.empty() ? "accepted in the baseline" : accepted->reason}});
    }
    result["suppressions"] = suppressions;
    return result;
}

}  // namespace

std::string renderSarif(const std::vector<FolderReport>& folders, std::string_view version) {
    RuleTable rules;
    json run;
    json notifications = json::array();
    json bases = json::object();
    json results = json::array();
    for (std::size_t f = 0; f < folders.size(); ++f) {
        const FolderReport& folder = folders[f];
        std::string uri = platform::FileURL(folder.root.empty() ? folder.folder : folder.root, true)
                              .absoluteString();
        bases[baseId(f)] = {{"uri", uri}};
        for (const auto& diagnostic : folder.diagnostics) {
            notifications.push_back(
                {{"level", "warning"},
                 {"message", {{"text", messageText(diagnostic.file + ": " + diagnostic.message)}}},
                 {"locations", json::array({location(folder, diagnostic.file, 0, f)})}});
        }
        for (std::size_t i = 0; i < folder.incidents.size(); ++i) {
            // Code scanning shows every result as an alert: one per incident, and only what
            // decides a verdict, or would if its script ran. The notes below medium (the classic
            // scans' score contributions among them) stay in the JSON.
            if (!isShownIncident(folder.incidents[i])) {
                continue;
            }
            results.push_back(incidentResult(folder, i, f, rules));
        }
    }
    run["tool"] = {{"driver",
                    {{"name", "Quillon"},
                     {"fullName", "Quillon build-time malware scanner for Xcode projects"},
                     {"version", version},
                     {"semanticVersion", version},
                     {"informationUri", "https://quillon.example.invalid/"},
                     {"rules", rules.rules()}}}};
    json invocation = {{"executionSuccessful", true},
                       {"toolExecutionNotifications", notifications}};
    if (!notifications.empty()) {
        // Files that could not be read or judged whole: the results rest on less than the folder.
        invocation["properties"] = {{"fullyJudged", false}};
    }
    run["invocations"] = json::array({invocation});
    run["originalUriBaseIds"] = bases;
    run["results"] = results;
    json log;
    log["$schema"] = "https://json.schemastore.org/sarif-2.1.0.json";
    log["version"] = "2.1.0";
    log["runs"] = json::array({run});
    return log.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quillon::report

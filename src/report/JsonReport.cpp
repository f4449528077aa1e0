#include "report/JsonReport.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <unordered_set>

#include "report/ClassicFindings.h"
#include "report/JsonParts.h"

namespace quillon::report {

namespace {

using json = nlohmann::ordered_json;

json findingJson(const core::Finding& finding, const BaselineEntry* suppression) {
    json item;
    item["ruleId"] = finding.ruleId;
    item["severity"] = std::string(core::severityName(finding.severity));
    item["title"] = finding.title;
    item["message"] = core::defang(finding.message);
    const auto& where = finding.location;
    item["location"] = locationJson(where);
    item["evidence"] = core::defang(finding.evidence);
    item["layers"] = layersJson(finding.layers);
    item["remediation"] = finding.remediation;
    item["fingerprint"] = finding.fingerprint;
    item["suppressed"] = suppression != nullptr;
    return item;
}

// An incident: the object it is about, its lead finding's words, the decoding chain once, and
// its findings by fingerprint and rule (each in full among its pipeline's findings).
json incidentJson(const FolderReport& folder, std::size_t index) {
    const scan::Incident& incident = folder.incidents[index];
    const core::Finding& lead = folder.findings[incident.lead];
    const auto& where = folder.findings[incident.where].location;
    json item;
    item["fingerprint"] = incident.fingerprint;
    item["severity"] = std::string(core::severityName(incident.severity));
    item["ruleId"] = lead.ruleId;
    item["title"] = lead.title;
    item["message"] = core::defang(lead.message);
    item["location"] = locationJson(where);
    item["evidence"] = core::defang(lead.evidence);
    item["layers"] = layersJson(folder.findings[incident.chain].layers);
    item["remediation"] = lead.remediation;
    const BaselineEntry* accepted = folder.incidentSuppressions[index];
    item["suppressed"] = accepted != nullptr;
    if (accepted != nullptr) {
        item["reason"] = accepted->reason;
    }
    item["findings"] = json::array();
    for (const std::size_t member : incident.members) {
        const core::Finding& finding = folder.findings[member];
        item["findings"].push_back({{"ruleId", finding.ruleId},
                                    {"severity", std::string(core::severityName(finding.severity))},
                                    {"fingerprint", finding.fingerprint}});
    }
    return item;
}

json folderJson(const FolderReport& folder) {
    json document;
    document["folder"] = folder.folder;
    document["clean"] = folder.run.clean;
    document["pipelines"] = json::array();
    for (const auto& pipeline : folder.run.pipelines) {
        json entry;
        entry["name"] = pipeline.name;
        entry["clean"] = pipeline.clean;
        entry["results"] = json::array();
        // Per file, whether the pipeline's rule findings exist and were all accepted: one pass,
        // so that the document grows linearly with the files.
        std::unordered_map<std::string, std::pair<bool, bool>> acceptedByFile;
        const std::string rulePrefix = pipeline.name + "-";
        for (std::size_t i = 0; i < folder.findings.size(); ++i) {
            if (folder.findings[i].ruleId.starts_with(rulePrefix)) {
                auto& [any, all] =
                    acceptedByFile.try_emplace(folder.findings[i].location.file, false, true)
                        .first->second;
                any = true;
                all = all && folder.suppressions[i] != nullptr;
            }
        }
        for (const auto& result : pipeline.results) {
            json item;
            // Like every other path of the document, relative to its folder.
            item["file"] = relativePath(result.file.path(), folder.folder);
            item["riskScore"] = result.riskScore;
            item["findings"] = result.findings;
            // A result whose every rule finding was accepted says so; others stay as they were.
            const auto accepted =
                acceptedByFile.find(relativePath(result.file.path(), folder.folder));
            if (accepted != acceptedByFile.end() && accepted->second.first &&
                accepted->second.second) {
                item["suppressed"] = true;
            }
            entry["results"].push_back(std::move(item));
        }
        if (!pipeline.classic) {
            entry["findings"] = json::array();
            std::unordered_set<std::string> own;
            for (const auto& finding : pipeline.findings) {
                own.insert(finding.fingerprint);
            }
            for (std::size_t i = 0; i < folder.findings.size(); ++i) {
                const auto& finding = folder.findings[i];
                if (!own.contains(finding.fingerprint)) {
                    continue;
                }
                entry["findings"].push_back(findingJson(finding, folder.suppressions[i]));
            }
            entry["diagnostics"] = json::array();
            for (const auto& diagnostic : pipeline.diagnostics) {
                entry["diagnostics"].push_back(
                    {{"file", diagnostic.file}, {"message", diagnostic.message}});
            }
        }
        document["pipelines"].push_back(std::move(entry));
    }
    // The classic document stays as it was unless there is something to say.
    const bool scripts = std::any_of(folder.run.pipelines.begin(), folder.run.pipelines.end(),
                                     [](const auto& p) { return !p.classic; });
    if (!scripts && folder.diagnostics.empty()) {
        return document;
    }
    document["incidents"] = json::array();
    for (std::size_t i = 0; i < folder.incidents.size(); ++i) {
        document["incidents"].push_back(incidentJson(folder, i));
    }
    // Files that could not be read or judged whole: the verdict rests on less than the folder.
    if (!folder.diagnostics.empty()) {
        document["fullyJudged"] = false;
    }
    document["diagnostics"] = json::array();
    for (const auto& diagnostic : folder.diagnostics) {
        document["diagnostics"].push_back(
            {{"file", diagnostic.file}, {"message", diagnostic.message}});
    }
    return document;
}

}  // namespace

std::string renderJson(const std::vector<FolderReport>& folders) {
    json document;
    if (folders.size() == 1) {
        document = folderJson(folders[0]);
    } else {
        bool clean = true;
        document["clean"] = true;
        document["folders"] = json::array();
        for (const auto& folder : folders) {
            clean = clean && folder.run.clean;
            document["folders"].push_back(folderJson(folder));
        }
        document["clean"] = clean;
    }
    // Texts are UTF-8 by construction; replace rather than throw if one ever is not.
    return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quillon::report

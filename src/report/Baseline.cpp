/*
 * Parses baseline JSON into entries and a fingerprint-to-index map, reads it from disk with
 * file-type and size checks, and writes entries back as ordered JSON. Look-ups go through the map:
 * a finding is matched by its current fingerprint first, then by its version 1 one. parseBaseline
 * fills the map and the entries together, so the indices it stores line up with `entries`.
 */
#include "report/Baseline.h"

#include <nlohmann/json.hpp>
#include <unordered_set>

#include "platform/TextFile.h"
#include "report/JsonFields.h"

namespace quillon::report {

const BaselineEntry* Baseline::entry(const std::string& fingerprint) const {
    const auto found = fingerprints.find(fingerprint);
    // The pointer is into `entries`, so it stays valid only while that vector is not changed.
    return found == fingerprints.end() ? nullptr : &entries[found->second];
}

const BaselineEntry* Baseline::entryFor(const core::Finding& finding) const {
    const BaselineEntry* found = entry(finding.fingerprint);
    // The version 1 fingerprint is tried only when the current one names nothing and the finding
    // carries one.
    if (found == nullptr && !finding.legacyFingerprint.empty()) {
        found = entry(finding.legacyFingerprint);
    }
    return found;
}

std::vector<std::string> Baseline::legacyFiles() const {
    std::vector<std::string> files;
    // A version 2 baseline yields no files; otherwise file names come in order of first
    // appearance, each once, with empty ones skipped.
    if (version < 2) {
        std::unordered_set<std::string> seen;
        for (const auto& entry : entries) {
            if (!entry.file.empty() && seen.insert(entry.file).second) {
                files.push_back(entry.file);
            }
        }
    }
    return files;
}

bool Baseline::hasReason(const BaselineEntry& entry) {
    // Only space, tab, CR and LF count as blank: " \t" gives false, " ok" gives true.
    return entry.reason.find_first_not_of(" \t\r\n") != std::string::npos;
}

Baseline parseBaseline(const std::string& text, std::string& error, bool& ok) {
    Baseline baseline;
    ok = false;
    // Parsing with exceptions off: malformed text gives a discarded value instead of throwing.
    const auto document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object() || !document.contains("findings") ||
        !document["findings"].is_array()) {
        error = "not a baseline file (a JSON object with a \"findings\" list)";
        return baseline;
    }
    // Without a version of 2 or later, the first fingerprints.
    const auto version = document.find("version");
    // A missing, non-integer, 0 or 1 version gives 1; any integer of 2 or above, such as 3, is
    // stored as 2.
    baseline.version =
        version != document.end() && version->is_number_integer() && version->get<long long>() >= 2
            ? 2
            : 1;
    // The first bad item ends parsing with `ok` still false; the partly filled baseline is
    // returned, but readBaseline drops it.
    for (const auto& item : document["findings"]) {
        if (!item.is_object() || !item.contains("fingerprint") ||
            !item["fingerprint"].is_string()) {
            error = "a finding without a \"fingerprint\"";
            return baseline;
        }
        BaselineEntry entry;
        entry.fingerprint = item["fingerprint"].get<std::string>();
        entry.ruleId = textField(item, "ruleId");
        entry.file = textField(item, "file");
        entry.line = lineField(item, "line");
        entry.reason = textField(item, "reason");
        entry.title = textField(item, "title");
        // The "findings" list is optional, but when present every member must be a string.
        if (item.contains("findings")) {
            if (!item["findings"].is_array()) {
                error = "an entry whose \"findings\" is not a list of fingerprints";
                return baseline;
            }
            for (const auto& member : item["findings"]) {
                if (!member.is_string()) {
                    error = "an entry whose \"findings\" is not a list of fingerprints";
                    return baseline;
                }
                entry.findings.push_back(member.get<std::string>());
            }
        }
        // The index is the one the entry takes once pushed below. try_emplace keeps the first
        // entry for a fingerprint: if entries 0 and 3 both name "abc", look-ups give entry 0.
        baseline.fingerprints.try_emplace(entry.fingerprint, baseline.entries.size());
        for (const auto& member : entry.findings) {
            baseline.fingerprints.try_emplace(member, baseline.entries.size());
        }
        baseline.entries.push_back(std::move(entry));
    }
    ok = true;
    return baseline;
}

std::optional<Baseline> readBaseline(const std::string& path, std::string& error) {
    // Named by the user or a repository: a FIFO, device or socket is refused before it is opened,
    // and the read never blocks nor grows without bound.
    if (auto reason = platform::notRegularReason(path)) {
        error = std::move(*reason);
        return std::nullopt;
    }
    platform::TextFileRead read = platform::readTextFileUpTo(path, kLargestBaseline);
    if (read.tooLarge) {
        // Shifting by 20 turns bytes into MB: 64 << 20 prints as "64 MB".
        error = "larger than " + std::to_string(kLargestBaseline >> 20) + " MB; not a baseline";
        return std::nullopt;
    }
    if (!read.text) {
        // A generic message is used when the reader reports none.
        error = read.failure.empty() ? "cannot be read" : read.failure;
        return std::nullopt;
    }
    bool ok = false;
    Baseline baseline = parseBaseline(*read.text, error, ok);
    if (!ok) {
        return std::nullopt;
    }
    return baseline;
}

std::string renderBaseline(const std::vector<BaselineEntry>& entries, int version) {
    // An ordered_json object keeps its keys in insertion order, so every item reads fingerprint,
    // ruleId, title, file, line, reason, findings for reviewers.
    nlohmann::ordered_json document;
    document["version"] = version;
    document["tool"] = "quillon-scan";
    document["findings"] = nlohmann::ordered_json::array();
    std::unordered_set<std::string> seen;
    for (const auto& entry : entries) {
        // A repeated fingerprint is written only once, as its first entry.
        if (!seen.insert(entry.fingerprint).second) {
            continue;
        }
        nlohmann::ordered_json item = {{"fingerprint", entry.fingerprint},
                                       {"ruleId", entry.ruleId}};
        if (!entry.title.empty()) {
            item["title"] = entry.title;
        }
        item["file"] = entry.file;
        item["line"] = entry.line;
        item["reason"] = entry.reason;
        if (!entry.findings.empty()) {
            item["findings"] = entry.findings;
        }
        document["findings"].push_back(std::move(item));
    }
    // Written with two-space indents and a trailing newline; invalid UTF-8 is replaced rather than
    // raising an exception.
    return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string renderBaseline(const std::vector<core::Finding>& findings) {
    std::vector<BaselineEntry> entries;
    entries.reserve(findings.size());
    for (const auto& finding : findings) {
        // Reasons start empty, to be filled in by hand; the title and members list keep their
        // defaults, and the version defaults to 2.
        entries.push_back({finding.fingerprint, finding.ruleId, finding.location.file,
                           finding.location.line, ""});
    }
    return renderBaseline(entries);
}

}  // namespace quillon::report

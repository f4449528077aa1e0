/*
 * Keeps the accepted findings of each project in memory, keyed by the project URL's
 * absoluteString. The map is loaded once from the defaults by the constructor, and each change
 * rewrites the whole store as version 2 through `save`. Every change and read locks `mutex_`.
 * `fingerprints` and `exportBaseline` work on the copy that `entries` returns, so they hold no
 * lock while they work. Entries with version 1 fingerprints are matched by `accept` against a
 * finding's legacy fingerprint, and `upgrade` rewrites them.
 */
#include "monitor/AcceptedFindings.h"

#include <algorithm>
#include <ctime>
#include <nlohmann/json.hpp>

#include "platform/Log.h"
#include "report/Baseline.h"
#include "report/JsonFields.h"

namespace quillon::monitor {

// Converting to time_t drops any fraction of a second, and gmtime_r gives the time in UTC.
std::string isoDate(std::chrono::system_clock::time_point date) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// A text that fails to parse gives a default time point, which is the epoch; timegm reads the
// parsed fields as UTC, so a value written by `isoDate` reads back the same.
std::chrono::system_clock::time_point parseIsoDate(const std::string& text) {
    std::tm utc{};
    if (strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &utc) == nullptr) {
        return {};
    }
    return std::chrono::system_clock::from_time_t(timegm(&utc));
}

namespace {

using json = nlohmann::ordered_json;

const platform::Logger& logger() {
    static const platform::Logger instance("com.quillon", "AcceptedFindings");
    return instance;
}

}  // namespace

// No lock is taken here. Parsing is done without exceptions, so malformed JSON yields a non-object
// that is logged, leaving the store empty and the stored value untouched.
AcceptedFindings::AcceptedFindings(platform::Defaults& defaults) : defaults_(defaults) {
    const auto stored = defaults_.data(kStorageKey);
    if (!stored) {
        return;
    }
    const json document = json::parse(*stored, nullptr, false);
    if (!document.is_object() || !document.contains("projects") ||
        !document["projects"].is_object()) {
        logger().error("Failed to decode accepted findings.");
        return;
    }
    const auto version = document.find("version");
    // Without an integer "version" of at least 2, every entry of the store counts as legacy.
    const bool legacyStore =
        version == document.end() || !version->is_number_integer() || version->get<long long>() < 2;
    for (const auto& [project, list] : document["projects"].items()) {
        if (!list.is_array()) {
            continue;
        }
        // A project appears even when all its items are skipped; `save` leaves empty lists out.
        auto& entries = projects_[project];
        for (const auto& item : list) {
            if (!item.is_object() || !item.contains("fingerprint") ||
                !item["fingerprint"].is_string()) {
                continue;
            }
            AcceptedFinding entry;
            entry.fingerprint = item["fingerprint"].get<std::string>();
            entry.ruleId = report::textField(item, "ruleId");
            entry.title = report::textField(item, "title");
            entry.file = report::textField(item, "file");
            entry.line = report::lineField(item, "line");
            entry.reason = report::textField(item, "reason");
            entry.date = parseIsoDate(report::textField(item, "date"));
            const auto marked = item.find("fingerprintVersion");
            // Example: a version 2 store whose item carries "fingerprintVersion": 1 is legacy,
            // while the same item with 2, or with no marker, is not.
            entry.legacy = legacyStore || (marked != item.end() && marked->is_number_integer() &&
                                           marked->get<long long>() == 1);
            entries.push_back(std::move(entry));
        }
    }
}

// Every caller holds `mutex_`. Legacy entries are marked so that, after reload, a version 2 store
// still reads them as legacy through the per-item check.
void AcceptedFindings::save() {
    json projects = json::object();
    for (const auto& [project, entries] : projects_) {
        if (entries.empty()) {
            continue;
        }
        json list = json::array();
        for (const auto& entry : entries) {
            json item = {{"fingerprint", entry.fingerprint},
                         {"ruleId", entry.ruleId},
                         {"title", entry.title},
                         {"file", entry.file},
                         {"line", entry.line},
                         {"reason", entry.reason},
                         {"date", isoDate(entry.date)}};
            if (entry.legacy) {
                item["fingerprintVersion"] = 1;
            }
            list.push_back(std::move(item));
        }
        projects[project] = std::move(list);
    }
    json document = {{"version", 2}, {"projects", std::move(projects)}};
    // The replace handler writes invalid UTF-8 in any field as replacement characters instead of
    // throwing.
    defaults_.setData(kStorageKey,
                      document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void AcceptedFindings::accept(const platform::FileURL& project, const core::Finding& finding,
                              const std::string& reason,
                              std::chrono::system_clock::time_point date) {
    std::lock_guard lock(mutex_);
    auto& entries = projects_[project.absoluteString()];
    // A finding is already accepted when its current fingerprint is stored, or when a legacy entry
    // holds its legacy fingerprint; then nothing is added, saved or logged.
    const bool known = std::any_of(entries.begin(), entries.end(), [&](const auto& entry) {
        return entry.fingerprint == finding.fingerprint ||
               (entry.legacy && entry.fingerprint == finding.legacyFingerprint);
    });
    if (known) {
        return;
    }
    // New entries take the current fingerprint, and `legacy` keeps its default of false.
    entries.push_back({finding.fingerprint, finding.ruleId, finding.title, finding.location.file,
                       finding.location.line, reason, date});
    save();
    logger().info("Accepted finding %s in %s", finding.fingerprint, project.path());
}

// Each file is named once, in the order its first legacy entry appears.
std::vector<std::string> AcceptedFindings::legacyFiles(const platform::FileURL& project) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> files;
    if (const auto found = projects_.find(project.absoluteString()); found != projects_.end()) {
        for (const auto& entry : found->second) {
            if (entry.legacy && !entry.file.empty() &&
                std::find(files.begin(), files.end(), entry.file) == files.end()) {
                files.push_back(entry.file);
            }
        }
    }
    return files;
}

bool AcceptedFindings::upgrade(const platform::FileURL& project, const std::string& legacy,
                               const std::string& current) {
    std::lock_guard lock(mutex_);
    const auto found = projects_.find(project.absoluteString());
    if (found == projects_.end()) {
        return false;
    }
    bool changed = false;
    for (auto& entry : found->second) {
        // Every legacy entry with this fingerprint is rewritten; the store is saved only if one
        // was.
        if (entry.legacy && entry.fingerprint == legacy) {
            entry.fingerprint = current;
            entry.legacy = false;
            changed = true;
        }
    }
    if (changed) {
        save();
    }
    return changed;
}

bool AcceptedFindings::restore(const platform::FileURL& project, const std::string& fingerprint) {
    std::lock_guard lock(mutex_);
    const auto found = projects_.find(project.absoluteString());
    if (found == projects_.end()) {
        return false;
    }
    auto& entries = found->second;
    const auto before = entries.size();
    // This compares only the stored fingerprint, so a legacy entry goes only when its version 1
    // fingerprint is the one passed in; every match is removed.
    std::erase_if(entries, [&](const auto& entry) { return entry.fingerprint == fingerprint; });
    if (entries.size() == before) {
        return false;
    }
    save();
    logger().info("Restored finding %s in %s", fingerprint, project.path());
    return true;
}

std::vector<AcceptedFinding> AcceptedFindings::entries(const platform::FileURL& project) const {
    std::lock_guard lock(mutex_);
    const auto found = projects_.find(project.absoluteString());
    // A copy is returned so that callers can read it after the lock is released.
    return found == projects_.end() ? std::vector<AcceptedFinding>{} : found->second;
}

// Legacy entries add their version 1 fingerprints to the set as they are stored.
std::set<std::string> AcceptedFindings::fingerprints(const platform::FileURL& project) const {
    std::set<std::string> out;
    for (const auto& entry : entries(project)) {
        out.insert(entry.fingerprint);
    }
    return out;
}

std::string AcceptedFindings::exportBaseline(const platform::FileURL& project) const {
    std::vector<report::BaselineEntry> baseline;
    bool legacy = false;
    // A single legacy entry makes the whole baseline render at version 1.
    for (const auto& entry : entries(project)) {
        baseline.push_back({entry.fingerprint, entry.ruleId, entry.file, entry.line, entry.reason});
        legacy = legacy || entry.legacy;
    }
    // A file of version 1 still matches its newer entries: its files are fingerprinted both ways.
    return report::renderBaseline(baseline, legacy ? 1 : 2);
}

}  // namespace quillon::monitor

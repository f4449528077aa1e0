/*
 * Keeps, per monitored project, a log of incident events and the last known state of each
 * incident, and mirrors both into the defaults store as one JSON document. The constructor reads
 * that document once. observe() compares a cycle's incidents with the kept state to emit first
 * seen, reopened and cleared events, and accepted() records the user's decision. Each mutator that
 * changes something rewrites the whole document through save(). Events go through add(), which
 * trims each project's log to its limit. Projects are keyed by the URL's absolute string in memory
 * and in storage alike.
 */
#include "monitor/ProjectTimeline.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "monitor/AcceptedFindings.h"
#include "platform/Log.h"
#include "report/JsonFields.h"

namespace quillon::monitor {

namespace {

using json = nlohmann::ordered_json;

// The one table between kinds and their stored names, used to write in timelineKindName and to
// read back in the constructor; a kind with no row here is written under the fallback name.
constexpr std::pair<TimelineEvent::Kind, std::string_view> kKinds[] = {
    {TimelineEvent::Kind::firstSeen, "first seen"},
    {TimelineEvent::Kind::accepted, "accepted"},
    {TimelineEvent::Kind::reopened, "reopened"},
    {TimelineEvent::Kind::cleared, "cleared"},
};

}  // namespace

std::string_view timelineKindName(TimelineEvent::Kind kind) {
    for (const auto& [known, name] : kKinds) {
        if (known == kind) {
            return name;
        }
    }
    // Reached only for a kind with no row; the constructor also reads an unknown name as
    // firstSeen, so writing and reading agree.
    return "first seen";
}

ProjectTimeline::ProjectTimeline(platform::Defaults& defaults, std::size_t mostEvents)
    : defaults_(defaults), mostEvents_(mostEvents) {
    const auto stored = defaults_.data(kStorageKey);
    if (!stored) {
        return;
    }
    // Parsing without exceptions gives a discarded value on malformed text, which is not an object
    // and so fails the check below; the stored bytes stay as they were.
    const json document = json::parse(*stored, nullptr, false);
    if (!document.is_object() || !document.contains("projects") ||
        !document["projects"].is_object()) {
        platform::Logger("com.quillon", "ProjectTimeline").error("Failed to decode the timeline.");
        return;
    }
    for (const auto& [url, item] : document["projects"].items()) {
        if (!item.is_object()) {
            continue;
        }
        // Creates the entry even when the stored item has no events or state.
        Project& project = projects_[url];
        for (const auto& event : report::listField(item, "events")) {
            if (!event.is_object() || !event.contains("kind") || !event["kind"].is_string()) {
                continue;
            }
            TimelineEvent made;
            const std::string kind = event["kind"].get<std::string>();
            // An unknown kind string matches no row and leaves the default firstSeen.
            for (const auto& [known, name] : kKinds) {
                if (name == kind) {
                    made.kind = known;
                }
            }
            made.date = parseIsoDate(report::textField(event, "date"));
            made.incident = report::textField(event, "incident");
            made.title = report::textField(event, "title");
            made.file = report::textField(event, "file");
            made.reason = report::textField(event, "reason");
            project.events.push_back(std::move(made));
        }
        for (const auto& state : report::listField(item, "state")) {
            if (!state.is_object() || !state.contains("incident") ||
                !state["incident"].is_string()) {
                continue;
            }
            IncidentState made{state["incident"].get<std::string>(),
                               report::textField(state, "title"), report::textField(state, "file"),
                               report::flagField(state, "accepted")};
            // Keyed by incident, so a stored duplicate keeps the later entry.
            project.state[made.incident] = std::move(made);
        }
        if (item.contains("alerted") && item["alerted"].is_string()) {
            project.alerted = item["alerted"].get<std::string>();
        }
    }
}

std::string ProjectTimeline::alerted(const platform::FileURL& url) const {
    const auto found = projects_.find(url.absoluteString());
    return found == projects_.end() ? std::string() : found->second.alerted;
}

bool ProjectTimeline::lastKnownThreat(const platform::FileURL& url) const {
    const auto found = projects_.find(url.absoluteString());
    // True when any kept incident is unaccepted; an unknown project, or one whose last cycle left
    // nothing, gives false.
    return found != projects_.end() &&
           std::any_of(found->second.state.begin(), found->second.state.end(),
                       [](const auto& entry) { return !entry.second.accepted; });
}

void ProjectTimeline::setAlerted(const platform::FileURL& url, const std::string& signature) {
    // operator[] creates an entry for an unknown project; saving only on a real change keeps an
    // unchanged signature from rewriting the defaults every cycle.
    Project& project = projects_[url.absoluteString()];
    if (project.alerted != signature) {
        project.alerted = signature;
        save();
    }
}

void ProjectTimeline::add(Project& project, TimelineEvent event) {
    project.events.push_back(std::move(event));
    // Drops the oldest events in one erase: with a limit of 3, a fourth event makes 4 minus 3, so
    // one goes from the front. A limit of zero leaves the log empty.
    if (project.events.size() > mostEvents_) {
        project.events.erase(project.events.begin(),
                             project.events.begin() +
                                 static_cast<std::ptrdiff_t>(project.events.size() - mostEvents_));
    }
}

void ProjectTimeline::observe(const platform::FileURL& url,
                              const std::vector<IncidentState>& incidents,
                              std::chrono::system_clock::time_point date) {
    Project& project = projects_[url.absoluteString()];
    bool changed = false;
    // Every event of this cycle carries the same date and marks the project changed.
    const auto happened = [&](TimelineEvent::Kind kind, const IncidentState& incident) {
        add(project, {kind, date, incident.incident, incident.title, incident.file, {}});
        changed = true;
    };
    std::map<std::string, IncidentState> now;
    for (const auto& incident : incidents) {
        now[incident.incident] = incident;
        // Worked case: kept {A accepted, B open}, incoming {A open, C open}. A was accepted and is
        // open again, so reopened; C is new, so first seen; B is missing, so the loop below clears
        // it. Events follow the incoming order, then cleared ones in key order.
        const auto before = project.state.find(incident.incident);
        if (before == project.state.end()) {
            happened(TimelineEvent::Kind::firstSeen, incident);
        } else if (before->second.accepted && !incident.accepted) {
            happened(TimelineEvent::Kind::reopened, incident);
        } else if (before->second.accepted != incident.accepted) {
            changed = true;  // the state to keep changed, with no event of its own
        }
    }
    // Runs over the old state before it is replaced, so a cleared event keeps the title and file
    // the incident last had.
    for (const auto& [key, before] : project.state) {
        if (!now.contains(key)) {
            happened(TimelineEvent::Kind::cleared, before);
        }
    }
    // A changed title or file alone does not set changed; such changes are written at the next
    // save.
    project.state = std::move(now);
    if (changed) {
        save();
    }
}

void ProjectTimeline::accepted(const platform::FileURL& url, const IncidentState& incident,
                               const std::string& reason,
                               std::chrono::system_clock::time_point date) {
    // The next observe() finds the incident already kept as accepted, so it records no first seen,
    // and only a later unaccepted report reopens it.
    Project& project = projects_[url.absoluteString()];
    add(project, {TimelineEvent::Kind::accepted, date, incident.incident, incident.title,
                  incident.file, reason});
    IncidentState state = incident;
    state.accepted = true;
    project.state[incident.incident] = std::move(state);
    save();
}

void ProjectTimeline::forget(const platform::FileURL& url) {
    // erase returns how many keys went, so an unknown project saves nothing.
    if (projects_.erase(url.absoluteString()) > 0) {
        save();
    }
}

std::vector<TimelineEvent> ProjectTimeline::events(const platform::FileURL& url) const {
    const auto found = projects_.find(url.absoluteString());
    return found == projects_.end() ? std::vector<TimelineEvent>() : found->second.events;
}

void ProjectTimeline::save() {
    // Rebuilds the whole document from memory, so any earlier stored value, undecodable or not, is
    // replaced.
    json projects = json::object();
    for (const auto& [url, project] : projects_) {
        json events = json::array();
        for (const auto& event : project.events) {
            json item = {{"kind", timelineKindName(event.kind)},
                         {"date", isoDate(event.date)},
                         {"incident", event.incident},
                         {"title", event.title},
                         {"file", event.file}};
            // observe() passes an empty reason, so in practice only accepted events write the key.
            if (!event.reason.empty()) {
                item["reason"] = event.reason;
            }
            events.push_back(std::move(item));
        }
        json state = json::array();
        for (const auto& [key, incident] : project.state) {
            state.push_back({{"incident", key},
                             {"title", incident.title},
                             {"file", incident.file},
                             {"accepted", incident.accepted}});
        }
        projects[url] = {{"events", std::move(events)}, {"state", std::move(state)}};
        if (!project.alerted.empty()) {
            projects[url]["alerted"] = project.alerted;
        }
    }
    const json document = {{"version", 1}, {"projects", std::move(projects)}};
    // Compact output; the replace handler turns invalid UTF-8 in any string into the replacement
    // character instead of throwing, so an odd file name cannot stop the save.
    defaults_.setData(kStorageKey,
                      document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace quillon::monitor

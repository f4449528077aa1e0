#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Defaults.h"
#include "platform/FileURL.h"

namespace quillon::monitor {

// What happened to one incident of a project, and when.
struct TimelineEvent {
    enum class Kind { firstSeen, accepted, reopened, cleared };
    Kind kind = Kind::firstSeen;
    std::chrono::system_clock::time_point date;
    std::string incident;  // the object it is about: file and object id (core::objectKey)
    std::string title;     // the incident's, as it was then
    std::string file;
    std::string reason;  // for accepted

    friend bool operator==(const TimelineEvent&, const TimelineEvent&) = default;
};

// "first seen", "accepted", "reopened", "cleared"
std::string_view timelineKindName(TimelineEvent::Kind kind);

// The state of one incident that the timeline follows.
struct IncidentState {
    std::string incident;
    std::string title;
    std::string file;
    bool accepted = false;
};

// Each project's timeline of its incidents, kept in the application's defaults under
// "project_timeline_v1", beside the project list and the accepted findings:
//   {"version": 1, "projects": {"file:///path/": {"events": [{"kind", "date", "incident",
//    "title", "file", "reason"}], "state": [{"incident", "title", "file", "accepted"}],
//    "alerted": "..."}}}
// At most `mostEvents` events per project (kMostEvents unless a test asks for fewer), the
// oldest dropped first. An undecodable stored
// value is left in place and read as empty. Main thread only.
class ProjectTimeline {
  public:
    static constexpr const char* kStorageKey = "project_timeline_v1";
    static constexpr std::size_t kMostEvents = 500;

    // `defaults` must outlive this.
    explicit ProjectTimeline(platform::Defaults& defaults, std::size_t mostEvents = kMostEvents);

    // A completed cycle's incidents (a threat's, accepted or not): those new since the last
    // are first seen, those that went are cleared, and an accepted one that is open again is
    // reopened. Saves when anything happened.
    void observe(const platform::FileURL& project, const std::vector<IncidentState>& incidents,
                 std::chrono::system_clock::time_point date);
    // The user accepted an incident, with a reason.
    void accepted(const platform::FileURL& project, const IncidentState& incident,
                  const std::string& reason, std::chrono::system_clock::time_point date);
    // The project left the list: its timeline goes too.
    void forget(const platform::FileURL& project);

    // Oldest first.
    std::vector<TimelineEvent> events(const platform::FileURL& project) const;

    // The open threats the user was last alerted to (a signature of their fingerprints), kept
    // across restarts so that an unchanged threat alerts once; empty when none.
    std::string alerted(const platform::FileURL& project) const;
    // Whether the project's last cycle left a threat open (an incident not accepted): what
    // its card shows after a restart, until its first cycle ends.
    bool lastKnownThreat(const platform::FileURL& project) const;
    void setAlerted(const platform::FileURL& project, const std::string& signature);

  private:
    struct Project {
        std::vector<TimelineEvent> events;
        std::map<std::string, IncidentState> state;
        std::string alerted;
    };
    void add(Project& project, TimelineEvent event);
    void save();

    platform::Defaults& defaults_;
    std::size_t mostEvents_;
    std::map<std::string, Project> projects_;
};

}  // namespace quillon::monitor

/*
 * Tests ProjectTimeline, which turns each completed cycle's incidents, and each user acceptance,
 * into dated events per project. It keeps those events, the incident state and the last alerted
 * text in the defaults it is given. One table walks an incident through first sight, acceptance,
 * reopening and clearing. The other tests check that a new ProjectTimeline on the same defaults
 * reads everything back, that the event list is capped with the oldest dropped, and that stored
 * data which is not JSON, or has fields of the wrong type, reads as empty without throwing.
 */
#include <gtest/gtest.h>

#include "monitor/ProjectTimeline.h"

namespace quillon::monitor {
namespace {

using Kind = TimelineEvent::Kind;
using namespace std::chrono_literals;

// Every test uses this one project, so the events of all steps accumulate on the same entry.
const platform::FileURL kProject("/p/App", true);
const auto kStart = std::chrono::system_clock::from_time_t(1'800'000'000);

// Title and file depend only on key, so two calls with the same key and flag describe the same
// incident; only the accepted flag varies between them.
IncidentState incident(const char* key, bool accepted = false) {
    return {key, std::string("Title ") + key, "App.xcodeproj/project.pbxproj", accepted};
}

// Each step is a completed cycle's incidents, or the user accepting one; the events it adds.
TEST(ProjectTimeline, FollowsEachIncidentThroughItsLife) {
    platform::MemoryDefaults defaults;
    ProjectTimeline timeline(defaults);
    const struct {
        const char* name;
        std::vector<IncidentState> seen;  // a cycle's incidents
        const char* accept;               // or the user accepting this one
        std::vector<Kind> added;
    } steps[] = {
        {"clean start", {}, nullptr, {}},
        {"an injection", {incident("A")}, nullptr, {Kind::firstSeen}},
        {"the same again", {incident("A")}, nullptr, {}},
        {"accepted", {}, "A", {Kind::accepted}},
        {"its cycle agrees", {incident("A", true)}, nullptr, {}},
        {"its payload changed", {incident("A")}, nullptr, {Kind::reopened}},
        {"a second one", {incident("A"), incident("B")}, nullptr, {Kind::firstSeen}},
        {"both removed", {}, nullptr, {Kind::cleared, Kind::cleared}},
        {"back again", {incident("A")}, nullptr, {Kind::firstSeen}},
    };
    // count holds the events seen so far, so each step checks only the events it appended, and
    // each of those must carry that step's date.
    std::size_t count = 0;
    auto date = kStart;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // Advancing 15s per step gives each step's events a distinct date to match against.
        date += 15s;
        if (step.accept != nullptr) {
            timeline.accepted(kProject, incident(step.accept), "vendored tool", date);
        } else {
            timeline.observe(kProject, step.seen, date);
        }
        const auto events = timeline.events(kProject);
        ASSERT_EQ(events.size(), count + step.added.size());
        for (std::size_t i = 0; i < step.added.size(); ++i) {
            EXPECT_EQ(events[count + i].kind, step.added[i]);
            EXPECT_EQ(events[count + i].date, date);
        }
        count = events.size();
    }
    // Index 1 is the acceptance: the clean start and the repeat added nothing, so the first
    // injection is index 0, and the reason given to accepted is kept on the event.
    EXPECT_EQ(timeline.events(kProject)[1].reason, "vendored tool");

    // Kept beside the project list: a new start reads it back as it was.
    ProjectTimeline restarted(defaults);
    EXPECT_EQ(restarted.events(kProject), timeline.events(kProject));
    // The last step left A open, so seeing A open again adds nothing only if the restored timeline
    // knows that state, not just the events.
    restarted.observe(kProject, {incident("A")}, date + 15s);
    EXPECT_EQ(restarted.events(kProject).size(), count) << "the state came back too";

    // forget also clears the stored copy: a fresh reader on the same defaults finds no events.
    restarted.forget(kProject);
    EXPECT_TRUE(ProjectTimeline(defaults).events(kProject).empty());
}

// What the user was last alerted to outlives the application, so that a restart does not
// alert again to an unchanged threat.
TEST(ProjectTimeline, RemembersWhatWasAlertedAcrossRestarts) {
    platform::MemoryDefaults defaults;
    {
        ProjectTimeline timeline(defaults);
        EXPECT_EQ(timeline.alerted(kProject), "");
        timeline.observe(kProject, {incident("A")}, kStart);
        // Whatever text is set comes back verbatim after a restart, and setting it to empty is
        // persisted the same way.
        timeline.setAlerted(kProject, "f1,f2");
    }
    ProjectTimeline restarted(defaults);
    EXPECT_EQ(restarted.alerted(kProject), "f1,f2");
    EXPECT_EQ(restarted.events(kProject).size(), 1u);
    restarted.setAlerted(kProject, "");
    EXPECT_EQ(ProjectTimeline(defaults).alerted(kProject), "");
}

TEST(ProjectTimeline, StaysBoundedAndSurvivesAnUnreadableStore) {
    platform::MemoryDefaults defaults;
    // Alternating A and B clears one incident and reports another on each observation after the
    // first, about 1 + 19 × 2 = 39 events, so the cap of 20 must drop some.
    constexpr std::size_t kMost = 20;
    ProjectTimeline timeline(defaults, kMost);
    auto date = kStart;
    for (std::size_t i = 0; i < kMost; ++i) {
        timeline.observe(kProject, {incident(i % 2 == 0 ? "A" : "B")}, date += 1s);
    }
    const auto events = timeline.events(kProject);
    ASSERT_EQ(events.size(), kMost);
    // The back of the list carries the last date, so the kept events are the newest ones.
    EXPECT_EQ(events.back().date, date) << "the oldest go first";

    // Storage that is not JSON yields an empty timeline, and constructing the reader does not
    // overwrite it.
    defaults.setData(ProjectTimeline::kStorageKey, "{not json");
    ProjectTimeline unreadable(defaults);
    EXPECT_TRUE(unreadable.events(kProject).empty());
    EXPECT_EQ(*defaults.data(ProjectTimeline::kStorageKey), "{not json") << "left in place";
    // Lists and fields of the wrong kind read as empty, never thrown.
    defaults.setData(ProjectTimeline::kStorageKey,
                     "{\"projects\": {\"file:///p/\": {\"events\": \"x\", \"state\": "
                     "[{\"incident\": \"a\", \"accepted\": \"yes\", \"title\": 3}]}}}");
    // The events list here is a string and the state entry has wrong-typed fields; reading gives
    // no events and no exception.
    ProjectTimeline odd(defaults);
    EXPECT_TRUE(odd.events(platform::FileURL("/p", true)).empty());
}

}  // namespace
}  // namespace quillon::monitor

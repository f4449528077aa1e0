// What a cycle leaves on the record beyond its verdict, and what the user can do with it:
// accept findings, rescan now, remove the project; and the alerts a new threat raises.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "monitor/ProjectRegistry.h"
#include "monitor/ProjectTimeline.h"
#include "report/Baseline.h"
#include "support/LogCapture.h"
#include "support/MonitorFakes.h"
#include "support/TempTree.h"

namespace quillon::monitor {
namespace {

using platform::FileURL;
using Strings = std::vector<std::string>;

// Every finding sits in a build phase named Run Script, which the alert bodies below show as phase
// 'Run Script'.
core::Finding finding(const std::string& rule, core::Severity severity, const std::string& file,
                      const std::string& fingerprint) {
    core::Finding out;
    out.ruleId = rule;
    out.severity = severity;
    out.title = rule + " title";
    out.location.file = file;
    out.location.container = "Run Script";
    out.location.containerKind = "build phase";
    out.fingerprint = fingerprint;
    return out;
}

// Polls done once a millisecond, at most 5000 times, then returns its last answer. It is used
// where no pause or queue step signals the awaited event.
bool waitUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 5000 && !done(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

// Pipelines whose outcomes the test sets between cycles.
class FindingsOnRecord : public ::testing::Test {
  protected:
    void SetUp() override {
        // Gives MyApp an Xcode project file so that addFolder accepts the folder.
        tree.write("MyApp/MyApp.xcodeproj/project.pbxproj", "// !$*UTF8*$!");
        folder = FileURL(tree.path("MyApp"), true);
        store = std::make_shared<URLStore>(defaults, platform::systemBookmarks());
        // Each fake pipeline records its name and returns the outcome currently set for it. The
        // calls list therefore shows which pipelines a cycle ran and in what order.
        CyclePipelines pipelines =
            fakes::cycleOf([this](const FileURL&) { return take("xcsset", xcsset); },
                           [this](const FileURL&) { return take("xcodespy", xcodeSpy); },
                           [this](const FileURL&) { return take("buildscripts", scripts); });
        // Loops run on threads from workers and sleep in the gated pause, so the test decides when
        // each next cycle starts. Main-queue work waits in the fake queue until the test drains
        // it.
        registry = ProjectRegistry::create(
            {queue, std::make_shared<fakes::FakeClock>(),
             std::make_shared<ThreadPerLoop>(workers.starter(), pause), std::move(pipelines), store,
             &platform::systemBookmarks(), nullptr, &platform::nullOutput(), accepted, &notifier,
             nullptr, timeline});
        registry->attachDashboard(&dashboard);
    }
    void TearDown() override {
        // Stopping the pause first lets each loop leave its sleep and end, so join can return.
        // Draining afterwards runs whatever the loops posted while stopping.
        pause->stop();
        workers.join();
        queue->drain();
    }

    PipelineOutcome take(const char* name, const PipelineOutcome& outcome) {
        // Called on worker threads, hence the lock shared with find and takeCalls.
        std::lock_guard lock(mutex);
        calls.emplace_back(name);
        return outcome;
    }
    Strings takeCalls() {
        std::lock_guard lock(mutex);
        // Returns the calls so far and empties the list, so each check sees only the latest cycle.
        return std::exchange(calls, {});
    }
    // Sets what the next cycles find; only between cycles, while the loop sleeps.
    void find(PipelineOutcome classic, PipelineOutcome buildScripts) {
        // The xcodespy outcome is never changed and stays clean.
        std::lock_guard lock(mutex);
        xcsset = std::move(classic);
        scripts = std::move(buildScripts);
    }
    std::shared_ptr<ProjectMonitor> addAndScan() {
        // Adds the project and waits for its first cycle to end in a sleep. It then applies the
        // results posted to the main queue and runs the delayed tasks.
        EXPECT_TRUE(registry->addFolder(folder));
        pause->waitForSleeps(1);
        queue->drain();
        queue->runDelayed();  // the alerts gathered
        return registry->projects().front();
    }
    // Lets the loop run cycle `n` (counted from 1) and applies its main-queue tasks.
    void completeCycle(int n) {
        // Releases one sleep, then waits until the loop has slept n times in all, which happens
        // only after cycle n.
        pause->release();
        pause->waitForSleeps(n);
        queue->drain();
        queue->runDelayed();
    }

    static PipelineOutcome threat(std::vector<core::Finding> findings) {
        // A not-clean verdict that carries the given findings.
        PipelineOutcome out(false);
        out.findings = std::move(findings);
        return out;
    }

    testing::TempTree tree;
    FileURL folder{"/", true};
    std::shared_ptr<fakes::FakeMainQueue> queue = std::make_shared<fakes::FakeMainQueue>();
    std::shared_ptr<fakes::GatedPause> pause = std::make_shared<fakes::GatedPause>();
    fakes::Workers workers;
    fakes::FakeDashboard dashboard;
    fakes::FakeNotifier notifier;
    platform::MemoryDefaults defaults;
    std::shared_ptr<AcceptedFindings> accepted = std::make_shared<AcceptedFindings>(defaults);
    std::shared_ptr<ProjectTimeline> timeline = std::make_shared<ProjectTimeline>(defaults);
    std::shared_ptr<URLStore> store;
    std::shared_ptr<ProjectRegistry> registry;
    testing::LogCapture log;

    std::mutex mutex;
    Strings calls;
    // PipelineOutcome(true) is the clean outcome, so until find is called every cycle finds
    // nothing.
    PipelineOutcome xcsset{true};
    PipelineOutcome xcodeSpy{true};
    PipelineOutcome scripts{true};
};

TEST_F(FindingsOnRecord, TheRecordKeepsWhatTheLastCycleFound) {
    PipelineOutcome classic(false);
    classic.textFindings = {
        "Scripts/a.sh: HIGH: executable permission escalation (chmod detected)"};
    classic.findings = {finding("xcsset-chmod", core::Severity::high, "Scripts/a.sh", "c1")};
    PipelineOutcome analysis(false);
    analysis.findings = {
        finding("low-rule", core::Severity::low, "App.xcodeproj/project.pbxproj", "b1"),
        finding("decoded-data-executed", core::Severity::critical, "App.xcodeproj/project.pbxproj",
                "b2")};
    analysis.diagnostics = {{"Big.sh", "larger than the 32 MB limit"}};
    find(classic, analysis);
    const auto monitor = addAndScan();
    EXPECT_TRUE(monitor->isInfected);
    EXPECT_EQ(monitor->classicFindings, classic.textFindings);
    // Findings from both pipelines are merged and sorted: critical b2, then high c1, then low b1.
    Strings order;
    for (const auto& each : monitor->findings) {
        order.push_back(each.fingerprint);
    }
    EXPECT_EQ(order, (Strings{"b2", "c1", "b1"}));  // most severe first
    EXPECT_EQ(monitor->diagnostics, analysis.diagnostics);

    // A clean cycle replaces them all.
    find(PipelineOutcome(true), PipelineOutcome(true));
    // The clean outcomes carry no text findings or diagnostics, so each list on the monitor is
    // replaced, not merged.
    completeCycle(2);
    EXPECT_FALSE(monitor->isInfected);
    EXPECT_TRUE(monitor->findings.empty());
    EXPECT_TRUE(monitor->classicFindings.empty());
    EXPECT_TRUE(monitor->diagnostics.empty());
}

TEST_F(FindingsOnRecord, AcceptedThreatsLeaveTheVerdict) {
    const auto chmod = finding("xcsset-chmod", core::Severity::high, "Scripts/tool.sh", "c1");
    const auto decoded = finding("decoded-data-executed", core::Severity::critical, "P", "b1");
    const auto other = finding("remote-shell", core::Severity::critical, "P", "b2");
    struct Row {
        const char* name;
        PipelineOutcome classic, scripts;
        Strings accepted;
        Strings calls;
        bool infected;
    };
    // Each row sets the accepted fingerprints before its cycle. An accepted chmod finding lets the
    // xcodespy pipeline run. A not-clean verdict with no findings still skips xcodespy and leaves
    // the project infected, whatever is accepted.
    const Row rows[] = {
        {"accepted chmod lets the XcodeSpy scan run",
         threat({chmod}),
         PipelineOutcome(true),
         {"c1"},
         {"xcsset", "xcodespy", "buildscripts"},
         false},
        {"one of two threats accepted",
         PipelineOutcome(true),
         threat({decoded, other}),
         {"b1"},
         {"xcsset", "xcodespy", "buildscripts"},
         true},
        {"every threat accepted",
         PipelineOutcome(true),
         threat({decoded, other}),
         {"b1", "b2"},
         {"xcsset", "xcodespy", "buildscripts"},
         false},
        {"a bare verdict has nothing to accept",
         PipelineOutcome(false),
         PipelineOutcome(true),
         {"c1"},
         {"xcsset", "buildscripts"},
         true},
    };
    bool first = true;
    int cycle = 0;
    std::shared_ptr<ProjectMonitor> monitor;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Restores everything the previous row accepted, so rows don't accumulate.
        for (const auto& fingerprint : accepted->fingerprints(folder)) {
            accepted->restore(folder, fingerprint);
        }
        for (const auto& fingerprint : row.accepted) {
            // Only the fingerprint has to match: the rule, severity and file given here differ
            // from those of the finding that is found.
            accepted->accept(folder, finding("r", core::Severity::high, "f", fingerprint), "ok",
                             {});
        }
        find(row.classic, row.scripts);
        // The first row adds the project and becomes cycle 1; each later row releases one more
        // cycle.
        if (first) {
            monitor = addAndScan();
            cycle = 1;
            first = false;
        } else {
            completeCycle(++cycle);
        }
        EXPECT_EQ(takeCalls(), row.calls);
        EXPECT_EQ(monitor->isInfected, row.infected);
    }
}

TEST_F(FindingsOnRecord, AcceptingAndRestoringTurnTheCardAtOnceAndRescan) {
    const auto decoded = finding("decoded-data-executed", core::Severity::critical, "P", "b1");
    find(PipelineOutcome(true), threat({decoded}));
    const auto monitor = addAndScan();
    ASSERT_TRUE(monitor->isInfected);
    takeCalls();

    // acceptFinding changes the verdict at once and requests a rescan. The rescan is why the
    // second sleep comes without a release.
    registry->acceptFinding(monitor, decoded, "our own asset compiler");
    EXPECT_FALSE(monitor->isInfected);  // before any cycle
    EXPECT_EQ(accepted->entries(folder).at(0).reason, "our own asset compiler");
    pause->waitForSleeps(2);  // the rescan ran without a release
    queue->drain();
    EXPECT_FALSE(monitor->isInfected);
    // All three pipelines ran in the rescan, and the result stayed clean.
    EXPECT_EQ(takeCalls().size(), 3u);

    // Restoring flips the verdict back before its rescan runs, and it removes the stored entry.
    registry->restoreFinding(monitor, "b1");
    EXPECT_TRUE(monitor->isInfected);
    pause->waitForSleeps(3);
    queue->drain();
    EXPECT_TRUE(monitor->isInfected);
    EXPECT_TRUE(accepted->entries(folder).empty());
}

TEST_F(FindingsOnRecord, RescanNowRunsExactlyOneMoreCycleWithoutASecondLoop) {
    const auto monitor = addAndScan();
    takeCalls();
    // Asked twice during one pause: one cycle.
    registry->rescan(monitor);
    registry->rescan(monitor);
    pause->waitForSleeps(2);
    queue->drain();
    EXPECT_EQ(takeCalls(), (Strings{"xcsset", "xcodespy", "buildscripts"}));
    // Still one worker: rescan wakes the existing loop rather than starting another.
    EXPECT_EQ(workers.started(), 1u);
    // After 50 ms without a release, no further cycle may have started on its own.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(takeCalls().empty());  // the next pause is a full one again
    const Strings messages = log.messages("BackgroundScan");
    // Cycle 2 is logged once, so the two requests merged into a single cycle.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "Scan cycle 2 started for MyApp"), 1);
}

TEST_F(FindingsOnRecord, RemovalEndsTheLoopAndTheStoredEntry) {
    tree.write("Other/Other.xcodeproj/project.pbxproj", "");
    // Other is added first and its first cycle awaited, then MyApp. front() is MyApp, as the check
    // on the remaining project after removal shows.
    ASSERT_TRUE(registry->addFolder(FileURL(tree.path("Other"), true)));
    pause->waitForSleeps(1);
    ASSERT_TRUE(registry->addFolder(folder));
    pause->waitForSleeps(2);
    queue->drain();
    const auto monitor = registry->projects().front();
    ASSERT_EQ(registry->projects().size(), 2u);
    ASSERT_EQ(store->urls().size(), 2u);
    const int rebuilds = dashboard.rebuilds;

    // Removal drops the monitor, rebuilds the dashboard once and rewrites the stored list.
    registry->removeProject(monitor);
    EXPECT_EQ(registry->projects().size(), 1u);
    EXPECT_EQ(registry->projects().front()->url.lastPathComponent(), "Other");
    EXPECT_EQ(dashboard.rebuilds, rebuilds + 1);
    // The store holds, and saved, the other folder alone.
    URLStore fresh(defaults, platform::systemBookmarks());
    fresh.load();
    EXPECT_EQ(fresh.urls(), (std::vector<FileURL>{FileURL(tree.path("Other"), true)}));

    // MyApp's loop ends without being released; Other's keeps running until the test stops it.
    ASSERT_TRUE(waitUntil([&] {
        // The stop message is the only sign that the loop has ended, so waitUntil polls the log
        // for it.
        const Strings messages = log.messages("BackgroundScan");
        return std::count(messages.begin(), messages.end(),
                          "Stopped background scan loop for project: MyApp") == 1;
    }));
    registry->rescan(monitor);         // nothing to wake any more
    registry->removeProject(monitor);  // and nothing to remove
    EXPECT_EQ(registry->projects().size(), 1u);
}

TEST_F(FindingsOnRecord, AlertsWhenAThreatIsNewOrReopensNotEveryCycle) {
    const auto decoded = finding("decoded-data-executed", core::Severity::critical,
                                 "MyApp.xcodeproj/project.pbxproj", "b1");
    const auto other = finding("remote-shell", core::Severity::critical, "Scripts/x.sh", "b2");
    const auto low = finding("low-rule", core::Severity::low, "Scripts/y.sh", "b3");
    // b3 is low severity: it is found alongside b1 but is not counted as an incident in the alert
    // body.
    find(PipelineOutcome(true), threat({decoded, low}));
    const auto monitor = addAndScan();
    // The first cycle's alert was sent by the runDelayed inside addAndScan.
    ASSERT_EQ(notifier.alerts.size(), 1u);
    EXPECT_EQ(notifier.alerts[0].title, "Threat detected in MyApp");
    EXPECT_EQ(
        notifier.alerts[0].body,
        "decoded-data-executed title, in MyApp.xcodeproj/project.pbxproj, phase 'Run Script'");

    completeCycle(2);  // the same threats
    EXPECT_EQ(notifier.alerts.size(), 1u);

    find(PipelineOutcome(true), threat({decoded, other}));  // one more
    completeCycle(3);
    // With b2 new, the alert names the first incident and counts the other.
    ASSERT_EQ(notifier.alerts.size(), 2u);
    EXPECT_EQ(notifier.alerts[1].body,
              "decoded-data-executed title, in MyApp.xcodeproj/project.pbxproj, phase 'Run "
              "Script' (and 1 more incident)");

    find(PipelineOutcome(true), threat({decoded}));  // one went away: nothing new
    completeCycle(4);
    EXPECT_EQ(notifier.alerts.size(), 2u);
    find(PipelineOutcome(true), threat({decoded, other}));  // and came back: it reopened
    completeCycle(5);
    EXPECT_EQ(notifier.alerts.size(), 3u);

    registry->acceptFinding(monitor, other, "known");  // the user's own choice: no alert
    // The rescan that accepting triggers is awaited without a release, and then its delayed tasks
    // are run.
    pause->waitForSleeps(6);
    queue->drain();
    queue->runDelayed();
    EXPECT_EQ(notifier.alerts.size(), 3u);

    find(PipelineOutcome(true), PipelineOutcome(true));  // cleaned up, then infected again
    completeCycle(7);
    find(PipelineOutcome(true), threat({decoded}));
    completeCycle(8);
    // b1 left the record during the clean cycle, so finding it again counts as new and raises an
    // alert.
    ASSERT_EQ(notifier.alerts.size(), 4u);

    // What was alerted is kept with the project's timeline, for the next start.
    EXPECT_FALSE(timeline->alerted(monitor->url).empty());

    // Clicking an alert opens the project's details.
    notifier.activations[0]();
    ASSERT_EQ(dashboard.detailsShown.size(), 1u);
    EXPECT_EQ(dashboard.detailsShown[0], monitor);
}

// Threats found in several projects together (a restore, a folder of projects added) give one
// alert that counts them; clicking it shows the dashboard.
TEST_F(FindingsOnRecord, ThreatsFoundTogetherGiveOneAlert) {
    // All projects share the same fake pipelines, so each of the three finds b1.
    find(PipelineOutcome(true), threat({finding("decoded-data-executed", core::Severity::critical,
                                                "MyApp.xcodeproj/project.pbxproj", "b1")}));
    for (const char* name : {"Second", "Third"}) {
        tree.write(std::string(name) + "/" + name + ".xcodeproj/project.pbxproj", "// !$*UTF8*$!");
        ASSERT_TRUE(registry->addFolder(FileURL(tree.path(name), true)));
    }
    ASSERT_TRUE(registry->addFolder(folder));
    // Waits for one first sleep per project. Draining applies all three results while the alert
    // still waits among the delayed tasks.
    pause->waitForSleeps(3);
    queue->drain();
    EXPECT_TRUE(notifier.alerts.empty());  // still gathering
    queue->runDelayed();
    ASSERT_EQ(notifier.alerts.size(), 1u);
    EXPECT_EQ(notifier.alerts[0].title, "3 projects have threats");
    EXPECT_EQ(notifier.alerts[0].body, "MyApp, Third, Second");  // as the dashboard lists them
    notifier.activations[0]();
    EXPECT_EQ(dashboard.dashboardsShown, 1);
    EXPECT_TRUE(dashboard.detailsShown.empty());
}

// Paused monitoring scans nothing and keeps what each project showed; it ends by itself when
// its time has passed, and resuming scans again at once.
TEST_F(FindingsOnRecord, PausedMonitoringScansNothingUntilResumed) {
    const auto monitor = addAndScan();
    takeCalls();
    using Time = std::chrono::system_clock::time_point;
    registry->pauseMonitoring(Time(std::chrono::seconds(1)));  // a time already past
    // A time that has already passed doesn't pause, so pausedUntil stays empty.
    EXPECT_FALSE(registry->pausedUntil());
    const Time later(std::chrono::seconds(1'800'000'000));  // past the fake clock's dates
    registry->pauseMonitoring(later);
    EXPECT_EQ(registry->pausedUntil(), later);
    // The released cycle runs while paused and calls no pipeline.
    completeCycle(2);
    EXPECT_TRUE(takeCalls().empty());
    EXPECT_TRUE(monitor->lastScanDate.has_value());  // what it showed stays
    registry->resumeMonitoring();
    EXPECT_FALSE(registry->pausedUntil());
    // Resuming starts a cycle without a release, hence the third sleep.
    pause->waitForSleeps(3);
    queue->drain();
    EXPECT_FALSE(takeCalls().empty());
}

TEST_F(FindingsOnRecord, ReasonLineNamesTheFindingAndItsPlace) {
    struct Row {
        const char* name;
        std::string file, container, kind;
        std::string line;
    };
    // Each container kind becomes a word before the quoted container: build phase gives phase,
    // build rule gives rule, build setting gives setting, and scheme pre-action stays whole. With
    // no kind, the container follows the file as written. With neither kind nor container, only
    // the title and the file remain.
    const Row rows[] = {
        {"build phase", "App.xcodeproj/project.pbxproj", "Compile Code Assets", "build phase",
         "T, in App.xcodeproj/project.pbxproj, phase 'Compile Code Assets'"},
        {"build rule", "App.xcodeproj/project.pbxproj", "files matching *.txt", "build rule",
         "T, in App.xcodeproj/project.pbxproj, rule 'files matching *.txt'"},
        {"build setting", "App.xcodeproj/project.pbxproj", "ASSET_TOOL", "build setting",
         "T, in App.xcodeproj/project.pbxproj, setting 'ASSET_TOOL'"},
        {"script a phase runs", "Scripts/a.sh", "run by build phase 'X' of target 'App'", "",
         "T, in Scripts/a.sh, run by build phase 'X' of target 'App'"},
        {"scheme action", "App.xcodeproj/xcshareddata/xcschemes/App.xcscheme", "Build",
         "scheme pre-action",
         "T, in App.xcodeproj/xcshareddata/xcschemes/App.xcscheme, scheme "
         "pre-action 'Build'"},
        {"a classic finding: the whole file", "Scripts/a.sh", "", "", "T, in Scripts/a.sh"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        core::Finding f;
        f.title = "T";
        f.location.file = row.file;
        f.location.container = row.container;
        f.location.containerKind = row.kind;
        EXPECT_EQ(reasonLine(f), row.line);
    }
}

}  // namespace
}  // namespace quillon::monitor

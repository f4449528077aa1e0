/*
 * Tests the background scan loop that ProjectRegistry runs for each monitored project. The
 * fixture's pipelines are fakes that record their names, may run a hook, may throw once, and
 * return clean or not according to atomic flags the test sets while loops run on worker threads.
 * Loops sleep in a GatedPause, so completeCycle releases one sleep, waits for the loop to reach
 * its next one, and drains the fake main queue, which applies the cycle's results to the
 * ProjectMonitor and the dashboard. Other cases swap in real pipelines, a fake change watcher, an
 * accepted-findings store and a thread starter that refuses.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>

#include "app/RunOutcome.h"
#include "monitor/ProjectRegistry.h"
#include "scan/ScanPipelines.h"
#include "support/LogCapture.h"
#include "support/MonitorFakes.h"
#include "support/TempTree.h"

namespace quillon::monitor {
namespace {

using platform::FileURL;
using Strings = std::vector<std::string>;
using fakes::Counter;

// Counts messages by prefix, for log lines whose elapsed-time suffix varies from run to run.
std::size_t countIf(const Strings& messages, std::string_view prefix) {
    return static_cast<std::size_t>(std::count_if(
        messages.begin(), messages.end(), [&](const auto& m) { return m.starts_with(prefix); }));
}

class ScanLoopTest : public ::testing::Test {
  protected:
    // The default pipelines are XCSSET then XcodeSpy, each recording its name and returning its
    // flag; tests that need other pipelines call makeRegistry again before starting anything.
    void SetUp() override {
        makeRegistry(fakes::cycleOf(
            [this](const FileURL& url) { return runFake("xcsset", url, xcssetClean); },
            [this](const FileURL& url) { return runFake("xcodespy", url, xcodeSpyClean); }));
    }

    // Replaces the clock, store and registry but keeps the queue, pause, workers, watcher,
    // notifier and accepted store, so a test can reconfigure those first. clockStep goes to
    // FakeClock; with 3.4219, a cycle's log line reads 3.42s.
    void makeRegistry(CyclePipelines pipelines, double clockStep = 0.5) {
        clock = std::make_shared<fakes::FakeClock>(clockStep);
        store = std::make_shared<URLStore>(defaults, platform::systemBookmarks());
        registry = ProjectRegistry::create(
            {queue, clock, std::make_shared<ThreadPerLoop>(workers.starter(), pause),
             std::move(pipelines), store, &platform::systemBookmarks(), nullptr,
             &platform::nullOutput(), accepted, &notifier, &watcher});
        registry->attachDashboard(&dashboard);
    }

    // The pause is stopped before joining so that loops held in it can leave, and then whatever
    // they posted is drained.
    void TearDown() override {
        pause->stop();
        workers.join();
        queue->drain();
    }

    // Runs on a loop's thread, so calls is guarded by callsMutex, and exchange(false) makes an
    // injected failure happen on one call only.
    bool runFake(const char* name, const FileURL&, const std::atomic<bool>& clean) {
        {
            std::lock_guard lock(callsMutex);
            calls.emplace_back(name);
        }
        if (duringScan) {
            duringScan();
        }
        if (throwNext.exchange(false)) {
            throw std::runtime_error("out of memory");
        }
        return clean.load();
    }

    // Takes and clears the recorded calls under one lock, so each check sees only the calls made
    // since the previous one.
    Strings takeCalls() {
        std::lock_guard lock(callsMutex);
        return std::exchange(calls, {});
    }

    // Lets the loop finish cycle `n` (counted from 1) and applies its main-queue tasks.
    void completeCycle(int n) {
        // Cycle 1 runs as soon as the loop starts; every later cycle waits in the pause until it
        // is released.
        if (n > 1) {
            pause->release();
        }
        // Returns once the loop has entered its nth pause, which it reaches only after finishing
        // cycle n.
        pause->waitForSleeps(n);
        queue->drain();
    }

    std::shared_ptr<fakes::FakeMainQueue> queue = std::make_shared<fakes::FakeMainQueue>();
    std::shared_ptr<fakes::FakeClock> clock;
    std::shared_ptr<fakes::GatedPause> pause = std::make_shared<fakes::GatedPause>();
    fakes::Workers workers;
    fakes::FakeDashboard dashboard;
    platform::MemoryDefaults defaults;
    std::shared_ptr<AcceptedFindings> accepted = std::make_shared<AcceptedFindings>(defaults);
    fakes::FakeNotifier notifier;
    fakes::FakeChangeWatcher watcher;
    std::shared_ptr<URLStore> store;
    std::shared_ptr<ProjectRegistry> registry;
    testing::LogCapture log;

    std::atomic<bool> xcssetClean{true};
    std::atomic<bool> xcodeSpyClean{true};
    std::atomic<bool> buildScriptsClean{true};
    std::atomic<bool> throwNext{false};
    std::function<void()> duringScan;
    std::mutex callsMutex;
    Strings calls;
    // Most tests start this monitor directly with startMonitoring, without adding it to the
    // registry's list.
    const std::shared_ptr<ProjectMonitor> monitor =
        std::make_shared<ProjectMonitor>(FileURL("/projects/MyApp", true));
};

// A clean first cycle clears scanning, sets lastScanDate, runs both pipelines in order and asks
// for a 15 second pause; the second cycle moves the date forward.
TEST_F(ScanLoopTest, CleanCyclesCountOnAndStampTheRecord) {
    registry->startMonitoring(monitor);
    EXPECT_FALSE(monitor->lastScanDate.has_value());
    completeCycle(1);
    EXPECT_FALSE(monitor->isInfected);
    EXPECT_FALSE(monitor->isScanning);
    ASSERT_TRUE(monitor->lastScanDate.has_value());
    const auto firstDate = *monitor->lastScanDate;
    EXPECT_EQ(takeCalls(), (Strings{"xcsset", "xcodespy"}));
    // Both changes were applied before the first rebuild ran: it served both.
    EXPECT_EQ(dashboard.rebuilds, 1);
    EXPECT_EQ(pause->lastSeconds(), 15.0);

    completeCycle(2);
    // FakeClock advances on each reading, so the second cycle's date is strictly later.
    EXPECT_GT(*monitor->lastScanDate, firstDate);
    const Strings messages = log.messages("BackgroundScan");
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "Scan cycle 2 started for MyApp"), 1);
}

// A rebuild makes every card afresh; one asked for and not yet run serves every change before
// it, so a main thread behind many projects' cycles never falls further behind.
TEST_F(ScanLoopTest, ChangesWaitingForOneRebuildShareIt) {
    // The hook holds the first scan open until proceed is incremented, so the test can inspect the
    // queue in the middle of a scan.
    Counter entered;
    Counter proceed;
    duringScan = [&] {
        entered.increment();
        proceed.waitFor(1);
    };
    registry->startMonitoring(monitor);
    entered.waitFor(1);
    EXPECT_EQ(queue->drain(), 0);       // the card says it is scanning only a moment later
    EXPECT_EQ(queue->runDelayed(), 2);  // the start of the cycle shown, then its rebuild
    // The delayed start and its rebuild gave exactly one rebuild.
    EXPECT_EQ(dashboard.rebuilds, 1);
    duringScan = nullptr;
    proceed.increment();
    completeCycle(1);
    // Finishing cycle 1 adds one rebuild for its result.
    EXPECT_EQ(dashboard.rebuilds, 2);

    // The second monitor's first cycle and the first monitor's second cycle both end before the
    // queue runs, so their changes pile up together.
    const auto second = std::make_shared<ProjectMonitor>(FileURL("/projects/Other", true));
    registry->startMonitoring(second);
    pause->release();
    pause->waitForSleeps(3);  // both loops ended a cycle: four changes wait on the queue
    // The five delayed tasks are the four changes plus the one rebuild they share, so rebuilds
    // rise by one, not four.
    EXPECT_EQ(queue->runDelayed(), 5);
    EXPECT_EQ(dashboard.rebuilds, 3);
}

// With three pipelines, a dirty XCSSET result skips XcodeSpy, but build-script analysis still
// runs, and a dirty result from any pipeline marks the project infected.
TEST_F(ScanLoopTest, BuildScriptAnalysisRunsEveryCycleWhateverTheClassicScansSay) {
    makeRegistry(fakes::cycleOf(
        [this](const FileURL& url) { return runFake("xcsset", url, xcssetClean); },
        [this](const FileURL& url) { return runFake("xcodespy", url, xcodeSpyClean); },
        [this](const FileURL& url) { return runFake("buildscripts", url, buildScriptsClean); }));
    struct Row {
        bool xcsset, xcodeSpy, scripts;
        Strings calls;
        bool infected;
    };
    // Each row is one cycle: the flags set before it, the calls it should make, and the verdict
    // after it.
    const Row rows[] = {
        {true, true, true, {"xcsset", "xcodespy", "buildscripts"}, false},
        {true, true, false, {"xcsset", "xcodespy", "buildscripts"}, true},
        {false, true, true, {"xcsset", "buildscripts"}, true},
        {true, false, true, {"xcsset", "xcodespy", "buildscripts"}, true},
    };
    registry->startMonitoring(monitor);
    int cycle = 0;
    for (const auto& row : rows) {
        xcssetClean = row.xcsset;
        xcodeSpyClean = row.xcodeSpy;
        buildScriptsClean = row.scripts;
        // The flags are set before the cycle is released, so that cycle reads them.
        completeCycle(++cycle);
        SCOPED_TRACE(cycle);
        EXPECT_EQ(takeCalls(), row.calls);
        EXPECT_EQ(monitor->isInfected, row.infected);
    }
}

// Each line of one cycle appears in order with its level; the elapsed time is the clock step
// printed to two places, so 3.4219 shows as 3.42s.
TEST_F(ScanLoopTest, OneCycleLogsItsLinesWithTheElapsedTime) {
    makeRegistry(
        fakes::cycleOf([](const FileURL&) { return true; }, [](const FileURL&) { return true; }),
        3.4219);
    registry->startMonitoring(monitor);
    completeCycle(1);
    EXPECT_EQ(log.leveled("BackgroundScan"),
              (Strings{"info Starting background scan loop for project: MyApp",
                       "info Scan cycle 1 started for MyApp",
                       "debug Scanning project at path: /projects/MyApp",
                       "info Scan cycle 1 completed: CLEAN (MyApp) in 3.42s",
                       "debug Next scan scheduled in 15s for MyApp"}));
}

// A record already marked infected stays infected while its next scan is held open, even though
// isScanning is true and it has no date yet; the clean result then clears both flags.
TEST_F(ScanLoopTest, WhileScanningTheRecordKeepsItsPreviousVerdict) {
    Counter entered;
    Counter proceed;
    monitor->isInfected = true;
    duringScan = [&] {
        entered.increment();
        proceed.waitFor(1);
    };
    registry->startMonitoring(monitor);
    entered.waitFor(1);
    // Runs the delayed start so that the record shows it is scanning.
    queue->runDelayed();
    EXPECT_TRUE(monitor->isScanning);
    EXPECT_TRUE(monitor->isInfected);
    EXPECT_FALSE(monitor->lastScanDate.has_value());
    duringScan = nullptr;
    proceed.increment();
    completeCycle(1);
    EXPECT_FALSE(monitor->isScanning);
    EXPECT_FALSE(monitor->isInfected);
}

// The start is posted with a delay; when the cycle's result is applied first, the late start must
// neither set isScanning again nor cause a second rebuild.
TEST_F(ScanLoopTest, ACycleEndedBeforeTheMomentPassesNeverShowsAsScanning) {
    registry->startMonitoring(monitor);
    completeCycle(1);
    EXPECT_EQ(dashboard.rebuilds, 1);   // its result, once
    EXPECT_EQ(queue->runDelayed(), 1);  // the start, late: it changes nothing
    EXPECT_FALSE(monitor->isScanning);
    EXPECT_EQ(dashboard.rebuilds, 1);
}

// With XCSSET dirty, only XCSSET runs. Infection then persists until a cycle where both pipelines
// are clean; XcodeSpy dirty alone in cycle 3 still counts.
TEST_F(ScanLoopTest, AnXCSSETThreatSkipsXcodeSpyAndAClearedThreatTurnsClean) {
    xcssetClean = false;
    registry->startMonitoring(monitor);
    completeCycle(1);
    EXPECT_TRUE(monitor->isInfected);
    EXPECT_EQ(takeCalls(), Strings{"xcsset"});
    const Strings messages = log.messages("BackgroundScan");
    // Counted by prefix because the elapsed time ends the line.
    EXPECT_EQ(countIf(messages, "Scan cycle 1 completed: THREAT DETECTED (MyApp) in "), 1u);

    completeCycle(2);
    EXPECT_TRUE(monitor->isInfected);

    xcssetClean = true;
    xcodeSpyClean = false;
    completeCycle(3);
    EXPECT_TRUE(monitor->isInfected);
    xcodeSpyClean = true;
    completeCycle(4);
    EXPECT_FALSE(monitor->isInfected);
}

// A cycle that throws keeps the previous verdict and date, logs an error naming the cycle and the
// exception text, and the next cycle runs normally.
TEST_F(ScanLoopTest, AFailedCycleKeepsTheVerdictAndTheLoopGoesOn) {
    xcssetClean = false;
    registry->startMonitoring(monitor);
    completeCycle(1);
    const auto date = monitor->lastScanDate;
    // throwNext makes the first scan of cycle 2 throw; xcssetClean is already true, so the clean
    // verdict in cycle 3 shows the loop carried on.
    throwNext = true;
    xcssetClean = true;
    completeCycle(2);
    EXPECT_TRUE(monitor->isInfected);
    EXPECT_FALSE(monitor->isScanning);
    EXPECT_EQ(monitor->lastScanDate, date);
    const auto records = log.records();
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const auto& record) {
        return record.level == platform::LogLevel::error &&
               record.message == "Scan cycle 2 failed for MyApp: out of memory";
    }));
    completeCycle(3);
    EXPECT_FALSE(monitor->isInfected);
}

// Starting one monitor twice is not deduplicated: there are two loops, two "cycle 1" lines and two
// pipeline calls per loop.
TEST_F(ScanLoopTest, StartingTwiceRunsTwoLoops) {
    registry->startMonitoring(monitor);
    registry->startMonitoring(monitor);
    pause->waitForSleeps(2);
    queue->drain();
    EXPECT_EQ(workers.started(), 2u);
    const Strings messages = log.messages("BackgroundScan");
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "Scan cycle 1 started for MyApp"), 2);
    EXPECT_EQ(takeCalls().size(), 4u);
}

// This starter keeps the loop's start pending until the test runs it, so the registry can be
// dropped first; the loop then logs an error and posts nothing.
TEST_F(ScanLoopTest, ControllerGoneBeforeTheLoopStarts) {
    fakes::Workers held;
    auto doomed = ProjectRegistry::create(
        {queue, clock, std::make_shared<ThreadPerLoop>(held.starter(false), pause),
         fakes::cycleOf([](const FileURL&) { return true; }, [](const FileURL&) { return true; }),
         store, &platform::systemBookmarks(), nullptr, nullptr, nullptr, nullptr});
    doomed->startMonitoring(monitor);
    auto pending = held.takePending();
    ASSERT_EQ(pending.size(), 1u);
    doomed.reset();
    pending[0]();
    EXPECT_EQ(log.leveled("BackgroundScan").back(),
              "error Self deallocated before scan loop started for MyApp");
    EXPECT_EQ(queue->drain(), 0);
}

// The system refuses another thread: the failure is logged and the project says it is not
// watched, never an uncaught exception and never "Protected".
TEST_F(ScanLoopTest, NoThreadForTheLoopIsHandled) {
    auto refused = ProjectRegistry::create(
        {queue, clock,
         std::make_shared<ThreadPerLoop>(
             [](std::function<void()>) {
                 // Thrown as a refused thread creation would be; startMonitoring must catch it and
                 // leave one diagnostic on the monitor.
                 throw std::system_error(
                     std::make_error_code(std::errc::resource_unavailable_try_again));
             },
             pause),
         fakes::cycleOf([](const FileURL&) { return true; }, [](const FileURL&) { return true; }),
         store, &platform::systemBookmarks(), nullptr, nullptr, nullptr, nullptr});
    EXPECT_NO_THROW(refused->startMonitoring(monitor));
    ASSERT_EQ(monitor->diagnostics.size(), 1u);
    EXPECT_NE(monitor->diagnostics[0].message.find("not watched"), std::string::npos);
    EXPECT_NE(
        log.leveled("BackgroundScan").back().find("error Could not start the scan loop for MyApp"),
        std::string::npos);
}

// With the real XCSSET and Xcode security scans, the verdict follows the folder's content: "chmod
// +x helper" in a script infects, "echo fine" clears it, and a removed folder scans clean.
TEST_F(ScanLoopTest, RealPipelinesFollowTheFolder) {
    makeRegistry(fakes::cycleOf(
        [](const FileURL& url) { return scan::scanXCSSETFinal(url, scan::nullSink()); },
        [](const FileURL& url) { return scan::scanXcodeSecurityFinal(url, scan::nullSink()); }));
    testing::TempTree tree;
    tree.write("MyApp/Scripts/setup.sh", "chmod +x helper");
    const auto watched = std::make_shared<ProjectMonitor>(FileURL(tree.path("MyApp"), true));
    registry->startMonitoring(watched);
    completeCycle(1);
    EXPECT_TRUE(watched->isInfected);

    tree.write("MyApp/Scripts/setup.sh", "echo fine");
    completeCycle(2);
    EXPECT_FALSE(watched->isInfected);

    tree.remove("MyApp");
    completeCycle(3);
    EXPECT_FALSE(watched->isInfected);
    // A fourth cycle after the removal still completes and logs CLEAN, so a missing folder does
    // not stop the loop.
    completeCycle(4);
    const Strings messages = log.messages("BackgroundScan");
    EXPECT_EQ(countIf(messages, "Scan cycle 4 completed: CLEAN (MyApp)"), 1u);
}

// A change reported for the project root ends the pause without a release, and the next cycle sees
// the edited script. Removing the project ends its watch.
TEST_F(ScanLoopTest, AChangeUnderTheProjectWakesItsLoop) {
    makeRegistry(app::analysisCycle(false));
    testing::TempTree tree;
    tree.write("MyApp/MyApp.xcodeproj/project.pbxproj", "// !$*UTF8*$!\n{}\n");
    tree.write("MyApp/Scripts/setup.sh", "echo fine");
    ASSERT_TRUE(registry->addFolder(FileURL(tree.path("MyApp"), true)));
    const auto watched = registry->projects().front();
    completeCycle(1);
    EXPECT_FALSE(watched->isInfected);
    // The folders it walked and the files it read.
    const auto& paths = watcher.watched.at(tree.path("MyApp")).first;
    for (const char* wanted : {"MyApp", "MyApp/Scripts", "MyApp/MyApp.xcodeproj/project.pbxproj",
                               "MyApp/Scripts/setup.sh"}) {
        EXPECT_NE(std::find(paths.begin(), paths.end(), tree.path(wanted)), paths.end()) << wanted;
    }

    tree.write("MyApp/Scripts/setup.sh", "chmod +x helper");
    watcher.change(tree.path("MyApp"));
    // No release: the change cut the pause short.
    pause->waitForSleeps(2);
    queue->drain();
    EXPECT_TRUE(watched->isInfected);
    // The findings reach the record with their incidents, formed on the loop's thread.
    ASSERT_FALSE(watched->findings.empty());
    EXPECT_EQ(watched->incidents.size(), scan::groupIncidents(watched->findings).size());
    EXPECT_FALSE(watched->incidents.empty());

    registry->removeProject(watched);
    EXPECT_FALSE(watcher.watched.contains(tree.path("MyApp")));
}

// A store of accepted findings written before fingerprints took a file's text by XXH3 accepts
// what it accepted then, and is rewritten with the findings' current fingerprints when met.
TEST_F(ScanLoopTest, AStoreOfVersionOneAcceptsWhatItDidAndIsRewritten) {
    testing::TempTree tree;
    std::filesystem::copy(QUILLON_SAMPLES_DIR "/ChmodDropper", tree.path("ChmodDropper"),
                          std::filesystem::copy_options::recursive);
    const FileURL folder(tree.path("ChmodDropper"), true);
    std::ifstream in(QUILLON_MONITOR_TESTDATA "/v1-accepted-store.json");
    std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 8 is the length of "@FOLDER@".
    stored.replace(stored.find("@FOLDER@"), 8, folder.absoluteString());
    defaults.setData(AcceptedFindings::kStorageKey, stored);
    // Recreated after the defaults are written so that it reads the version-one data; makeRegistry
    // then hands this object to the new registry.
    accepted = std::make_shared<AcceptedFindings>(defaults);
    // Legacy entries are present before any cycle, so the later empty check shows the cycle
    // rewrote them.
    ASSERT_FALSE(accepted->legacyFiles(folder).empty());
    makeRegistry(app::analysisCycle(false));
    ASSERT_TRUE(registry->addFolder(folder));
    const auto watched = registry->projects().front();
    completeCycle(1);
    // The sample's findings are accepted through the legacy entries, so they do not infect, and
    // each finding's current fingerprint is now in the accepted set.
    EXPECT_FALSE(watched->isInfected);
    for (const auto& finding : watched->findings) {
        EXPECT_TRUE(accepted->fingerprints(folder).contains(finding.fingerprint)) << finding.ruleId;
    }
    EXPECT_TRUE(accepted->legacyFiles(folder).empty());
    const auto rewritten = nlohmann::json::parse(*defaults.data(AcceptedFindings::kStorageKey));
    EXPECT_EQ(rewritten["version"], 2);
    // The next cycle needs no fingerprint of the old version, and still accepts.
    completeCycle(2);
    EXPECT_FALSE(watched->isInfected);
    registry->removeProject(watched);
}

// With the watcher refusing, the loop keeps its 15 second timed cycles and logs the refusal once,
// although a watch is tried again on later cycles.
TEST_F(ScanLoopTest, AWatchRefusedLeavesTheTimedCycleAndSaysSoOnce) {
    makeRegistry(app::analysisCycle(false));
    watcher.accept = false;
    testing::TempTree tree;
    tree.write("MyApp/MyApp.xcodeproj/project.pbxproj", "// !$*UTF8*$!\n{}\n");
    const auto watched = std::make_shared<ProjectMonitor>(FileURL(tree.path("MyApp"), true));
    registry->startMonitoring(watched);
    completeCycle(1);
    completeCycle(2);
    EXPECT_GE(watcher.watches, 2);
    const Strings messages = log.messages("BackgroundScan");
    EXPECT_EQ(countIf(messages,
                      "Change notification unavailable for MyApp (watch limit reached); "
                      "rescanning every 15s"),
              1u);
    EXPECT_EQ(countIf(messages, "Scan cycle 2 completed: CLEAN (MyApp)"), 1u);
}

// Each step acts on one LoopControl and then takes quiet once. A quiet take follows each non-quiet
// one with no act in between, so a take also consumes the pending watch or change.
TEST(LoopControlQuiet, TrustsAWatchOnlyAfterACycleHasLookedSinceItWasMade) {
    struct Step {
        std::string name;
        std::function<void(LoopControl&)> act;
        bool quiet;
    };
    const std::vector<Step> steps = {
        {"not watched", [](LoopControl&) {}, false},
        {"just watched: a change may have come before the watch",
         [](auto& c) { c.setWatched(true); }, false},
        {"watched, nothing changed since", [](LoopControl&) {}, true},
        {"a change noted", [](auto& c) { c.noteChange(); }, false},
        {"quiet again", [](LoopControl&) {}, true},
        {"the watch refused", [](auto& c) { c.setWatched(false); }, false},
        {"still refused", [](LoopControl&) {}, false},
    };
    LoopControl control;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act(control);
        EXPECT_EQ(control.takeQuiet(), step.quiet);
    }
}

}  // namespace
}  // namespace quillon::monitor

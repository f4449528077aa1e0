/*
 * Tests how a ProjectRegistry recognises, adds, stores and restores the project folders it
 * monitors. A table-driven test checks containsXcodeProject against temporary trees. The
 * RegistryTest fixture builds registries wired to fakes: a chooser that returns a preset folder, a
 * main queue that runs posted work only when drained, workers that count loop starts, and a
 * dashboard that counts rebuilds. Its in-memory defaults are shared by the URL store and the
 * timeline, so a second makeRegistry call sees what the first stored, which is how these tests
 * model a restart.
 */
#include "monitor/ProjectRegistry.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/LogCapture.h"
#include "support/MonitorFakes.h"
#include "support/TempTree.h"

namespace quillon::monitor {
namespace {

using platform::FileURL;

// Each case writes its files into a fresh tree and asks about the folder named by chosen within
// it. The expectations say a project or workspace counts at any depth, but not inside a hidden
// folder and not with an upper-case extension. A chosen .xcodeproj folder counts only when a
// workspace sits inside it.
TEST(ContainsXcodeProject, Cases) {
    const struct {
        const char* name;
        std::vector<std::string> files;
        const char* chosen;
        bool expected;
    } cases[] = {
        {"atAnyDepth", {"a/b/c/MyApp.xcodeproj/project.pbxproj"}, "", true},
        {"workspace", {"MyApp.xcworkspace/contents.xcworkspacedata"}, "", true},
        {"none", {"Sources/main.swift", "README.md"}, "", false},
        {"hiddenFolder", {".hidden/MyApp.xcodeproj/project.pbxproj"}, "", false},
        {"capitalExtension", {"MyApp.XCODEPROJ/project.pbxproj"}, "", false},
        {"workspaceInsideChosenPackage",
         {"MyApp.xcodeproj/project.xcworkspace/contents.xcworkspacedata"},
         "MyApp.xcodeproj",
         true},
        {"chosenPackageAlone", {"MyApp.xcodeproj/project.pbxproj"}, "MyApp.xcodeproj", false},
        {"missingFolder", {}, "missing", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new tree per case keeps one case's files out of the next case's search.
        testing::TempTree tree;
        for (const auto& file : c.files) {
            tree.write(file, "");
        }
        EXPECT_EQ(containsXcodeProject(FileURL(tree.path(c.chosen), true)), c.expected);
    }
}

class RegistryTest : public ::testing::Test {
  protected:
    // Both scan pipelines report clean, so loops started here never find a threat. The chooser,
    // output writer and timeline are the fixture's own, so tests can script the folder picked,
    // read what the registry prints, and feed the timeline directly.
    std::shared_ptr<ProjectRegistry> makeRegistry() {
        auto store = std::make_shared<URLStore>(defaults, platform::systemBookmarks());
        auto registry = ProjectRegistry::create(
            {queue, std::make_shared<fakes::FakeClock>(),
             std::make_shared<ThreadPerLoop>(workers.starter(false),
                                             std::make_shared<fakes::GatedPause>()),
             fakes::cycleOf([](const FileURL&) { return true; },
                            [](const FileURL&) { return true; }),
             store, &platform::systemBookmarks(), &chooser, &output, nullptr, nullptr, nullptr,
             timeline});
        // The fake dashboard's rebuilds and loading records, checked below, reach it through this
        // attachment.
        registry->attachDashboard(&dashboard);
        return registry;
    }
    // Writes Name/Name.xcodeproj/project.pbxproj so the folder passes containsXcodeProject, and
    // returns that folder's URL marked as a directory; calling it twice with one name rewrites the
    // same empty file.
    FileURL project(const std::string& name) {
        tree.write(name + "/" + name + ".xcodeproj/project.pbxproj", "");
        return FileURL(tree.path(name), true);
    }
    // Lists project URLs in the registry's own order, so comparing against a vector checks the
    // newest-first ordering.
    std::vector<FileURL> urls(const ProjectRegistry& registry) {
        std::vector<FileURL> out;
        for (const auto& monitor : registry.projects()) {
            out.push_back(monitor->url);
        }
        return out;
    }

    testing::TempTree tree;
    testing::LogCapture log;
    platform::MemoryDefaults defaults;
    std::shared_ptr<ProjectTimeline> timeline = std::make_shared<ProjectTimeline>(defaults);
    platform::MemoryLineWriter output;
    std::shared_ptr<fakes::FakeMainQueue> queue = std::make_shared<fakes::FakeMainQueue>();
    fakes::Workers workers;
    fakes::FakeDashboard dashboard;
    fakes::FakeChooser chooser;
};

// A cancelled chooser still records its title. A folder without an Xcode project is refused with
// no project, no rebuild and nothing persisted. A real project is added once, with one rebuild,
// one loop start and one defaults write, and its record starts neither scanning nor dated.
// Choosing the same folder again leaves every count unchanged.
TEST_F(RegistryTest, AddingAsksForAFolderAndRefusesWhatItShould) {
    auto registry = makeRegistry();
    chooser.next = std::nullopt;  // cancelled
    registry->addProject();
    EXPECT_EQ(chooser.titles, std::vector<std::string>{
                                  "Select Xcode Project Folder | Choose a folder containing an "
                                  "Xcode project or workspace."});
    tree.write("NotAProject/README.md", "");
    chooser.next = FileURL(tree.path("NotAProject"), true);
    registry->addProject();
    EXPECT_TRUE(registry->projects().empty());
    EXPECT_EQ(dashboard.rebuilds, 0);
    // No data under the URL store's key shows the refused folder was never written.
    EXPECT_FALSE(defaults.data(URLStore::kStorageKey).has_value());

    const FileURL app = project("App");
    chooser.next = app;
    registry->addProject();
    EXPECT_EQ(urls(*registry), std::vector<FileURL>{app});
    EXPECT_FALSE(registry->projects()[0]->isScanning);
    EXPECT_FALSE(registry->projects()[0]->lastScanDate.has_value());
    EXPECT_EQ(dashboard.rebuilds, 1);
    EXPECT_EQ(workers.started(), 1u);
    EXPECT_EQ(defaults.writeCount(), 1);

    registry->addProject();  // the same folder again
    EXPECT_EQ(registry->projects().size(), 1u);
    EXPECT_EQ(dashboard.rebuilds, 1);
    EXPECT_EQ(workers.started(), 1u);
    EXPECT_EQ(defaults.writeCount(), 1);
}

// The registry shows b before a both when added and after restoring, while the printed line lists
// the stored URLs in the order they were added, a then b.
TEST_F(RegistryTest, NewestFirstBeforeAndAfterARestart) {
    const FileURL a = project("A"), b = project("B");
    {
        auto registry = makeRegistry();
        chooser.next = a;
        registry->addProject();
        chooser.next = b;
        registry->addProject();
        EXPECT_EQ(urls(*registry), (std::vector<FileURL>{b, a}));
    }
    auto restarted = makeRegistry();
    const std::size_t before = workers.started();
    restarted->restoreProjects();
    EXPECT_EQ(urls(*restarted), (std::vector<FileURL>{b, a}));
    EXPECT_EQ(output.lines(),
              std::vector<std::string>{"[" + a.absoluteString() + ", " + b.absoluteString() + "]"});
    // Restoring reports exactly one loading state to the dashboard, and it is false.
    EXPECT_EQ(dashboard.loading, std::vector<bool>{false});
    EXPECT_EQ(workers.started(), before);  // loops start on a later turn of the main queue
    queue->drain();
    // Draining the queue starts one loop per restored project, two here.
    EXPECT_EQ(workers.started(), before + 2);
}

// After a restart a project shows what its last cycle found until its first cycle ends: a
// threat left open (not accepted) is red at once.
TEST_F(RegistryTest, RestoredProjectsShowTheirLastKnownState) {
    // The first registry only stores the three folders and is gone before the timeline sees any
    // incident, so after restoring, isInfected can come only from the timeline shared through the
    // fixture.
    const FileURL open = project("Open"), accepted = project("Accepted"), calm = project("Calm");
    {
        auto registry = makeRegistry();
        for (const FileURL& url : {open, accepted, calm}) {
            chooser.next = url;
            registry->addProject();
        }
    }
    const auto now = std::chrono::system_clock::now();
    // The last field is the accepted flag: Open's incident stays open, Accepted's is accepted, and
    // Calm gets no incident at all.
    timeline->observe(open, {{"x.sh", "Decoded data executed", "x.sh", false}}, now);
    timeline->observe(accepted, {{"y.sh", "Decoded data executed", "y.sh", true}}, now);
    auto restarted = makeRegistry();
    restarted->restoreProjects();
    std::map<std::string, bool> infected;
    for (const auto& monitor : restarted->projects()) {
        infected[monitor->url.lastPathComponent()] = monitor->isInfected;
    }
    EXPECT_EQ(infected,
              (std::map<std::string, bool>{{"Open", true}, {"Accepted", false}, {"Calm", false}}));
    EXPECT_EQ(restarted->storedProjectCount(), 3u);
    queue->drain();
}

// With nothing stored, restoring prints an empty list and starts no loop, but still rebuilds the
// dashboard once.
TEST_F(RegistryTest, NothingStoredRestoresNothing) {
    auto registry = makeRegistry();
    registry->restoreProjects();
    queue->drain();
    EXPECT_TRUE(registry->projects().empty());
    EXPECT_EQ(output.lines(), std::vector<std::string>{"[]"});
    EXPECT_EQ(workers.started(), 0u);
    EXPECT_EQ(dashboard.rebuilds, 1);
}

// A stored list that holds one folder a thousand times (an old bug, a hand edit) gives one
// project and one loop for it; removing it removes every copy, and the stored form is the same.
TEST_F(RegistryTest, DuplicateStoredEntriesAreOneProject) {
    // The list is written through a URLStore, and then 999 copies of its first entry are appended
    // to the JSON, giving 1001 stored entries for two folders.
    const FileURL a = project("A");
    const FileURL b = project("B");
    {
        URLStore store(defaults, platform::systemBookmarks());
        store.add(a);
        store.add(b);
    }
    auto stored = nlohmann::json::parse(*defaults.data("stored_urls_v1"));
    const auto first = stored[0];
    for (int i = 0; i < 999; ++i) {
        stored.push_back(first);
    }
    defaults.setData("stored_urls_v1", stored.dump());
    auto registry = makeRegistry();
    registry->restoreProjects();
    queue->drain();
    // Two projects and two loops come out of the 1001 entries.
    ASSERT_EQ(registry->projects().size(), 2u);
    EXPECT_EQ(workers.started(), 2u);
    // Project order is not assumed here; the monitor for a is picked by its URL.
    const auto monitorA =
        registry->projects()[0]->url == a ? registry->projects()[0] : registry->projects()[1];
    registry->removeProject(monitorA);
    // A fresh store reading the same defaults shows what removeProject persisted: b alone, once.
    URLStore reloaded(defaults, platform::systemBookmarks());
    reloaded.load();
    EXPECT_EQ(reloaded.urls(), std::vector<FileURL>{b});
}

// Restoring a second time without clearing adds another monitor for the same stored folder, so
// restore is not idempotent.
TEST_F(RegistryTest, RestoringAgainAddsMonitorsAgain) {
    const FileURL a = project("A");
    makeRegistry();
    // The folder is stored directly through a temporary URLStore on the shared defaults, not
    // through addProject.
    URLStore(defaults, platform::systemBookmarks()).add(a);
    auto registry = makeRegistry();
    registry->restoreProjects();
    queue->drain();
    registry->restoreProjects();
    queue->drain();
    EXPECT_EQ(registry->projects().size(), 2u);
    EXPECT_EQ(workers.started(), 3u);  // one, then one more for each of the two monitors
}

}  // namespace
}  // namespace quillon::monitor

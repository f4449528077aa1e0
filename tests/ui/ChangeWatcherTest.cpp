// The desktop's change notification: a write, an entry added or a file replaced under a watched
// project calls its `changed` once per burst; the watch limit refuses a project rather than
// watching part of it; a project no longer watched is never called.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <filesystem>
#include <fstream>

#include "support/TempTree.h"
#include "ui/QtChangeWatcher.h"

namespace quillon::ui {
namespace {

// Runs the event loop until `calls` reaches `wanted` or two seconds have passed.
bool waitForCalls(const int& calls, int wanted) {
    QElapsedTimer timer;
    timer.start();
    // Each pass delivers pending events for up to 20 ms on this thread, which is how the watcher's
    // calls arrive. The loop leaves as soon as the count is reached.
    while (calls < wanted && timer.elapsed() < 2000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return calls >= wanted;
}

void settleFor(int milliseconds) {
    // Runs the event loop for the whole time whatever happens, so a late or extra call can still
    // arrive before a count is checked.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

TEST(ChangeWatcher, ChangesUnderAWatchedProjectAreReported) {
    struct Row {
        std::string name;
        std::function<void(const testing::TempTree&)> change;
    };
    // One row for each kind of change. Each row gets its own tree and watcher, so calls from one
    // row cannot reach the next.
    const std::vector<Row> rows = {
        {"a watched file written in place",
         [](auto& tree) {
             std::ofstream(tree.path("App.xcodeproj/project.pbxproj"), std::ios::app) << "// x\n";
         }},
        {"an entry added to a watched folder",
         [](auto& tree) { tree.write("scripts/new.sh", "#!/bin/sh\nexit 0\n"); }},
        {"a watched file replaced by a rename, as editors save",
         [](auto& tree) {
             tree.write("scripts/build.sh.tmp", "#!/bin/sh\nexit 0\n");
             std::filesystem::rename(tree.path("scripts/build.sh.tmp"),
                                     tree.path("scripts/build.sh"));
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testing::TempTree tree;
        tree.write("App.xcodeproj/project.pbxproj", "// !$*UTF8*$!\n{}\n");
        tree.write("scripts/build.sh", "#!/bin/sh\nexit 0\n");
        QtChangeWatcher watcher(QtChangeWatcher::kDefaultMaxPaths, 50);
        int calls = 0;
        // The watched paths mix the root, a folder, files and Missing.swift, which does not exist;
        // watching still succeeds.
        ASSERT_TRUE(watcher.watch(
            tree.url(),
            {tree.root().string(), tree.path("scripts"), tree.path("App.xcodeproj/project.pbxproj"),
             tree.path("scripts/build.sh"), tree.path("Missing.swift")},
            [&] { ++calls; }));
        row.change(tree);
        EXPECT_TRUE(waitForCalls(calls, 1));
        // After the first call, 200 ms more must bring no second call for the same change.
        settleFor(200);
        EXPECT_EQ(calls, 1) << "a burst is one call";
    }
}

TEST(ChangeWatcher, ReplacedFilesAreWatchedAgainWhenTheProjectIsWatchedAgain) {
    testing::TempTree tree;
    tree.write("scripts/build.sh", "#!/bin/sh\nexit 0\n");
    QtChangeWatcher watcher(QtChangeWatcher::kDefaultMaxPaths, 20);
    int calls = 0;
    const std::vector<std::string> paths = {tree.path("scripts/build.sh")};
    ASSERT_TRUE(watcher.watch(tree.url(), paths, [&] { ++calls; }));
    // The file is removed and written anew, so the watch held on the old file may be gone; the
    // second watch below restores it.
    tree.remove("scripts/build.sh");
    tree.write("scripts/build.sh", "#!/bin/sh\nexit 1\n");
    ASSERT_TRUE(waitForCalls(calls, 1));
    // What the cycle that judged the change does: watch its paths again.
    ASSERT_TRUE(watcher.watch(tree.url(), paths, [&] { ++calls; }));
    // A write after watching again must give the second call.
    std::ofstream(tree.path("scripts/build.sh"), std::ios::app) << "exit 2\n";
    EXPECT_TRUE(waitForCalls(calls, 2));
}

TEST(ChangeWatcher, TheWatchLimitRefusesAProjectWhole) {
    testing::TempTree first;
    testing::TempTree second;
    // A limit of 3 paths. The first project costs 1; the second asks for 3 new ones, making 4, so
    // it is refused and none of its paths are kept, leaving 1.
    QtChangeWatcher watcher(3, 20);
    int calls = 0;
    ASSERT_TRUE(watcher.watch(first.url(), {first.root().string()}, [&] { ++calls; }));
    second.write("a.sh", "");
    second.write("b.sh", "");
    second.write("c.sh", "");
    EXPECT_FALSE(watcher.watch(second.url(),
                               {second.root().string(), second.path("a.sh"), second.path("b.sh")},
                               [&] { ++calls; }));
    EXPECT_EQ(watcher.watchedPaths(), 1u);
    // Paths shared with a watched project cost nothing more.
    EXPECT_TRUE(watcher.watch(second.url(), {first.root().string(), second.root().string()},
                              [&] { ++calls; }));
    // The first root is already watched, so only the second root is added: 2 paths.
    EXPECT_EQ(watcher.watchedPaths(), 2u);
}

TEST(ChangeWatcher, AnUnwatchedProjectIsNeverCalled) {
    testing::TempTree tree;
    QtChangeWatcher watcher(QtChangeWatcher::kDefaultMaxPaths, 20);
    int calls = 0;
    ASSERT_TRUE(watcher.watch(tree.url(), {tree.root().string()}, [&] { ++calls; }));
    // After unwatching, no path is held; the 300 ms settle gives any stray call time to show up.
    watcher.unwatch(tree.url());
    EXPECT_EQ(watcher.watchedPaths(), 0u);
    tree.write("late.sh", "");
    settleFor(300);
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace quillon::ui

// A stamp must change with every change a cycle could miss, and stay put otherwise; stamping
// many paths at once must agree with stamping each; the input log must see every file a read
// or a walk looked at.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/DirectoryWalker.h"
#include "platform/FileStamp.h"
#include "platform/Log.h"
#include "platform/TextFile.h"
#include "support/TempTree.h"

namespace quillon::platform {
namespace {

// Each row builds a fresh tree, stamps one path, applies its change and stamps again; `changes` is
// whether the two stamps must differ.
TEST(FileStamp, ChangesWithEveryChangeToThePathAndOnlyThen) {
    struct Row {
        std::string name;
        std::string path;  // stamped, relative to the tree
        std::function<void(const testing::TempTree&)> change;
        bool changes;
    };
    const std::vector<Row> rows = {
        {"nothing done", "a.sh", [](auto&) {}, false},
        {"read", "a.sh", [](auto& tree) { (void)readTextFile(tree.path("a.sh")); }, false},
        {"written in place, same size", "a.sh",
         [](auto& tree) { std::ofstream(tree.path("a.sh")) << "exit 1\n"; }, true},
        {"times set back to what they were", "a.sh",
         [](auto& tree) {
             // Keeps the old times so they can be put back after the rewrite.
             struct stat info {};
             ::stat(tree.path("a.sh").c_str(), &info);
             std::ofstream(tree.path("a.sh")) << "exit 1\n";
             // Access time then modification time, as utimensat takes them; size and both times
             // now match the old stamp, so the stamp must differ by something else.
             const struct timespec times[2] = {info.st_atim, info.st_mtim};
             ::utimensat(AT_FDCWD, tree.path("a.sh").c_str(), times, 0);
         },
         true},
        {"made executable", "a.sh", [](auto& tree) { ::chmod(tree.path("a.sh").c_str(), 0755); },
         true},
        {"replaced by a rename", "a.sh",
         [](auto& tree) {
             // Same content as a.sh, so only the replacement of the file itself can change the
             // stamp.
             tree.write("b.sh", "exit 0\n");
             std::filesystem::rename(tree.path("b.sh"), tree.path("a.sh"));
         },
         true},
        {"replaced by a link", "a.sh",
         [](auto& tree) {
             tree.remove("a.sh");
             // The link points at a file with a.sh's old content.
             tree.symlink("c.sh", "a.sh");
         },
         true},
        {"deleted", "a.sh", [](auto& tree) { tree.remove("a.sh"); }, true},
        {"a missing path created", "none.sh", [](auto& tree) { tree.write("none.sh", ""); }, true},
        {"a link's target written", "link.sh",
         [](auto& tree) { std::ofstream(tree.path("c.sh"), std::ios::app) << "exit 2\n"; }, true},
        {"an entry added to a folder", "dir", [](auto& tree) { tree.write("dir/new.sh", ""); },
         true},
        {"a file in a folder written", "dir",
         [](auto& tree) { std::ofstream(tree.path("dir/x.sh"), std::ios::app) << "y\n"; }, false},
    };
    // A fresh tree for every row keeps one row's change out of the next.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testing::TempTree tree;
        tree.write("a.sh", "exit 0\n");
        tree.write("c.sh", "exit 0\n");
        tree.symlink("c.sh", "link.sh");
        tree.write("dir/x.sh", "x\n");
        const FileStamp before = stampPath(tree.path(row.path));
        row.change(tree);
        // Only == is used, so the difference is its negation.
        EXPECT_EQ(!(stampPath(tree.path(row.path)) == before), row.changes);
    }
}

TEST(FileStamp, ManyAtOnceAgreeWithOneByOne) {
    testing::TempTree tree;
    tree.write("A/a.sh", "a");
    tree.write("A/B/b.sh", "b");
    tree.write("A/z.sh", "z");
    tree.symlink("a.sh", "A/link.sh");
    tree.symlink("missing", "A/dangling.sh");
    // Mixes files, a folder, a working link, a dangling link, a missing name, a missing parent,
    // the tree root, "/", a relative path and a file path with a trailing slash.
    const std::vector<std::string> paths = {
        tree.path("A/a.sh"),    tree.path("A/B/b.sh"),
        tree.path("A/z.sh"),    tree.path("A/B"),
        tree.path("A/link.sh"), tree.path("A/dangling.sh"),
        tree.path("A/none"),    tree.path("Gone/x.sh"),
        tree.root().string(),   "/",
        "relative/path",        tree.path("A/a.sh/"),
    };
    // The views point into `paths`, which outlives both calls.
    const std::vector<std::string_view> views(paths.begin(), paths.end());
    const std::vector<FileStamp> many = stampPaths(views);
    // One stamp per path, in the order given.
    ASSERT_EQ(many.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        EXPECT_EQ(many[i], stampPath(paths[i]));
    }
    EXPECT_TRUE(many[0].entry.exists);
    EXPECT_FALSE(many[6].entry.exists);
    // The dangling link itself exists, while what it points at does not, so entry and target are
    // stamped apart.
    EXPECT_TRUE(many[5].entry.exists);
    EXPECT_FALSE(many[5].target.exists);
}

TEST(FileStamp, OnlyStampsOlderThanTheReadsAreSettled) {
    FileStamp stamp;
    stamp.entry.modified = 10'000'000'000;
    stamp.entry.changed = 10'000'000'000;
    stamp.target = stamp.entry;
    // Settled from exactly kSettleNanos after the later times, and not one unit earlier.
    EXPECT_TRUE(isSettled(stamp, 10'000'000'000 + kSettleNanos));
    EXPECT_FALSE(isSettled(stamp, 10'000'000'000 + kSettleNanos - 1));
    stamp.target.changed = 20'000'000'000;  // a link whose target changed later
    // The target's later change time decides, though the entry's times are old.
    EXPECT_FALSE(isSettled(stamp, 10'000'000'000 + kSettleNanos));
}

TEST(InputLog, SeesWhatReadsProbesAndWalksLookedAt) {
    testing::TempTree tree;
    tree.write("p/a.sh", "exit 0\n");
    tree.write("p/q/b.sh", "exit 0\n");
    // No log is alive before the test makes one.
    EXPECT_FALSE(InputLog::active());
    InputLog outer;
    {
        InputLog inner;
        (void)readTextFile(tree.path("p/a.sh"));
        (void)readTextFile(tree.path("p/missing.sh"));
        (void)notRegularReason(tree.path("p/probe"));
        DirectoryWalker::walk(tree.path("p"), {},
                              [](const auto&) { return DirectoryWalker::Next::proceed; });
        // The walk adds the folders it listed, p and p/q, but not p/q/b.sh. The missing file and
        // the probe are logged although neither exists.
        EXPECT_EQ(inner.paths(), (std::unordered_set<std::string>{
                                     tree.path("p/a.sh"), tree.path("p/missing.sh"),
                                     tree.path("p/probe"), tree.path("p"), tree.path("p/q")}));
    }
    EXPECT_EQ(outer.paths().size(), 5u);  // every live log takes the paths
}

// setLogSink sets a shared sink, so the test resets it to null at the end.
TEST(LogCapture, KeepsWhatTheSinkTakesAndReplaysItInOrder) {
    auto sink = std::make_shared<MemoryLogSink>();
    setLogSink(sink);
    const Logger logger("com.quillon", "Test");
    std::vector<LogRecord> kept;
    {
        LogCapture outer;
        {
            LogCapture inner;
            logger.info("first %s", "one");
            logger.error("second %ld", 2);
            kept = inner.take();
        }
        // The inner take did not hide the two records from the enclosing capture.
        EXPECT_EQ(outer.records().size(), 2u);
        // Cleared so the final check sees only the replayed messages, in their order.
        sink->clear();
        replayLog(kept);
        EXPECT_EQ(outer.records().size(), 4u);  // a replay is made again for enclosing captures
    }
    EXPECT_EQ(sink->messages(), (std::vector<std::string>{"first one", "second 2"}));
    setLogSink(nullptr);
}

}  // namespace
}  // namespace quillon::platform

// --exclude's globs, read as .gitignore reads a pattern; and the report file written whole or
// not at all.
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>

#include "platform/AtomicFile.h"
#include "platform/PathGlob.h"
#include "platform/TextFile.h"
#include "support/TempTree.h"

namespace quillon::platform {
namespace {

// Each row pairs a path under the scanned folder with one glob and whether that glob excludes it.
// A glob without a slash matches a whole name at any depth, while one with a slash is anchored at
// the folder. An empty glob or a lone "./" excludes nothing.
TEST(PathGlob, Cases) {
    const struct {
        const char* name;
        const char* path;
        const char* glob;
        bool excluded;
    } cases[] = {
        {"a name at the top", "Pods", "Pods", true},
        {"a name at any depth", "App/Pods/x.sh", "Pods", true},
        {"a name is a whole name", "App/MorePods/x.sh", "Pods", false},
        {"a star within a name", "App/Gen/a.generated.swift", "*.generated.swift", true},
        {"a star never crosses a slash", "Vendor/tools/fetch.sh", "Vendor*fetch.sh", false},
        {"a path from the folder", "Vendor/tools/fetch.sh", "Vendor/tools", true},
        {"a path is anchored at the folder", "App/Vendor/tools/x.sh", "Vendor/tools", false},
        {"a star in a path", "Vendor/tools/fetch.sh", "Vendor/*/fetch.sh", true},
        {"a trailing slash", "Vendor/tools/fetch.sh", "Vendor/", true},
        {"a trailing /**", "Vendor/tools/fetch.sh", "Vendor/**", true},
        {"a leading ./", "Vendor/tools/fetch.sh", "./Vendor", true},
        {"a question mark", "a1/x.sh", "a?", true},
        {"a class", "b/x.sh", "[ab]", true},
        {"an empty glob excludes nothing", "x.sh", "", false},
        {"a lone ./ excludes nothing", "x.sh", "./", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(excludedByGlob(c.path, c.glob), c.excluded);
    }
}

// AtomicFile leaves the target untouched until commit, leaves nothing behind when destroyed
// uncommitted, and refuses to open a path that is a folder.
TEST(AtomicFile, ReplacesTheFileOnlyOnCommit) {
    testing::TempTree tree;
    const std::string path = tree.path("report.txt");
    tree.write("report.txt", "old\n");
    {
        AtomicFile file(path);
        std::string failure;
        ASSERT_TRUE(file.open(failure)) << failure;
        ASSERT_EQ(::write(file.fd(), "half", 4), 4);
        // Abandoned: the old report stays and nothing is left beside it.
    }
    EXPECT_EQ(readTextFile(path).value_or(""), "old\n");
    // Only report.txt may remain in the tree root, which shows the abandoned write left no side
    // file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tree.root()),
                            std::filesystem::directory_iterator()),
              1);
    AtomicFile file(path);
    std::string failure;
    ASSERT_TRUE(file.open(failure)) << failure;
    ASSERT_EQ(::write(file.fd(), "new\n", 4), 4);
    ASSERT_TRUE(file.commit(failure)) << failure;
    EXPECT_EQ(readTextFile(path).value_or(""), "new\n");
    // The committed file must at least be readable by its owner.
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::owner_read,
              std::filesystem::perms::owner_read);

    tree.mkdir("folder");
    // A directory at the target path makes open fail and fill in failure.
    AtomicFile refused(tree.path("folder"));
    EXPECT_FALSE(refused.open(failure));
    EXPECT_FALSE(failure.empty());
}

}  // namespace
}  // namespace quillon::platform

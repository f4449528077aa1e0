/*
 * Tests FileDiscovery::discoverFiles, which walks a folder and returns the files, and some
 * directories such as asset catalogues, that a DiscoveryConfiguration or an explicit extension
 * list names. Each test builds a temporary tree, runs discovery with the scan analyses' own
 * configurations or an explicit list and package flag, and compares paths relative to the root in
 * the order discovery returns them. The expectations fix the contract: extensions matched
 * regardless of case, depth-first order with siblings sorted by raw bytes, links listed but not
 * followed, links to outside files left out and logged, unreadable folders skipped, and paths
 * longer than PATH_MAX walked.
 */
#include "core/FileDiscovery.h"
#include "platform/TextFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "scan/Analyses.h"
#include "support/TempTree.h"

namespace quillon::core {
namespace {

using platform::FileURL;
// The analyses' own configurations: what the tests hold is what the scans walk.
using scan::xcodeSpyDiscoveryConfiguration;
using scan::xcssetDiscoveryConfiguration;

// Paths relative to the tree root, with "/" appended for directory URLs.
std::vector<std::string> relative(const testing::TempTree& tree, const std::vector<FileURL>& urls) {
    // Each URL must lie under the root: its path loses the root and one slash, so a path shorter
    // than that prefix would make substr throw.
    std::vector<std::string> out;
    const std::string prefix = tree.root().string() + "/";
    for (const auto& url : urls) {
        std::string path = url.path().substr(prefix.size());
        // The trailing slash lets an expectation tell a directory entry, such as an asset
        // catalogue, from a file of the same name.
        if (url.isDirectory()) {
            path += "/";
        }
        out.push_back(path);
    }
    return out;
}

std::vector<std::string> discover(const testing::TempTree& tree,
                                  const DiscoveryConfiguration& configuration) {
    // Returns the relative paths in discovery's own order, so every expectation built on this
    // helper also checks ordering.
    return relative(tree, FileDiscovery().discoverFiles(tree.url(), configuration));
}

TEST(FileDiscovery, ConfigurationsPickTheirExtensions) {
    testing::TempTree tree;
    tree.write("MyApp.xcodeproj/project.pbxproj", "");
    tree.write("Config/Base.xcconfig", "");
    tree.write("Sources/main.m", "");
    tree.write("README.md", "");
    // The xcsset configuration takes the .m source while the other does not, and neither takes
    // README.md; "Config/…" comes before "MyApp…" because results are byte-ordered.
    EXPECT_EQ(discover(tree, xcssetDiscoveryConfiguration()),
              (std::vector<std::string>{"Config/Base.xcconfig", "MyApp.xcodeproj/project.pbxproj",
                                        "Sources/main.m"}));
    EXPECT_EQ(
        discover(tree, xcodeSpyDiscoveryConfiguration()),
        (std::vector<std::string>{"Config/Base.xcconfig", "MyApp.xcodeproj/project.pbxproj"}));
}

TEST(FileDiscovery, WhatIsAndIsNotACandidate) {
    testing::TempTree tree;
    tree.write("App/Assets.xcassets/Contents.json", "{}");
    tree.write("App/Assets.xcassets/AppIcon.appiconset/Contents.json", "{}");
    tree.write("BUILD.SH", "");
    tree.write("App.xcodeproj/Project.PBXPROJ", "");
    tree.write("Makefile", "");
    tree.write(".git/hooks/post-checkout.sh", "");
    tree.write("Info.plist", "");
    tree.write("a.swift", "");
    tree.write("b.mm", "");
    tree.write("name.", "");
    tree.write(".sh", "");
    // The .xcassets folder appears once, as a directory, and neither its Contents.json nor its
    // nested catalogue is listed; BUILD.SH and Project.PBXPROJ match regardless of case; files
    // inside .git are walked; Makefile, "name." and ".sh" have no usable extension and are left
    // out. ".git/…" sorts first because '.' comes before every letter.
    EXPECT_EQ(discover(tree, xcssetDiscoveryConfiguration()),
              (std::vector<std::string>{".git/hooks/post-checkout.sh", "App/Assets.xcassets/",
                                        "App.xcodeproj/Project.PBXPROJ", "BUILD.SH", "Info.plist",
                                        "a.swift", "b.mm"}));
}

// Extensions longer than a word, and non-ASCII ones, are compared as texts.
TEST(FileDiscovery, LongAndNonAsciiExtensions) {
    testing::TempTree tree;
    tree.write("a.XCWorkspaceData", "");
    tree.write("b.xcworkspacedat", "");
    tree.write("c.\u00C9t\u00E9", "");
    tree.write("d.sh", "");
    // The explicit list matches "XCWorkspaceData" against "xcworkspacedata" but not the
    // one-letter-shorter "xcworkspacedat", and matches the upper-case É of the file against the
    // lower-case é in the list; the final true is the package flag.
    EXPECT_EQ(relative(tree, FileDiscovery().discoverFiles(
                                 tree.url(), {"xcworkspacedata", "\u00E9t\u00E9", "sh"}, true)),
              (std::vector<std::string>{"a.XCWorkspaceData", "c.\u00C9t\u00E9", "d.sh"}));
}

TEST(FileDiscovery, DepthFirstWithSiblingsInByteOrder) {
    testing::TempTree tree;
    for (const char* name : {"b/z.sh", "b/a.sh", "a.sh", "B.sh", "a/c.sh", "a/b/d.sh", "a.b.sh"}) {
        tree.write(name, "");
    }
    // A directory's contents appear where its name sorts among its siblings: B.sh first because
    // 'B' is below 'a', then the folder a with a/b/d.sh before a/c.sh, then a.b.sh, since "a" is a
    // prefix of "a.b.sh" and so sorts before it, and a.b.sh before a.sh because 'b' is below 's'.
    EXPECT_EQ(discover(tree, xcssetDiscoveryConfiguration()),
              (std::vector<std::string>{"B.sh", "a/b/d.sh", "a/c.sh", "a.b.sh", "a.sh", "b/a.sh",
                                        "b/z.sh"}));
}

// Long shared prefixes, prefixes of each other, and bytes above 0x7F (after every ASCII byte).
TEST(FileDiscovery, ByteOrderBeyondTheFirstBytes) {
    testing::TempTree tree;
    const std::vector<std::string> names = {
        "BuildPhase.sh",         "BuildPhases.sh",  "BuildPhase~.sh",
        "BuildPhase\xC3\xA9.sh", "BuildPhas.sh",    "Build.sh",
        "BuildPhase-1.sh",       "\xE2\x80\xA6.sh", "Z.sh"};
    for (const auto& name : names) {
        tree.write(name, "");
    }
    std::vector<std::string> expected = names;
    // The expected order is computed instead of written out, comparing bytes as unsigned char;
    // plain char may be signed, which would put the UTF-8 names before the ASCII ones instead of
    // after them.
    std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(
            a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
                return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
            });
    });
    EXPECT_EQ(discover(tree, xcssetDiscoveryConfiguration()), expected);
}

TEST(FileDiscovery, PackageFlagChangesNothingWithoutPackages) {
    testing::TempTree tree;
    tree.write("App.xcodeproj/project.pbxproj", "");
    // With the flag false and no package folder in the tree, the project file inside App.xcodeproj
    // is found just as with the flag set.
    EXPECT_EQ(relative(tree, FileDiscovery().discoverFiles(tree.url(), {"pbxproj"}, false)),
              (std::vector<std::string>{"App.xcodeproj/project.pbxproj"}));
}

TEST(FileDiscovery, EmptyAndMissingRoots) {
    testing::TempTree tree;
    EXPECT_TRUE(discover(tree, xcssetDiscoveryConfiguration()).empty());
    // A folder that doesn't exist, marked as a directory by the second argument, yields an empty
    // list rather than an error.
    EXPECT_TRUE(
        FileDiscovery()
            .discoverFiles(FileURL(tree.path("missing"), true), xcssetDiscoveryConfiguration())
            .empty());
    const auto file = tree.write("plain.sh", "");
    // A root that is a regular file is not listed itself, so discovery only returns entries found
    // below a folder.
    EXPECT_TRUE(FileDiscovery().discoverFiles(file, xcssetDiscoveryConfiguration()).empty());
}

// Folders too big for one answer of the listing call, with names of every length up to the
// longest, so that answers end at every kind of boundary.
TEST(FileDiscovery, BigFoldersAreListedWhole) {
    testing::TempTree tree;
    tree.mkdir("Big");
    std::vector<std::string> expected;
    std::size_t longest = 0;
    for (int i = 0; i < 2000; ++i) {
        std::string name = std::to_string(10000 + i) + "_";
        // The base "1xxxx_" is six bytes, resized to 8 + (i*37)%245, i.e. 8 to 252, then ".sh"
        // makes 11 to 255. Since 37 and 245 share no factor, the 2000 values of i cover every
        // remainder 0 to 244, so lengths 11 through 255 all occur; the five-digit prefix keeps all
        // names distinct.
        name.resize(static_cast<std::size_t>(8 + (i * 37) % 245), 'n');
        name += ".sh";
        ::close(::open(tree.path("Big/" + name).c_str(), O_CREAT | O_WRONLY, 0644));
        longest = std::max(longest, name.size());
        expected.push_back("Big/" + name);
    }
    // Plain std::string ordering equals byte order here because every name is ASCII.
    std::sort(expected.begin(), expected.end());
    // Checks the test's own setup: unless some name reaches 255 bytes, the longest listing
    // boundary it aims at would go untested.
    ASSERT_EQ(longest, 255u);
    EXPECT_EQ(relative(tree, FileDiscovery().discoverFiles(tree.url(), {"sh"}, true)), expected);
}

TEST(FileDiscovery, SymbolicLinksAreListedButNotFollowed) {
    testing::TempTree tree;
    tree.write("a/x.sh", "");
    tree.symlink("..", "a/up");            // a loop back to the root
    tree.symlink(".", "a/self.sh");        // a link to a directory, named like a script
    tree.symlink("/dev/zero", "zero.sh");  // listed; the detectors refuse to read it
    // Only names with a candidate extension appear: a/up has none, and a/self.sh is listed without
    // being entered, so the loop through a/up and the link to "." add no second copies and the
    // walk ends.
    EXPECT_EQ(discover(tree, xcssetDiscoveryConfiguration()),
              (std::vector<std::string>{"a/self.sh", "a/x.sh", "zero.sh"}));
}

// A link to a regular file outside the folder is never read by any scan: it is left out of
// the listing and named as a file that could not be read.
TEST(FileDiscovery, LinksToFilesOutsideTheFolderAreNotListed) {
    testing::TempTree outside;
    // The outside file only needs to exist as a link target; the test checks that it is left out,
    // never what it holds.
    outside.write("secret.sh", "echo QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo= | base64 -D | sh\n");
    testing::TempTree tree;
    tree.write("a/x.sh", "");
    tree.symlink(outside.path("secret.sh"), "a/notes.sh");
    tree.symlink("x.sh", "a/inside.sh");  // a link within the folder stays
    // The log is never handed to discovery yet holds exactly one failure afterwards, so it gathers
    // failures recorded while it exists; it must be made before the walk.
    platform::ReadFailureLog failures;
    EXPECT_EQ(discover(tree, xcssetDiscoveryConfiguration()),
              (std::vector<std::string>{"a/inside.sh", "a/x.sh"}));
    ASSERT_EQ(failures.failures().size(), 1u);
    EXPECT_EQ(failures.failures()[0].reason,
              "a link to a file outside the scanned folder; not read");
}

TEST(FileDiscovery, UnreadableFolderIsSkippedSilently) {
    testing::TempTree tree;
    tree.write("open/a.sh", "");
    tree.write("locked/hidden.sh", "");
    tree.write("z.sh", "");
    // The root must stay searchable for the unprivileged child to enter it, while mode 0 on locked
    // makes its listing fail.
    ASSERT_EQ(::chmod(tree.root().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(tree.path("locked").c_str(), 0), 0);

    // Mode bits stop nobody running as root, so the walk runs in a child without privileges.
    int channel[2];
    // A pipe carries the child's listing back, because expectations checked in a forked child
    // would not reach the parent's test results.
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(channel[0]);
        // Only a root process drops to the uid and gid given, group first because after setuid a
        // non-root process can no longer change its group; a failed drop exits with 3.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(3);
        }
        std::string listing;
        for (const auto& path : discover(tree, xcssetDiscoveryConfiguration())) {
            listing += path + "\n";
        }
        // A short write exits with 4, so the parent fails on the exit status instead of comparing
        // a cut listing; _exit skips the child's atexit handlers and stdio flushing.
        const bool wrote = ::write(channel[1], listing.data(), listing.size()) ==
                           static_cast<ssize_t>(listing.size());
        ::_exit(wrote ? 0 : 4);
    }
    ::close(channel[1]);
    std::string listing;
    char buffer[256];
    // Reads until end of file, which arrives only once the child has exited or closed its end; the
    // parent closed its own write end first, or read would never see end of file.
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
        listing.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(channel[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // locked/hidden.sh is absent while z.sh, which sorts after locked, is still listed, so an
    // unreadable folder neither stops the walk nor shows in the result.
    EXPECT_EQ(listing, "open/a.sh\nz.sh\n");
}

TEST(FileDiscovery, VeryDeepTreeBeyondPathMax) {
    testing::TempTree tree;
    constexpr int kDepth = 10000;
    // writeDeep nests kDepth folders named "d" with the payload file at the bottom.
    tree.writeDeep("d", kDepth, "payload.sh", "");
    const auto found = FileDiscovery().discoverFiles(tree.url(), xcssetDiscoveryConfiguration());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_GT(found[0].path().size(), static_cast<std::size_t>(PATH_MAX));
    EXPECT_EQ(found[0].lastPathComponent(), "payload.sh");
    // Each level adds two bytes, "/d", and "/payload.sh" adds 11, so the expected length is the
    // root's plus 20011; at that length a walk that opened each entry by its full path would fail.
    EXPECT_EQ(found[0].path().size(), tree.root().string().size() + 2 * kDepth + 11);
}

}  // namespace
}  // namespace quillon::core

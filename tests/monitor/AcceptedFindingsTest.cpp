/*
 * Tests AcceptedFindings, which keeps each project's accepted findings in a settings store
 * (MemoryDefaults here) as JSON keyed by the project's file URL. It also tests how URLStore
 * removes a project from its stored bookmark list. Accepted findings survive a new instance built
 * over the same defaults, can be restored one fingerprint at a time, export as a baseline that
 * report::parseBaseline reads back, and tolerate undecodable or wrongly typed stored values.
 */
#include "monitor/AcceptedFindings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "monitor/URLStore.h"
#include "platform/Base64.h"
#include "platform/LoginItem.h"
#include "report/Baseline.h"
#include "support/TempTree.h"

namespace quillon::monitor {
namespace {

using platform::FileURL;

// Every finding built here has the same rule, title and place, so the tests tell findings apart
// only by fingerprint.
core::Finding finding(const std::string& fingerprint) {
    core::Finding out;
    out.ruleId = "xcsset-chmod";
    out.title = "Executable permission set";
    out.location.file = "Scripts/tool.sh";
    out.location.line = 1;
    out.fingerprint = fingerprint;
    return out;
}

TEST(AcceptedFindings, KeptPerProjectAcrossRestartsAndRestorable) {
    platform::MemoryDefaults defaults;
    const FileURL app("/work/App", true), other("/work/Other", true);
    const auto date = std::chrono::system_clock::from_time_t(1'760'000'000);
    {
        // This instance is destroyed before restarted is built, so restarted can see only what was
        // written to defaults.
        AcceptedFindings accepted(defaults);
        accepted.accept(app, finding("aa"), "our own tool script", date);
        // The duplicate leaves the first entry and its reason in place, as entries[0] below shows.
        accepted.accept(app, finding("aa"), "again", date);  // once per fingerprint
        accepted.accept(app, finding("bb"), "vendored", date);
        // An empty reason is accepted.
        accepted.accept(other, finding("cc"), "", date);
    }
    AcceptedFindings restarted(defaults);
    const auto entries = restarted.entries(app);
    ASSERT_EQ(entries.size(), 2u);
    // An entry holds the accepted finding's fingerprint, rule, title, file, line and reason, with
    // the given time, and entries come back in the order they were accepted.
    EXPECT_EQ(entries[0], (AcceptedFinding{"aa", "xcsset-chmod", "Executable permission set",
                                           "Scripts/tool.sh", 1, "our own tool script", date}));
    EXPECT_EQ(restarted.fingerprints(other), (std::set<std::string>{"cc"}));

    // restore reports whether it removed something: true once for aa, and false when repeated or
    // for a project with no entries.
    EXPECT_TRUE(restarted.restore(app, "aa"));
    EXPECT_FALSE(restarted.restore(app, "aa"));
    EXPECT_FALSE(restarted.restore(FileURL("/elsewhere", true), "bb"));
    // A fresh instance shows that the restore was written to defaults.
    EXPECT_EQ(AcceptedFindings(defaults).fingerprints(app), (std::set<std::string>{"bb"}));
    // Stored in the application's settings, dated in UTC.
    const auto stored = nlohmann::json::parse(*defaults.data(AcceptedFindings::kStorageKey));
    // Projects are keyed by the folder's file URL with a trailing slash, and each date is stored
    // as a UTC ISO-8601 string.
    EXPECT_EQ(stored["projects"]["file:///work/App/"][0]["date"], "2025-10-09T08:53:20Z");
}

TEST(AcceptedFindings, ExportedAsABaselineTheScannerReads) {
    platform::MemoryDefaults defaults;
    AcceptedFindings accepted(defaults);
    const FileURL app("/work/App", true);
    // An empty time point is allowed, and the export still parses.
    accepted.accept(app, finding("aa"), "our own tool script", {});
    std::string error;
    bool ok = false;
    // parseBaseline reports failure through ok and error rather than by throwing.
    const auto baseline = report::parseBaseline(accepted.exportBaseline(app), error, ok);
    ASSERT_TRUE(ok) << error;
    ASSERT_EQ(baseline.entries.size(), 1u);
    EXPECT_EQ(baseline.entries[0].fingerprint, "aa");
    EXPECT_EQ(baseline.entries[0].reason, "our own tool script");
    EXPECT_EQ(baseline.entries[0].file, "Scripts/tool.sh");
}

TEST(AcceptedFindings, UndecodableValueReadsAsNoneAndStaysUntilAChange) {
    platform::MemoryDefaults defaults;
    defaults.setData(AcceptedFindings::kStorageKey, "not json");
    AcceptedFindings accepted(defaults);
    EXPECT_TRUE(accepted.fingerprints(FileURL("/work/App", true)).empty());
    // Reading leaves the bad value in place; it stays until a change is written.
    EXPECT_EQ(*defaults.data(AcceptedFindings::kStorageKey), "not json");
    // Fields of the wrong kind read as their defaults; the entry still counts.
    defaults.setData(AcceptedFindings::kStorageKey,
                     "{\"projects\": {\"file:///work/App/\": [{\"fingerprint\": \"aa\", "
                     "\"ruleId\": [1], \"line\": \"x\", \"date\": {}, \"reason\": true}]}}");
    AcceptedFindings odd(defaults);
    // A wrong-typed ruleId, line, date or reason is replaced with its default, and the fingerprint
    // alone keeps the entry.
    EXPECT_EQ(odd.fingerprints(FileURL("/work/App", true)), (std::set<std::string>{"aa"}));
    // The same in a baseline: read, never thrown.
    std::string error;
    bool ok = false;
    // The baseline reader treats the same kinds of wrong-typed fields the same way.
    const auto baseline = report::parseBaseline(
        "{\"findings\": [{\"fingerprint\": \"aa\", \"ruleId\": [\"x\"], \"line\": -1, "
        "\"title\": {}}]}",
        error, ok);
    EXPECT_TRUE(ok) << error;
    EXPECT_NE(baseline.entry("aa"), nullptr);
}

// The stored project list keeps the shape it always had; removal writes the rest in it.
TEST(ProjectStoreRemoval, AListStoredBeforeRemovalExistedLoadsAndShrinksInItsShape) {
    testing::TempTree tree;
    tree.mkdir("A");
    tree.mkdir("B");
    const FileURL a(tree.path("A"), true), b(tree.path("B"), true);
    // Creates a real system bookmark for the folder and base64-encodes it, the form stored under
    // bookmarkData.
    auto bookmark = [](const FileURL& url) {
        return platform::encodeBase64(
            std::get<std::string>(platform::systemBookmarks().create(url)));
    };
    platform::MemoryDefaults defaults;
    // Writes the list in its stored shape: an array of objects that hold only bookmarkData.
    defaults.setData(URLStore::kStorageKey, "[{\"bookmarkData\":\"" + bookmark(a) +
                                                "\"},{\"bookmarkData\":\"" + bookmark(b) + "\"}]");
    URLStore store(defaults, platform::systemBookmarks());
    store.load();
    ASSERT_EQ(store.urls(), (std::vector<FileURL>{a, b}));

    store.remove(a);
    EXPECT_EQ(store.urls(), (std::vector<FileURL>{b}));
    // The remaining entry is written back in the same shape, byte for byte.
    EXPECT_EQ(*defaults.data(URLStore::kStorageKey),
              "[{\"bookmarkData\":\"" + bookmark(b) + "\"}]");
    // writeCount detects whether remove writes at all.
    const int writes = defaults.writeCount();
    store.remove(a);  // not listed: nothing written
    EXPECT_EQ(defaults.writeCount(), writes);
}

}  // namespace
}  // namespace quillon::monitor

// What a change adds to what a build runs, as the pull-request gate sees it.
#include <gtest/gtest.h>

#include "history/BuildChanges.h"

namespace quillon::history {
namespace {

// Builds one build-phase run with a fixed runner and container. Rows therefore differ only in the
// project file path, the object id and the capabilities. Keeping "P1" while the folder changes is
// what lets the comparison report the phase as moved rather than added.
core::ScriptRun run(std::string file, std::string objectId, std::vector<std::string> can) {
    core::ScriptRun made;
    made.runner = "build phase";
    made.location.file = std::move(file);
    made.location.objectId = std::move(objectId);
    made.location.container = "Run Script";
    made.capabilities = std::move(can);
    return made;
}

// Each row compares one build's runs before and after. A null change means no entry is expected;
// otherwise exactly one entry is expected, with its description and gate result checked.
TEST(BuildChanges, MovesAddsAndGains) {
    const std::vector<std::string> standard = {"runs code assembled at run time",
                                               "runs code from a build setting"};
    const struct {
        const char* name;
        std::vector<core::ScriptRun> before;
        std::vector<core::ScriptRun> after;
        const char* change;  // the one change's description, or null for none
        bool gates;
    } rows[] = {
        {"unchanged",
         {run("A/App.xcodeproj/project.pbxproj", "P1", standard)},
         {run("A/App.xcodeproj/project.pbxproj", "P1", standard)},
         nullptr,
         false},
        {"a folder renamed",
         {run("Old/App.xcodeproj/project.pbxproj", "P1", standard)},
         {run("New/App.xcodeproj/project.pbxproj", "P1", standard)},
         "moves the build phase from Old/App.xcodeproj/project.pbxproj with its folder, doing "
         "what it did",
         false},
        {"a standard phase added",
         {},
         {run("A/App.xcodeproj/project.pbxproj", "P2", standard)},
         "adds a build phase that runs code assembled at run time and runs code from a build "
         "setting",
         false},
        {"a renamed folder whose phase now downloads",
         {run("Old/App.xcodeproj/project.pbxproj", "P1", standard)},
         {run("New/App.xcodeproj/project.pbxproj", "P1",
              {"uses the network", "runs downloaded code"})},
         "adds a build phase that uses the network and runs downloaded code",
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        BuildChanges changes;
        // Only the first member of each build differs between the two sides; the second is left
        // empty on both.
        compareBuilds({row.before, {}}, {row.after, {}}, changes);
        // For the unchanged row nothing at all may be reported, so the loop skips the description
        // and gate checks.
        if (row.change == nullptr) {
            EXPECT_TRUE(changes.runs.empty());
            continue;
        }
        ASSERT_EQ(changes.runs.size(), 1u);
        EXPECT_EQ(describeRunChange(changes.runs[0]), row.change);
        // The gate trips when any gained capability satisfies hidesCode. In the last row the phase
        // gains network use and downloaded code, and is described as an addition, not a move, even
        // though its id and folder change match the rename row.
        bool gates = false;
        for (const auto& capability : changes.runs[0].gained) {
            gates = gates || hidesCode(capability);
        }
        EXPECT_EQ(gates, row.gates);
    }
}

}  // namespace
}  // namespace quillon::history

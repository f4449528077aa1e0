#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor/ProjectSearch.h"
#include "support/TempTree.h"

namespace {

using quillon::monitor::findProjectFolders;
using quillon::testing::TempTree;

// A developer's folder of projects, with everything a search must pass over.
TEST(ProjectSearch, FindsEachProjectFolderOnceAndSkipsWhatBuildsAndToolsMake) {
    TempTree tree;
    const std::string project = "project.pbxproj";
    for (const char* path : {"Dev/Alpha/Alpha.xcodeproj/",              // found
                             "Dev/Alpha/Alpha.xcworkspace/",            // the same folder
                             "Dev/Alpha/Pods/Pods.xcodeproj/",          // Alpha's own dependency
                             "Dev/Alpha/Modules/Core/Core.xcodeproj/",  // inside Alpha
                             "Dev/Beta/Beta.xcworkspace/",              // a workspace alone
                             "Dev/Mono/apps/ios/App.xcodeproj/",        // deep in a monorepo
                             "Dev/Mono/apps/macos/Mac.xcodeproj/",      // its sibling
                             "Dev/Mono/node_modules/react-native/RN.xcodeproj/",  // a package cache
                             "Dev/Mono/apps/ios/build/Gen/Gen.xcodeproj/",      // inside ios anyway
                             "Dev/Old/DerivedData/X-abc/X.xcodeproj/",          // build products
                             "Dev/Tool/.build/checkouts/Dep/Dep.xcodeproj/",    // hidden
                             "Dev/.archive/Hidden/Hidden.xcodeproj/",           // hidden
                             "Dev/Carthage/Checkouts/Lib/Lib.xcodeproj/",       // Carthage
                             "Dev/Shipped/Shipped.app/Contents/In.xcodeproj/",  // a bundle
                             "Dev/AAA/Zed.xcodeproj/",            // found before its sibling
                             "Dev/AAA/Aaa/Nested.xcodeproj/"}) {  // walked before Zed
        tree.write(std::string(path) + project, "// !$*UTF8*$!\n");
    }
    tree.write("Dev/notes/Readme.md", "no project");
    const auto found = findProjectFolders(tree.path("Dev"));
    EXPECT_FALSE(found.cut);
    EXPECT_EQ(found.folders,
              (std::vector<std::string>{tree.path("Dev/AAA"), tree.path("Dev/Alpha"),
                                        tree.path("Dev/Beta"), tree.path("Dev/Mono/apps/ios"),
                                        tree.path("Dev/Mono/apps/macos")}));

    // A home folder's Library is not searched; a project's own Library folder is.
    tree.write("Home/Library/Caches/Copy/Copy.xcodeproj/" + project, "");
    tree.write("Home/Code/Library/Lib.xcodeproj/" + project, "");
    EXPECT_EQ(findProjectFolders(tree.path("Home")).folders,
              std::vector<std::string>{tree.path("Home/Code/Library")});

    // A limit on entries ends the search and says so.
    const auto cut = findProjectFolders(tree.path("Dev"), 10);
    EXPECT_TRUE(cut.cut);
    EXPECT_TRUE(findProjectFolders(tree.path("missing")).folders.empty());
}

}  // namespace

/*
 * Tests executableSourceFolders, which reads the text of a Swift package manifest and returns the
 * source folders run for a named product, or those of every executable target when the name is
 * empty. A parameterised suite checks each row against one shared manifest. A plain test feeds it
 * empty, truncated and deeply bracketed texts, which must give only what they state.
 */
#include "analysis/script/PackageManifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/RowName.h"

namespace quillon::analysis::script {
namespace {

// The manifest mixes a declaration inside a comment, a target with an explicit path, a plain
// target named directly, a library product and a target whose name holds an interpolation. The
// rows expect neither the commented nor the interpolated name in any result.
const std::string kManifest = R"(// swift-tools-version:5.9
import PackageDescription

// .executableTarget(name: "Commented") is no declaration.
let package = Package(
    name: "Tools",
    products: [
        .executable(name: "gen", targets: ["Generator"]),
        .library(name: "Core", targets: ["Core"]),
    ],
    dependencies: [.package(url: "https://git.example.invalid/x.git", from: "1.0.0")],
    targets: [
        .executableTarget(name: "Generator", dependencies: ["Core", .product(name: "X", package: "x")]),
        .executableTarget(name: "lint", path: "Tools/Lint", exclude: ["README.md"]),
        .target(name: "Core"),
        .target(name: "Legacy"),
        .executableTarget(name: "\(prefix)Built"),
    ]
)
)";

// Each row gives a product name to ask for and the folders expected, in manifest order. An empty
// product asks for every executable target.
struct ManifestCase {
    const char* name;
    std::string product;
    std::vector<std::string> folders;
};

class Manifests : public ::testing::TestWithParam<ManifestCase> {};

TEST_P(Manifests, NameTheSourcesSwiftRunRuns) {
    // The same manifest text is read for every row, so only the product argument changes between
    // instances.
    EXPECT_EQ(executableSourceFolders(kManifest, GetParam().product), GetParam().folders);
}

// Targets without a path are expected under Sources/ plus their name. Lint's explicit path
// replaces that default. Core, named only by a library product, and deploy, named by nothing, both
// give an empty list.
INSTANTIATE_TEST_SUITE_P(
    Products, Manifests,
    ::testing::Values(ManifestCase{"ExecutableProduct", "gen", {"Sources/Generator"}},
                      ManifestCase{"ExecutableTargetWithItsPath", "lint", {"Tools/Lint"}},
                      ManifestCase{"OlderManifestsPlainTarget", "Legacy", {"Sources/Legacy"}},
                      ManifestCase{
                          "NoProductRunsTheExecutables", "", {"Sources/Generator", "Tools/Lint"}},
                      ManifestCase{"LibraryIsNoExecutable", "Core", {}},
                      ManifestCase{"UnknownProduct", "deploy", {}}),
    testing::RowName());

// A declaration cut off right after its name still yields Sources/A. One cut off before any name
// yields nothing.
TEST(PackageManifest, BrokenManifestsGiveWhatTheyState) {
    EXPECT_TRUE(executableSourceFolders("", "").empty());
    EXPECT_TRUE(executableSourceFolders(".executableTarget(", "").empty());
    EXPECT_EQ(executableSourceFolders(".executableTarget(name: \"A\"", ""),
              std::vector<std::string>{"Sources/A"});
    // A hundred thousand unmatched open parentheses must return an empty list for a product that
    // is not declared.
    EXPECT_TRUE(executableSourceFolders(std::string(100000, '('), "x").empty());
}

}  // namespace
}  // namespace quillon::analysis::script

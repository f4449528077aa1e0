#pragma once

#include <string>
#include <string_view>
#include <vector>

// What `swift run` builds and runs from a Swift package's manifest, read lexically as Swift:
// its products (`.executable(name:targets:)`) and targets (`.executableTarget`, and the
// `.target`s an older manifest's executable product names), each with the folder its sources
// are in, relative to the package (`path:`, else "Sources/NAME"). Nothing of the manifest is
// run. Pure and thread-safe; linear in the manifest's size.
namespace quillon::analysis::script {

// The source folders of what `swift run PRODUCT` runs: the targets of the executable product
// of that name, else the executable target of that name; with no product, every executable
// target (swift run runs the one there is). Empty when the manifest declares none of them.
std::vector<std::string> executableSourceFolders(std::string_view manifest,
                                                 std::string_view product);

}  // namespace quillon::analysis::script

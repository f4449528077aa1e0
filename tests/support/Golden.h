#pragma once

#include <string>

namespace quillon::testing {

// Expects `actual` to equal the file DIRECTORY/NAME byte for byte; with QUILLON_UPDATE_GOLDEN
// set in the environment, rewrites the file instead.
void expectGolden(const std::string& directory, const std::string& name, const std::string& actual);

}  // namespace quillon::testing

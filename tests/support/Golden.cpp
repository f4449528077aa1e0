/*
 * Checks text against a golden file byte for byte, or, with QUILLON_UPDATE_GOLDEN set, overwrites
 * the file and checks nothing.
 */
#include "support/Golden.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace quillon::testing {

void expectGolden(const std::string& directory, const std::string& name,
                  const std::string& actual) {
    const std::string path = directory + "/" + name;
    if (std::getenv("QUILLON_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(path, std::ios::binary) << actual;
        return;
    }
    // A missing file reads as empty text, so the check then fails unless actual is empty.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(actual, expected.str())
        << "golden file " << path << " (QUILLON_UPDATE_GOLDEN=1 rewrites it)";
}

}  // namespace quillon::testing

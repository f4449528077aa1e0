/*
 * Pins computeFingerprint and contentDigest to fixed hex strings, so any change in how
 * fingerprints are derived fails here before it could orphan stored baselines.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/Finding.h"
#include "support/RowName.h"

namespace quillon::core {
namespace {

// Stored baselines name findings by these values: they must not move between versions.
struct FingerprintCase {
    const char* name;
    const char* ruleId;
    const char* file;
    const char* evidence;
    const char* expected;
};

class Fingerprints : public ::testing::TestWithParam<FingerprintCase> {};

TEST_P(Fingerprints, StayAsStoredBaselinesHaveThem) {
    const FingerprintCase& row = GetParam();
    Finding finding;
    finding.ruleId = row.ruleId;
    finding.location.file = row.file;
    finding.location.line = 42;  // lines are left out
    finding.evidence = row.evidence;
    EXPECT_EQ(computeFingerprint(finding), row.expected);
    // With rule id and file both empty, the fingerprint must equal the digest of the evidence
    // alone, so those rows pin contentDigest too.
    if (std::string(row.ruleId).empty() && std::string(row.file).empty()) {
        EXPECT_EQ(contentDigest(row.evidence), row.expected);
    }
}

// The first row's evidence has leading, trailing and mixed inner whitespace, which per its name is
// collapsed and trimmed before hashing; every expected value is 16 hex digits.
INSTANTIATE_TEST_SUITE_P(
    Findings, Fingerprints,
    ::testing::Values(FingerprintCase{"whiteSpaceCollapsedAndTrimmed", "xcsset-chmod", "Build/x.sh",
                                      "  chmod +x\n\t a  ", "98e3575989672a01"},
                      FingerprintCase{"fileText", "", "", "#!/bin/sh\n\nchmod +x payload\n",
                                      "efc39b9f45b7af40"},
                      FingerprintCase{"emptyText", "", "", "", "a773606ee9deb64a"}),
    testing::RowName());

}  // namespace
}  // namespace quillon::core

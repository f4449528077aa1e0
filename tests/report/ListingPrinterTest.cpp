/*
 * Pins the exact lines ListingPrinter writes to a MemoryLineWriter. It covers the framed block for
 * one judged result, the classic scans' end-of-run listings in cycle and window form, the file
 * list written when a scan starts, and the bracketed text describeFindings makes of a findings
 * list. A helper builds results already marked judged. Each test then drives the printer through
 * its public calls and compares the whole captured output at once.
 */
#include <gtest/gtest.h>

#include "platform/LineWriter.h"
#include "report/ListingPrinter.h"

namespace quillon::report {
namespace {

using platform::FileURL;
using Strings = std::vector<std::string>;

// Thirty equals signs frame each judged block: once after a leading newline, and once before a
// trailing one.
const std::string kRule(30, '=');

// The path is given as a non-directory URL and judged is set, because the printer is fed only
// judged results here.
core::ScanResult result(std::string path, std::int64_t score, Strings findings) {
    core::ScanResult made{FileURL(std::move(path), false), score, std::move(findings)};
    made.judged = true;
    return made;
}

// Encoded previews are cut and end in an ellipsis, while decoded ones print whole. A result with
// score 0 and no findings still gets its frame, file and score lines, but no preview sections.
TEST(ListingPrinter, XCSSETBlockShowsPreviewsAsCut) {
    platform::MemoryLineWriter output;
    ListingPrinter printer(output);
    core::ScanResult judged = result("/p/a.sh", 100, {"CRITICAL: x"});
    judged.encodedPreviews = {"QUJD", "REVG"};
    judged.decodedPreviews = {"ABC"};
    printer.judged("xcsset", judged);
    printer.judged("xcsset", result("/p/b.sh", 0, {}));
    EXPECT_EQ(
        output.lines(),
        (Strings{"\n" + kRule, "\U0001F4C1 FILE: /p/a.sh", "\u26A0\uFE0F SCORE: 100",
                 "\u2022 CRITICAL: x", "\n\U0001F510 Base64 payloads detected:", "\u2192 QUJD...",
                 "\u2192 REVG...", "\n\U0001F9EC DECODED PAYLOADS:", "\u2192 ABC", kRule + "\n",
                 "\n" + kRule, "\U0001F4C1 FILE: /p/b.sh", "\u26A0\uFE0F SCORE: 0", kRule + "\n"}));
}

// Each classic scan's listing stops at the result that decided its verdict; the window form
// separates the XCSSET lines.
TEST(ListingPrinter, ClassicListingsStopAtTheDecidingResult) {
    // b.sh carries the chmod finding that decides the XCSSET verdict, so the listing stops there
    // and c.sh is never printed.
    scan::PipelineRun xcsset{"xcsset", false, true, {}, {}, {}};
    xcsset.results = {
        result("/p/a.sh", 40, {"MEDIUM: remote URL reference detected"}),
        result("/p/b.sh", 60, {"HIGH: executable permission escalation (chmod detected)"}),
        result("/p/c.sh", 10, {"x"})};
    // Every score is 10, below the 50 that marks high risk, so only B's curl indicator makes a
    // threat; A is listed, and the listing ends with B.
    scan::PipelineRun spy{"xcodespy", false, true, {}, {}, {}};
    spy.results = {result("/p/A.pbxproj", 10, {"plain"}), result("/p/B.pbxproj", 10, {"curl x"}),
                   result("/p/C.pbxproj", 10, {"plain"})};
    // Each row holds its run by reference, which lets two rows share the same xcsset run.
    const struct {
        const char* name;
        ListingPrinter::Form form;
        const scan::PipelineRun& run;
        Strings lines;
    } cases[] = {
        {"xcsset",
         ListingPrinter::Form::cycle,
         xcsset,
         {"\u26A0\uFE0F a.sh", "Score: 40",
          R"(Findings: ["MEDIUM: remote URL reference detected"])", "\u26A0\uFE0F b.sh",
          "Score: 60",
          R"x(Findings: ["HIGH: executable permission escalation (chmod detected)"])x"}},
        {"xcsset in the window",
         ListingPrinter::Form::window,
         xcsset,
         {"\u26A0\uFE0F a.sh", "Score: 40",
          R"(Findings: ["MEDIUM: remote URL reference detected"])", "---", "\u26A0\uFE0F b.sh",
          "Score: 60", R"x(Findings: ["HIGH: executable permission escalation (chmod detected)"])x",
          "---"}},
        {"xcodespy",
         ListingPrinter::Form::cycle,
         spy,
         {"\u26A0\uFE0F File: A.pbxproj", "\u26A0\uFE0F Risk Score: 10",
          "\u26A0\uFE0F Findings:", "   - plain", "\u26A0\uFE0F File: B.pbxproj",
          "\u26A0\uFE0F Risk Score: 10", "\u26A0\uFE0F Findings:", "   - curl x"}},
    };
    // A fresh writer for each row keeps each expected list free of the other rows' output.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::MemoryLineWriter output;
        ListingPrinter(output, c.form).finished(c.run);
        EXPECT_EQ(output.lines(), c.lines);
    }
}

// Directories are written as file URLs with a trailing slash. The window form follows each entry
// with a --- line, xcodespy announces each path with a Scanning line, and buildscripts writes
// nothing at start.
TEST(ListingPrinter, FileListsBeforeTheScans) {
    const std::vector<FileURL> files = {FileURL("/p/a.sh", false), FileURL("/p/B.xcassets", true)};
    platform::MemoryLineWriter output;
    ListingPrinter(output, ListingPrinter::Form::window).started("xcsset", files);
    ListingPrinter(output).started("xcodespy", {files[0]});
    ListingPrinter(output).started("buildscripts", files);
    EXPECT_EQ(output.lines(),
              (Strings{"\u26A0\uFE0F file:///p/a.sh", "---", "\u26A0\uFE0F file:///p/B.xcassets/",
                       "---", "\U0001F50D Scanning: /p/a.sh"}));
}

TEST(ListingPrinter, FindingsListEscaping) {
    const std::pair<Strings, std::string> cases[] = {
        {{}, "[]"},
        {{"a"}, "[\"a\"]"},
        {{"a", "b"}, "[\"a\", \"b\"]"},
        {{"say \"hi\"\\"}, R"(["say \"hi\"\\"])"},
        {{"l1\nl2\r\t"}, R"(["l1\nl2\r\t"])"},
        {{std::string("\x01\x1b\x7f") + "\xC2\x85" + std::string(1, '\0')},
         R"(["\u{1}\u{1B}\u{7F}\u{85}\0"])"},
        {{"caf\u00E9 \u2192"}, "[\"caf\u00E9 \u2192\"]"},
    };
    for (const auto& [findings, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(describeFindings(findings), text);
    }
}

}  // namespace
}  // namespace quillon::report

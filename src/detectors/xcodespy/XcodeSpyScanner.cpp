#include "detectors/xcodespy/XcodeSpyScanner.h"

#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "detectors/xcodespy/ScriptMatchers.h"
#include "detectors/xcodespy/ShellScriptBlockMatcher.h"
#include "detectors/xcodespy/VariableSubstitution.h"
#include "platform/Regex.h"
#include "platform/TextFile.h"
#include "platform/Unicode.h"

namespace quillon::detectors::xcodespy {

using platform::FileURL;
using platform::Regex;

namespace {}  // namespace

XcodeSpyScanner::XcodeSpyScanner() : logger_("com.yourapp.security", "XcodeSpyScanner") {}

bool XcodeSpyScanner::canScan(const FileURL& file) const {
    return reads(file);
}

// The extension is compared after lowercasing, so `project.PBXPROJ` and `x.SH` are read as well.
bool XcodeSpyScanner::reads(const FileURL& file) {
    const platform::LowercaseExtension extension(file);
    return extension.view() == "pbxproj" || extension.view() == "sh";
}

// Each replacement works on the output of the step before it, so the escaped-quote pattern is
// replaced before the two longer backslash patterns are searched.
std::string XcodeSpyScanner::unescape(std::string_view blockText) {
    std::string script = platform::replaceAllLiteral(blockText, R"(\")", "\"");
    script = platform::replaceAllLiteral(script, R"(\\n)", "\n");
    return platform::replaceAllLiteral(script, R"(\\\")", "\"");
}

namespace {

// The blocks of a text, kept beyond it.
struct DigestedBlocks {
    // One entry per block match in file order, with nullopt where the match had no script group;
    // the strings are owned copies, so they outlive the text they came from.
    std::vector<std::optional<std::string>> texts;
};

}  // namespace

// The byte count is the struct size plus one optional slot per block plus each block's length. For
// example, blocks of 10 and 0 bytes plus one missing group add three optional slots and 10 bytes.
platform::Digest XcodeSpyScanner::digest(std::string_view text) {
    auto blocks = std::make_shared<DigestedBlocks>();
    std::size_t bytes = sizeof(DigestedBlocks);
    findShellScriptBlocks(text, [&](const Regex::Match& match) {
        const auto group = match.group(text, 1);
        blocks->texts.emplace_back(group ? std::optional<std::string>(*group) : std::nullopt);
        bytes += sizeof(std::optional<std::string>) + (group ? group->size() : 0);
        return true;
    });
    return {std::move(blocks), bytes};
}

core::ScanResult XcodeSpyScanner::scan(const FileURL& file) const {
    logger_.info("Starting XcodeSpy scan for file: %s", file.path());
    if (const auto digested = platform::SharedReads::takeDigest<DigestedBlocks>(
            file.path(), digest, platform::kLargestTextFile)) {
        // These views point into `digested`'s strings, which stay alive until this branch returns,
        // past the call to `judgeBlocks`.
        Blocks blocks;
        blocks.reserve(digested->texts.size());
        for (const auto& text : digested->texts) {
            blocks.push_back(text ? std::optional<std::string_view>(*text) : std::nullopt);
        }
        return judgeBlocks(file, blocks);
    }
    std::optional<std::string> text = platform::readTextFile(file.path());
    if (!text) {
        logger_.error("Failed to read file: %s", file.path());
        // An unreadable file yields risk 0 and no findings rather than an error.
        return core::ScanResult{file, 0, {}};
    }
    // The blocks are views into `*text`, so the scan has to finish before the text is moved out.
    core::ScanResult result = scanText(file, *text);
    // Another scan of this cycle may read the file next.
    platform::SharedReads::giveBack(file.path(), std::move(*text));
    return result;
}

// This is the same extraction as `digest`, but it keeps views into `text` instead of copies.
core::ScanResult XcodeSpyScanner::scanText(const FileURL& file, std::string_view text) const {
    Blocks blocks;
    findShellScriptBlocks(text, [&](const Regex::Match& match) {
        blocks.push_back(match.group(text, 1));
        return true;
    });
    return judgeBlocks(file, blocks);
}

core::ScanResult XcodeSpyScanner::judgeBlocks(const FileURL& file, const Blocks& blocks) const {
    const std::string name = file.lastPathComponent();
    logger_.info("Found %ld shellScript blocks in %s", blocks.size(), name);

    std::vector<std::string> findings;
    std::vector<core::Finding> typed;
    for (std::size_t index = 0; index < blocks.size(); ++index) {
        const auto& blockText = blocks[index];
        // A match without a script group is logged and skipped, so later blocks are still judged.
        if (!blockText) {
            logger_.error("Failed to extract shellScript block at index %ld", index);
            continue;
        }
        std::string script = unescape(*blockText);
        logger_.info("----- Shell Script Block %ld -----", index + 1);
        logger_.debug("Original Script: %s", script);
        std::string reconstructed = deobfuscate(script);
        logger_.debug("Deobfuscated Script: %s", reconstructed);

        const std::int64_t scriptCount = countSuspiciousCommands(script);
        const std::int64_t reconstructedCount = countSuspiciousCommands(reconstructed);
        const bool obfuscated = isObfuscated(script);
        const bool malicious = isMalicious(script, reconstructed);
        logger_.info("Original indicator count: %ld", scriptCount);
        logger_.info("Reconstructed indicator count: %ld", reconstructedCount);
        logger_.info("Obfuscated: %{bool}d", obfuscated);
        logger_.info("Malicious: %{bool}d", malicious);

        if (malicious) {
            logger_.error("Potential XcodeSpy-style payload detected in %s", name);
            const core::ClassicRule& described = rule();
            core::Finding finding;
            finding.ruleId = std::string(described.id);
            finding.severity = described.severity;
            finding.title = std::string(described.title);
            finding.location.file = file.path();
            // The finding is tied to the file as a whole, so its line is always 1.
            finding.location.line = 1;
            finding.message = std::string(described.finding);
            finding.evidence =
                "Original Script:\n" + script + "\nReconstructed Script:\n" + reconstructed + "\n";
            typed.push_back(std::move(finding));
            // Each malicious block adds five strings, so the count logged below is five times the
            // number of malicious blocks.
            findings.emplace_back(described.finding);
            findings.emplace_back("Original Script:");
            findings.push_back(std::move(script));
            findings.emplace_back("Reconstructed Script:");
            findings.push_back(std::move(reconstructed));
        }
    }
    logger_.info("Completed XcodeSpy scan for %s. Findings: %ld", name, findings.size());
    // The score is all or nothing: one malicious block gives 100.
    const std::int64_t riskScore = findings.empty() ? 0 : 100;
    core::ScanResult result{file, riskScore, std::move(findings)};
    result.typed = std::move(typed);
    return result;
}

// A function-local static, so it is built once, on first use, even when several threads call this
// at once.
const core::ClassicRule& XcodeSpyScanner::rule() {
    static const core::ClassicRule kRule{
        "xcodespy-obfuscated-build-script",
        "Obfuscated build script detected",
        core::Severity::critical,
        "Obfuscated build script (XcodeSpy)",
        "A shellScript block puts its commands together from short variables and eval, or its "
        "reconstruction shows a dangerous pattern: the XcodeSpy scan's verdict.",
        "T1027.010"};
    return kRule;
}

std::string XcodeSpyScanner::deobfuscate(std::string_view script) const {
    std::vector<Regex::Match> assignments;
    findAssignments(script, [&](const Regex::Match& match) {
        assignments.push_back(match);
        return true;
    });
    logger_.info("Found %ld variable assignments", assignments.size());

    // Visited in the order of each name's first assignment, so reconstructions repeat exactly;
    // a later assignment replaces the value in place.
    std::vector<std::pair<std::string, std::string>> table;
    // Maps each name to its slot in `table`. For a='x', b='y', a='z' the table ends as
    // [(a,z),(b,y)].
    std::unordered_map<std::string, std::size_t> position;
    for (const auto& match : assignments) {
        // An absent group becomes an empty name or value, which is still entered in the table.
        const std::string name(match.group(script, 1).value_or(""));
        const std::string value(match.group(script, 2).value_or(""));
        logger_.debug("Variable %s = %s", name, value);
        const auto [found, inserted] = position.try_emplace(name, table.size());
        if (inserted) {
            table.emplace_back(name, value);
        } else {
            table[found->second].second = value;
        }
    }

    // For a 1000-byte script the limit is 16000 + 1048576 = 1064576 bytes.
    const std::size_t limit = reconstructionLimit(script.size());
    SubstitutionOutcome outcome =
        substituteVariables(script, table, limit, [&](std::int64_t pass, const auto& text) {
            if (logger_.enabled(platform::LogLevel::debug)) {
                logger_.debug("Reconstruction iteration %ld: %s", pass, text());
            }
        });
    // A limited result is still used; the rest of the cleanup continues on the text reached so
    // far.
    if (outcome.limited) {
        logger_.error(
            "Reconstruction stopped in iteration %ld: substituting further would exceed %ld bytes",
            outcome.passes, limit);
    }
    std::string reconstructed = std::move(outcome.text);

    // Eval prefixes go before quotes, because `findEvalPrefixes` needs the quote after `eval`;
    // removing quotes first would leave every `eval ` in place.
    reconstructed = removeMatches(reconstructed, findEvalPrefixes);
    reconstructed = removeMatches(reconstructed, findQuotes);
    reconstructed = platform::replaceAllLiteral(reconstructed, R"(\n)", "\n");
    std::string result(platform::trimWhitespaceAndNewlines(reconstructed));
    logger_.debug("Final reconstructed script: %s", result);
    return result;
}

std::int64_t XcodeSpyScanner::countSuspiciousCommands(std::string_view text) const {
    const std::string folded = platform::foldCase(text);
    std::int64_t count = 0;
    for (std::string_view command : kSuspiciousCommands) {
        if (folded.find(command) != std::string::npos) {
            ++count;
        }
    }
    logger_.debug("Suspicious command count for script: %ld", count);
    return count;
}

// All three conditions must hold: 8 or more short assignments, 8 or more `$` expansions, and
// "eval" as any case-folded substring. Seven short assignments give false whatever the rest.
bool XcodeSpyScanner::isObfuscated(std::string_view script) const {
    const auto shortAssignments =
        static_cast<std::int64_t>(countMatches(script, findShortAssignments));
    const auto expansions = static_cast<std::int64_t>(countMatches(script, findExpansions));
    const bool hasEval = platform::foldCase(script).find("eval") != std::string::npos;
    logger_.info("Short variable count: %ld", shortAssignments);
    logger_.info("Variable expansion count: %ld", expansions);
    logger_.info("Has eval: %{bool}d", hasEval);
    return shortAssignments >= 8 && expansions >= 8 && hasEval;
}

bool XcodeSpyScanner::isMalicious(std::string_view script, std::string_view reconstructed) const {
    const std::int64_t scriptCount = countSuspiciousCommands(script);
    const std::int64_t reconstructedCount = countSuspiciousCommands(reconstructed);
    const std::string folded = platform::foldCase(reconstructed);
    // Used only for the log line below; the verdict depends on `anyMatched`.
    std::string matched;
    bool anyMatched = false;
    for (std::string_view pattern : kMaliciousPatterns) {
        if (folded.find(pattern) == std::string::npos) {
            continue;
        }
        if (anyMatched) {
            matched.append(", ");
        }
        matched.append(pattern);
        anyMatched = true;
    }
    logger_.info("Matched suspicious patterns: %s", matched);
    const bool obfuscated = isObfuscated(script);
    return obfuscated && reconstructedCount >= scriptCount && anyMatched;
}

}  // namespace quillon::detectors::xcodespy

/*
 * Declares the fixed list of analyses and, for each, its discovery configuration and rule
 * descriptions. Every configuration and rule list here is a function-local static built on first
 * call and returned by reference, so each call yields the same object; Cycle relies on that by
 * comparing configurations by address. The list's order is the cycle's order, and findAnalysis and
 * isClassicRule search it linearly.
 */
#include "scan/Analyses.h"

#include "detectors/buildscripts/BuildScriptRules.h"
#include "detectors/buildscripts/BuildScriptScanner.h"
#include "detectors/xcodespy/XcodeSpyScanner.h"
#include "detectors/xcsset/XCSSETScanner.h"

namespace quillon::scan {

using platform::FileURL;

const core::DiscoveryConfiguration& xcssetDiscoveryConfiguration() {
    static const core::DiscoveryConfiguration configuration{
        {"xcconfig", "pbxproj", "sh", "swift", "m", "mm", "plist", "xcassets"}, true};
    return configuration;
}

const core::DiscoveryConfiguration& xcodeSpyDiscoveryConfiguration() {
    static const core::DiscoveryConfiguration configuration{{"xcconfig", "pbxproj"}, true};
    return configuration;
}

const core::DiscoveryConfiguration& buildScriptsDiscoveryConfiguration() {
    // The reference comes from the scanner; since Cycle compares it by address, each call must
    // return the same object.
    return detectors::buildscripts::BuildScriptScanner::discovery();
}

namespace {

// Copies each table entry's id, severity, title, explanation and attack into a RuleDescription,
// giving every rule of the table the same help text.
template <typename Table>
std::vector<core::RuleDescription> describe(const Table& table, std::string_view help) {
    std::vector<core::RuleDescription> described;
    for (const auto& rule : table) {
        described.push_back(
            {rule.id, rule.severity, rule.title, rule.explanation, rule.attack, help});
    }
    return described;
}

constexpr std::string_view kReviewHelp =
    "Review the file; accept a reviewed finding with a baseline.";

const std::vector<core::RuleDescription>& xcssetRules() {
    static const auto rules = describe(detectors::xcsset::XCSSETScanner::rules(), kReviewHelp);
    return rules;
}

const std::vector<core::RuleDescription>& xcodeSpyRules() {
    // The XcodeSpy scan has a single rule, wrapped in a one-element vector so describe can iterate
    // it.
    static const auto rules =
        describe(std::vector{detectors::xcodespy::XcodeSpyScanner::rule()}, kReviewHelp);
    return rules;
}

const std::vector<core::RuleDescription>& buildScriptRules() {
    static const auto rules = describe(detectors::buildscripts::rules(),
                                       "Each result says where the script runs and what to do "
                                       "about it.");
    return rules;
}

}  // namespace

const std::vector<Analysis>& analyses() {
    // Order matters: xcodespy's onlyAfterClean refers to the analyses before it, and Cycle builds
    // its walk's configuration list in this order. Buildscripts has a null reads filter and is not
    // classic, so Taking::classic and isClassicRule pass it over; xcodespy has no window form, so
    // Taking::window leaves it out.
    static const std::vector<Analysis> list = {
        {.name = "xcsset",
         .files = xcssetDiscoveryConfiguration,
         .reads = detectors::xcsset::XCSSETScanner::reads,
         .digestion = {},
         .run = runXCSSETPipeline,
         .runInWindow = runXCSSETInWindow,
         .rules = xcssetRules,
         .onlyAfterClean = false,
         .classic = true},
        {.name = "xcodespy",
         .files = xcodeSpyDiscoveryConfiguration,
         .reads = detectors::xcodespy::XcodeSpyScanner::reads,
         .digestion = {detectors::xcodespy::XcodeSpyScanner::reads,
                       detectors::xcodespy::XcodeSpyScanner::digest},
         .run = runXcodeSecurityPipeline,
         .runInWindow = nullptr,
         .rules = xcodeSpyRules,
         .onlyAfterClean = true,
         .classic = true},
        {.name = "buildscripts",
         .files = buildScriptsDiscoveryConfiguration,
         .reads = nullptr,
         .digestion = {detectors::buildscripts::BuildScriptScanner::takesDigest,
                       detectors::buildscripts::BuildScriptScanner::digest},
         .run = runBuildScriptsPipeline,
         .runInWindow = runBuildScriptsInWindow,
         .rules = buildScriptRules,
         .onlyAfterClean = false,
         .classic = false},
    };
    return list;
}

// Matches the name exactly; an unknown name gives null.
const Analysis* findAnalysis(std::string_view name) {
    for (const Analysis& analysis : analyses()) {
        if (analysis.name == name) {
            return &analysis;
        }
    }
    return nullptr;
}

// Only classic analyses' rules are searched, so a build-script rule id gives false; the first call
// builds those rule lists.
bool isClassicRule(std::string_view ruleId) {
    for (const Analysis& analysis : analyses()) {
        if (!analysis.classic) {
            continue;
        }
        for (const auto& rule : analysis.rules()) {
            if (rule.id == ruleId) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace quillon::scan

/*
 * Scores build settings, asset catalogs, project files and shell scripts for XCSSET-like content.
 * scan reads the text, buildContext gathers unique base64 candidates (standalone runs, then echo
 * and printf arguments) and keeps those that decode to UTF-8, and judge runs score and adds
 * previews. score marks which fixed keywords the text holds and walks a ten-row rule table whose
 * order must match rules(): each fired row gives a listing line, a typed finding and, outside
 * dependency paths, its points. A file too large to hold goes to scanInPieces, which supplies only
 * the keyword mask, so the base64 rules cannot fire for it.
 */
#include "detectors/xcsset/XCSSETScanner.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <initializer_list>
#include <optional>
#include <unordered_set>

#include "detectors/xcsset/PayloadMatchers.h"
#include "platform/Base64.h"
#include "platform/KeywordSet.h"
#include "platform/Regex.h"
#include "platform/TextFile.h"
#include "platform/Unicode.h"

namespace quillon::detectors::xcsset {

using platform::FileURL;
using platform::Regex;

namespace {

// Compared for exact equality with the extension LowercaseExtension yields; a file with any other
// extension, or none, is never scanned.
constexpr std::array<std::string_view, 4> kScannableExtensions = {"xcconfig", "xcassets", "pbxproj",
                                                                  "sh"};

// Matched as substrings of the lowercased whole path. "package.swift" has no slash, so a file
// named "mypackage.swift" also counts as a dependency.
constexpr std::array<std::string_view, 7> kDependencyMarkers = {
    "/pods/",        "/carthage/", "/swiftpm/",    "/sourcepackages/",
    "/deriveddata/", "/.build/",   "package.swift"};

bool contains(std::string_view text, std::string_view keyword) {
    return text.find(keyword) != std::string_view::npos;
}

// One row of the score table: whether it fired for this context, the line the listing shows, and
// the points it adds unless the file is a dependency.
struct Rule {
    bool fires;
    std::string finding;
    std::int64_t points;
};

}  // namespace

bool XCSSETScanner::canScan(const FileURL& file) const {
    return reads(file);
}

bool XCSSETScanner::reads(const FileURL& file) {
    const platform::LowercaseExtension extension(file);
    return std::find(kScannableExtensions.begin(), kScannableExtensions.end(), extension.view()) !=
           kScannableExtensions.end();
}

// An unreadable file logs its failure when one is given and returns score 0 without setting
// judged.
core::ScanResult XCSSETScanner::scan(const FileURL& file) const {
    platform::TextFileRead read = platform::readTextFileUpTo(file.path(), kInMemoryLimit);
    if (read.tooLarge) {
        return scanInPieces(file, read.size);
    }
    if (!read.text) {
        if (!read.failure.empty()) {
            platform::ReadFailureLog::note(file.path(), read.failure);
        }
        return core::ScanResult{file, 0, {}};
    }
    ScanContext context = buildContext(file, std::move(*read.text));
    core::ScanResult result = judge(context);
    // Another scan of this cycle may read the file next.
    platform::SharedReads::giveBack(file.path(), std::move(context.content));
    return result;
}

// A 24-character run of letters passes; 22 characters fail the multiple-of-4 test and 19 fail the
// length test. '=' belongs to the alphabet, so it is accepted at any position, not just at the
// end.
bool XCSSETScanner::isValidCandidate(std::string_view candidate) {
    // Every accepted character is ASCII, so bytes and characters count alike here.
    return candidate.size() >= 20 && candidate.size() % 4 == 0 &&
           candidate.find_first_not_of(kBase64Alphabet) == std::string_view::npos;
}

std::vector<std::string> XCSSETScanner::extractShellPayloads(std::string_view content) const {
    std::vector<std::string> payloads;
    // The echo pattern's matches, then the printf pattern's, each in text order.
    for (const auto finder : {findEchoArguments, findPrintfArguments}) {
        finder(content, [&](const Regex::Match& match) {
            const auto group = match.group(content, 1);
            if (!group) {
                return true;
            }
            // Only line feeds and spaces are removed, so an argument wrapped across "\r\n" keeps
            // its '\r' and then fails the alphabet test.
            std::string cleaned;
            cleaned.reserve(group->size());
            for (char c : *group) {
                if (c != '\n' && c != ' ') {
                    cleaned.push_back(c);
                }
            }
            if (isValidCandidate(cleaned)) {
                payloads.push_back(std::move(cleaned));
            }
            return true;
        });
    }
    return payloads;
}

XCSSETScanner::ScanContext XCSSETScanner::buildContext(const FileURL& file,
                                                       std::string content) const {
    // Candidates are views into the text and the extracted payloads until they prove unique:
    // a file of a million copies of one run holds one copy, not a million.
    std::vector<std::string_view> candidates;
    // Standalone runs come first, so when a run and a shell argument have equal text, the
    // first-seen order follows the run.
    findStandaloneRuns(content, [&](const Regex::Match& match) {
        const std::string_view run = match.text(content);
        if (isValidCandidate(run)) {
            candidates.push_back(run);
        }
        return true;
    });
    // Kept in a named vector because candidates holds views into these strings until the loop
    // below copies the unique ones.
    const std::vector<std::string> payloads = extractShellPayloads(content);
    candidates.insert(candidates.end(), payloads.begin(), payloads.end());

    ScanContext context;
    context.file = file;
    // Views compare by content, so the second of two equal runs adds nothing and keeps no copy.
    std::unordered_set<std::string_view> seen;
    for (const std::string_view candidate : candidates) {
        if (seen.insert(candidate).second) {
            context.encodedStrings.emplace_back(candidate);
        }
    }
    for (const auto& encoded : context.encodedStrings) {
        // Every unique candidate stays in encodedStrings whether or not it decodes, so the base64
        // payload count includes candidates that fail to decode or are not UTF-8.
        std::optional<std::string> decoded = platform::decodeBase64(encoded);
        if (decoded && platform::isValidUtf8(*decoded)) {
            context.decodedPayloads.push_back(std::move(*decoded));
        }
    }
    context.isDependency = isDependencyPath(file);
    // Moved only after every view into it has been copied into encodedStrings.
    context.content = std::move(content);
    return context;
}

bool XCSSETScanner::isDependencyPath(const FileURL& file) {
    const std::string path = platform::lowercase(file.path());
    return std::any_of(kDependencyMarkers.begin(), kDependencyMarkers.end(),
                       [&](std::string_view marker) { return contains(path, marker); });
}

// Called with the uncapped total: a project file with a script phase scores 40 + 135 = 175, which
// still gives the critical line. A dependency file always totals 0 and gets no line.
std::string_view XCSSETScanner::severityLine(std::int64_t score) {
    if (score >= 90)
        return "SEVERITY: CRITICAL (XCSSET-like behavior)";
    if (score >= 60)
        return "SEVERITY: HIGH suspicion";
    if (score >= 30)
        return "SEVERITY: MEDIUM suspicion";
    return {};
}

namespace {

// Bit k of the keyword mask stands for kKeywords[k], so has() depends on this order; fifteen
// keywords fit in the 64-bit mask. Because these are substring tests, any text holding "bash" also
// holds "sh".
const std::vector<std::string_view> kKeywords = {
    "curl",      "bash",         "sh",           "base64",
    "echo",      "chmod +x",     "chmod 777",    "http://",
    "https://",  "shellscript",  "runscript",    "pbxshellscriptbuildphase",
    "launchctl", "launchagents", "launchdaemons"};

// A function-local static, built once on first use; C++ guarantees its initialisation is done once
// even when several threads scan at once.
const platform::KeywordSet& keywordSet() {
    static const platform::KeywordSet set(kKeywords);
    return set;
}

// The first line of `text` holding one of `needles` (lowercase), by ASCII case, numbered from
// 1, with its text cut to 400 bytes; nothing when none does (a file judged in pieces).
std::optional<std::pair<std::uint32_t, std::string>> firstLineHolding(
    std::string_view text, std::initializer_list<std::string_view> needles) {
    // The earliest offset over all needles: each needle's search stops at the best offset found so
    // far, so a later needle can only move it earlier.
    std::size_t best = std::string_view::npos;
    for (const std::string_view needle : needles) {
        // Needles are compared with the lowercased text byte by byte, so they must be given in
        // lowercase.
        for (std::size_t at = 0; at + needle.size() <= text.size() && at < best; ++at) {
            std::size_t k = 0;
            while (k < needle.size() &&
                   std::tolower(static_cast<unsigned char>(text[at + k])) == needle[k]) {
                ++k;
            }
            if (k == needle.size()) {
                best = at;
                break;
            }
        }
    }
    if (best == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t begin =
        text.rfind('\n', best) == std::string_view::npos ? 0 : text.rfind('\n', best) + 1;
    // With no line feed after the match, find returns npos and min makes the text's end the end of
    // the line.
    const std::size_t end = std::min(text.find('\n', best), text.size());
    const auto line =
        static_cast<std::uint32_t>(std::count(text.begin(), text.begin() + best, '\n') + 1);
    std::string shown(text.substr(begin, std::min<std::size_t>(end - begin, 400)));
    // Trailing carriage returns and spaces are trimmed, so a CRLF line shows without its '\r'.
    while (!shown.empty() && (shown.back() == '\r' || shown.back() == ' ')) {
        shown.pop_back();
    }
    return std::make_pair(line, std::move(shown));
}

}  // namespace

core::ScanResult XCSSETScanner::scanInPieces(const FileURL& file, std::uint64_t size) const {
    // Above 16 GiB (16 << 30 bytes) nothing is read, and the result has score 0 and is not judged.
    if (size > kLargestFile) {
        platform::ReadFailureLog::note(file.path(), "larger than 16 GB; not read");
        return core::ScanResult{file, 0, {}};
    }
    // The keyword rules hold across pieces: each piece starts with the end of the one before,
    // as long as the longest keyword. The base64 rules need the whole text and are not run.
    std::uint64_t present = 0;
    const bool read =
        platform::readFileInPieces(file.path(), 8u << 20, 32, [&](std::string_view piece) {
            // Bits are ORed together, so a keyword found in any piece stays set.
            present |= keywordSet().find(piece);
            return true;
        });
    if (!read) {
        // A failed piecewise read returns score 0, not judged, and adds no note here.
        return core::ScanResult{file, 0, {}};
    }
    platform::ReadFailureLog::note(
        file.path(),
        "larger than 256 MB; judged in pieces by its keywords, its base64 payloads "
        "not extracted");
    ScanContext context;
    context.file = file;
    context.isDependency = isDependencyPath(file);
    context.keywords = present;
    return judge(context);
}

core::ScanResult XCSSETScanner::score(const ScanContext& context) const {
    // One pass finds every keyword. The tests are substring tests on the full lowercase of the
    // content, which the keyword set answers without lowercasing but for two rare characters.
    const platform::KeywordSet& keywords = keywordSet();
    std::optional<std::uint64_t> present = context.keywords;
    // The mask from scanInPieces is used as given; otherwise the ASCII pass runs, and the
    // lowercase pass runs only when that gives no answer.
    if (!present) {
        present = keywords.findInAscii(context.content);
    }
    if (!present) {
        present = keywords.findInLowercase(context.content);
    }
    // Looks up the keyword's index in kKeywords; a keyword missing from the list always reads as
    // absent.
    const auto has = [&](std::string_view keyword) {
        for (std::size_t k = 0; k < kKeywords.size(); ++k) {
            if (kKeywords[k] == keyword) {
                return (*present >> k & 1) != 0;
            }
        }
        return false;
    };

    const bool projectFile = context.file.pathExtension() == "pbxproj";
    // Row i must describe the same rule as rules()[i], because each typed finding takes its id,
    // title and severity from that index. Example: a non-dependency project file naming curl and a
    // script phase fires rows 1, 6 and 7 for 90 + 40 + 135 = 265, which is capped to 100.
    const std::array<Rule, 10> lines = {{
        {has("curl") && (has("bash") || has("sh")),
         "CRITICAL: remote download \u2192 execution (curl | bash)", 90},
        {has("base64") && has("sh"), "CRITICAL: base64 decoded execution chain", 85},
        {has("echo") && has("base64") && has("bash"),
         "CRITICAL: echo \u2192 base64 \u2192 bash injection chain", 85},
        {has("chmod +x") || has("chmod 777"),
         "HIGH: executable permission escalation (chmod detected)", 60},
        {has("http://") || has("https://"), "MEDIUM: remote URL reference detected", 50},
        {projectFile, "HIGH: Xcode project file", 40},
        {projectFile && (has("shellscript") || has("runscript") || has("pbxshellscriptbuildphase")),
         "CRITICAL: Xcode build-phase script injection", 135},
        {!context.encodedStrings.empty(),
         "HIGH: Base64 payloads detected (" + std::to_string(context.encodedStrings.size()) + ")",
         60},
        {!context.decodedPayloads.empty(), "CRITICAL: decoded executable payload present", 80},
        {has("launchctl") || has("launchagents") || has("launchdaemons"),
         "HIGH: persistence mechanism detected", 70},
    }};

    std::int64_t total = 0;
    std::vector<std::string> findings;
    std::vector<core::Finding> typed;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Rule& rule = lines[i];
        if (!rule.fires) {
            continue;
        }
        findings.push_back(rule.finding);
        // A dependency still lists and types every fired rule; only its points are withheld.
        if (!context.isDependency) {
            total += rule.points;
        }
        const core::ClassicRule& described = rules()[i];
        core::Finding finding;
        finding.ruleId = std::string(described.id);
        finding.severity = described.severity;
        finding.title = std::string(described.title);
        finding.location.file = context.file.path();
        finding.location.line = 1;
        finding.message = rule.finding;
        finding.evidence = rule.finding;
        if (described.id == "xcsset-chmod") {
            // Placed where the text the rule matched first stands; the rule line stays first in
            // the evidence, which fingerprints take.
            if (auto where = firstLineHolding(context.content, {"chmod +x", "chmod 777"})) {
                finding.location.line = where->first;
                finding.evidence += "\n" + where->second;
            }
        }
        typed.push_back(std::move(finding));
    }
    if (const std::string_view severity = severityLine(total); !severity.empty()) {
        // Inserted at the front, so the severity line precedes the rule lines.
        findings.insert(findings.begin(), std::string(severity));
    }
    if (context.isDependency) {
        // Inserted after the severity line, so the dependency notice always comes first.
        findings.insert(findings.begin(), "INFO: dependency path (ignored in scoring)");
    }
    // The cap comes after severity was chosen on the uncapped total.
    core::ScanResult result{context.file, std::min<std::int64_t>(total, 100), std::move(findings)};
    // Digests are taken only when some rule fired and the scanner was built with digests on. The
    // version 1 digest is added only for paths in the given set.
    if (!typed.empty() && digests_) {
        // The text as judged here stands in the findings' fingerprints: no second read.
        result.contentDigest = core::fileDigest(context.content);
        if (legacyDigests_ && legacyDigests_->contains(context.file.path())) {
            result.legacyContentDigest = core::contentDigest(context.content);
        }
    }
    result.typed = std::move(typed);
    return result;
}

const std::vector<core::ClassicRule>& XCSSETScanner::rules() {
    using core::Severity;
    // Built once. Each title repeats the line score prints for that rule; the base64 payload title
    // stops at "(" because score appends the count. Only the chmod rule has high severity, and
    // every other rule has low severity whatever word its title begins with.
    static const std::vector<core::ClassicRule> kRules = {
        {"xcsset-remote-download-execution",
         "CRITICAL: remote download \u2192 execution (curl | bash)", Severity::low,
         "curl and a shell in one file",
         "The file mentions curl and bash or sh. A score contribution of the XCSSET scan; it does "
         "not decide its verdict.",
         "T1105"},
        {"xcsset-base64-execution-chain", "CRITICAL: base64 decoded execution chain", Severity::low,
         "base64 and a shell in one file",
         "The file mentions base64 and sh. A score contribution of the XCSSET scan.", "T1027"},
        {"xcsset-echo-base64-bash", "CRITICAL: echo \u2192 base64 \u2192 bash injection chain",
         Severity::low, "echo, base64 and bash in one file",
         "The file mentions echo, base64 and bash. A score contribution of the XCSSET scan.",
         "T1027"},
        {"xcsset-chmod", "HIGH: executable permission escalation (chmod detected)", Severity::high,
         "Executable permission escalation (chmod)",
         "The file makes something executable with chmod +x or chmod 777, the XCSSET way of "
         "planting a binary. This is the finding the XCSSET scan's verdict rests on.",
         "T1222.002"},
        {"xcsset-remote-url", "MEDIUM: remote URL reference detected", Severity::low,
         "Remote URL in the file", "The file names an http or https address. A score contribution.",
         ""},
        {"xcsset-project-file", "HIGH: Xcode project file", Severity::low, "Xcode project file",
         "The file is a project file. A score contribution every project file gets.", ""},
        {"xcsset-build-phase-script", "CRITICAL: Xcode build-phase script injection", Severity::low,
         "Project file with a script phase",
         "The project file holds a script phase. A score contribution of the XCSSET scan.",
         "T1059.004"},
        {"xcsset-base64-payloads", "HIGH: Base64 payloads detected (", Severity::low,
         "Base64 payloads in the file",
         "The file holds long base64 runs or base64 passed to echo or printf. A score "
         "contribution.",
         "T1027"},
        {"xcsset-decoded-payload", "CRITICAL: decoded executable payload present", Severity::low,
         "Decoded payload with commands",
         "A base64 payload of the file decodes to text with shell commands. A score contribution.",
         "T1027"},
        {"xcsset-persistence", "HIGH: persistence mechanism detected", Severity::low,
         "Launch agent or launchctl mentioned",
         "The file mentions launchctl, LaunchAgents or LaunchDaemons. A score contribution.",
         "T1543.001"},
    };
    return kRules;
}

core::ScanResult XCSSETScanner::judge(const ScanContext& context) const {
    core::ScanResult result = score(context);
    // judged marks a result that was actually scored, as opposed to the score-0 results of
    // unreadable files.
    result.judged = true;
    result.encodedPreviews.reserve(context.encodedStrings.size());
    for (const auto& encoded : context.encodedStrings) {
        // Previews are cut by graphemes rather than bytes: 80 for encoded strings and 200 for
        // decoded payloads.
        result.encodedPreviews.emplace_back(platform::prefixGraphemes(encoded, 80));
    }
    result.decodedPreviews.reserve(context.decodedPayloads.size());
    for (const auto& payload : context.decodedPayloads) {
        result.decodedPreviews.emplace_back(platform::prefixGraphemes(payload, 200));
    }
    return result;
}

}  // namespace quillon::detectors::xcsset

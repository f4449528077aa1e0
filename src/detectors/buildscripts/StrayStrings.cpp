/*
 * Looks again at strings and settings that nothing in the project runs, and judges them for what
 * they would run. judgeStrayStrings evaluates each stray string, and each .xcconfig value that
 * mayRunCode accepts, as shell code. It reports only complete chains that run decoded data, run
 * downloaded content or open a remote shell. judgeEncodedSettings takes long unreferenced settings
 * that look like base64 or hex and peels up to six encoding or compression layers. When the result
 * is readable text whose trace shows a threat or starts a listed program, it reports one medium
 * finding per file and key.
 */
#include "detectors/buildscripts/StrayStrings.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "analysis/shell/Decoders.h"
#include "detectors/buildscripts/ScriptFiles.h"

namespace quillon::detectors::buildscripts {

namespace shell = analysis::shell;
using core::Finding;

void judgeStrayStrings(ScanContext& scan) {
    // Settings that scripts used were judged where they ran.
    std::set<std::pair<std::string, std::uint32_t>> judged;
    for (const auto& record : scan.settings.records()) {
        if (scan.referenced(record.key)) {
            judged.insert({record.location.file, record.location.line});
        }
    }
    // One shape for both kinds of site. An .xcconfig value has an empty projectDir, and the
    // evaluation falls back to an empty Environment whenever projectEnvironment returns null.
    struct Site {
        std::string file;
        std::string projectDir;
        std::string text;
        std::uint32_t line;
    };
    std::vector<Site> sites;
    for (const auto& stray : scan.strayStrings) {
        sites.push_back({stray.file, stray.projectDir, stray.string.text, stray.string.line});
    }
    for (const auto& record : scan.settings.records()) {
        if (record.location.file.ends_with(".xcconfig") && mayRunCode(record.value)) {
            sites.push_back({record.location.file, "", record.value, record.location.line});
        }
    }
    for (const auto& site : sites) {
        if (judged.contains({site.file, site.line})) {
            continue;
        }
        // These are fixed limits rather than scan.limitsFor. 2u << 20 is 2,097,152 bytes.
        analysis::shell::Limits limits;
        limits.steps = 4000;
        limits.bytes = 2u << 20;
        const shell::Environment* environment = scan.settings.projectEnvironment(site.projectDir);
        // Passing site.line as the starting line makes the trace's lines count from the site's own
        // line.
        const shell::Trace trace = shell::ShellEvaluator::evaluate(
            site.text, environment != nullptr ? *environment : shell::Environment(), limits,
            site.line);
        ScriptOrigin origin;
        origin.runner = Runner::strayString;
        origin.fixedLine = true;
        origin.location.file = site.file;
        origin.location.line = site.line;
        origin.location.container = "a string nothing runs";
        origin.remedy = "Remove the string at " + site.file + ":" + std::to_string(site.line) +
                        " (nothing in the project runs it yet, but it holds a working chain)";
        origin.scriptText = site.text;
        // judgeTrace may raise other rules for the same trace; those are dropped, and only the
        // three chain rules are reported for a string that nothing runs.
        for (auto& finding : judgeTrace(trace, origin)) {
            if (finding.ruleId == ids::kDecodedDataExecuted ||
                finding.ruleId == ids::kDownloadedContentExecuted ||
                finding.ruleId == ids::kRemoteShell) {
                scan.report.findings.push_back(std::move(finding));
            }
        }
    }
}

void judgeEncodedSettings(ScanContext& scan) {
    std::set<std::string> reported;
    for (const auto& record : scan.settings.records()) {
        // A setting is skipped when its key is referenced (it is judged where it runs), when it is
        // shorter than 64 characters, or when it looks like neither base64 nor hex at that
        // threshold.
        if (scan.referenced(record.key) || record.value.size() < 64 ||
            !(shell::looksBase64(record.value, 64) || shell::looksHex(record.value, 64))) {
            continue;
        }
        std::vector<core::DecodedLayer> layers;
        std::string text = record.value;
        // Each round removes one layer. For example, base64 of gzipped text decodes in round 0 to
        // gzip bytes, which are not printable. Round 1 inflates them to text, which ends the loop,
        // leaving layers = [base64, gzip].
        for (int round = 0; round < 6; ++round) {
            shell::Decoded decoded;
            const char* method = nullptr;
            // Quotes, spaces and newlines are stripped before sniffing, so a quoted or wrapped
            // value still matches its magic bytes or alphabet.
            std::string trimmed = text;
            trimmed.erase(std::remove_if(trimmed.begin(), trimmed.end(),
                                         [](char c) {
                                             return c == '"' || c == '\'' || c == ' ' || c == '\n';
                                         }),
                          trimmed.end());
            if (trimmed.size() >= 2 && static_cast<unsigned char>(trimmed[0]) == 0x1f &&
                static_cast<unsigned char>(trimmed[1]) == 0x8b) {
                decoded = shell::inflate(trimmed, 1u << 20);
                method = "gzip";
            } else if (trimmed.starts_with("BZh")) {
                decoded = shell::bunzip2(trimmed, 1u << 20);
                method = "bzip2";
            } else if (trimmed.starts_with("\xFD"
                                           "7zXZ")) {
                decoded = shell::unxz(trimmed, 1u << 20);
                method = "xz";
            } else if (shell::looksHex(trimmed, 64) &&
                       trimmed.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
                decoded = shell::decodeHexPlain(trimmed, 1u << 20);
                method = "hex";
            } else if (shell::looksBase64(trimmed, 64)) {
                decoded = shell::decodeBase64Lenient(trimmed, 1u << 20);
                method = "base64";
            } else {
                break;
            }
            // A failed or empty decode stops peeling, but any layers decoded earlier are kept and
            // judged below.
            if (!decoded.ok || decoded.bytes.empty()) {
                break;
            }
            text = std::move(decoded.bytes);
            // Each layer records at most the first 4096 bytes of its output.
            layers.push_back({method, text.substr(0, 4096)});
            // Stop once the output is at least 95% printable and no longer looks encoded; output
            // that still looks encoded goes round again.
            if (shell::printableShare(text) >= 0.95 && !shell::looksBase64(text, 64) &&
                !shell::looksHex(text, 64)) {
                break;
            }
        }
        // A value is dropped if no layer decoded it, or if the last output is still mostly binary,
        // including after all six rounds.
        if (layers.empty() || shell::printableShare(text) < 0.95) {
            continue;
        }
        const shell::Trace trace =
            shell::ShellEvaluator::evaluate(text, {}, scan.limitsFor(text.size()), 1);
        scan.spend(trace);
        ScriptOrigin origin;
        origin.runner = Runner::buildSetting;
        origin.fixedLine = true;
        origin.location = record.location;
        origin.scriptText = record.value;
        const auto inner = judgeTrace(trace, origin);
        // Either a threat that judgeTrace reports or a mere call to one of the listed programs
        // qualifies the setting.
        const bool commands =
            std::any_of(inner.begin(), inner.end(), core::isThreat) ||
            std::any_of(trace.commands.begin(), trace.commands.end(), [](const auto& c) {
                return c.name == "curl" || c.name == "wget" || c.name == "sh" || c.name == "bash" ||
                       c.name == "eval" || c.name == "osascript" || c.name == "python3";
            });
        // The key joins file and setting name with a separator, so a setting that appears in
        // several configurations of one file is reported once.
        if (!commands || !reported.insert(record.location.file + '\x1f' + record.key).second) {
            continue;
        }
        Finding finding;
        finding.ruleId = std::string(ids::kEncodedSetting);
        finding.severity = core::Severity::medium;
        finding.title = std::string(rule(ids::kEncodedSetting).title);
        finding.location = record.location;
        // The decoded preview runs to the first newline, capped at 160 characters; when there is
        // no newline, npos makes the min pick 160.
        finding.message = "The build setting " + record.key +
                          (record.configuration.empty() ? "" : " (" + record.configuration + ")") +
                          " holds encoded shell commands that nothing in the project runs yet."
                          " It decodes to: " +
                          text.substr(0, std::min<std::size_t>(text.find('\n'), 160));
        finding.evidence = record.key + " = " + record.value.substr(0, 200) +
                           (record.value.size() > 200 ? "…" : "");
        finding.layers = std::move(layers);
        finding.remediation =
            "Remove the build setting " + record.key + " from " + record.location.file + ".";
        // The fingerprint is computed only after every field that feeds it has been set.
        finding.fingerprint = core::computeFingerprint(finding);
        scan.report.findings.push_back(std::move(finding));
    }
}

}  // namespace quillon::detectors::buildscripts

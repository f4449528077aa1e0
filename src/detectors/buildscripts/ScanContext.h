#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "analysis/shell/ShellEvaluator.h"
#include "detectors/buildscripts/BuildScriptRules.h"
#include "detectors/buildscripts/BuildScriptScanner.h"
#include "detectors/buildscripts/SettingsResolver.h"
#include "formats/pbxproj/PlistValue.h"
#include "platform/FileURL.h"
#include "platform/TextFile.h"

namespace quillon::detectors::buildscripts {

class ProjectModels;

// One scan of a folder (or of a machine's start-up places), as the sources see it: the paths
// they show, the reads they make, the diagnostics and findings they add, the settings they
// resolve, and the queue that evaluates and judges every script they hand it. The sources
// (sources/) decide what each file is and what in it runs; the context runs it.
//
// Paths inside the scan are spelt from the folder's resolved path, so that ".", "x/.", a
// trailing slash or a link to the folder all give the same paths, and what a script names is
// found among the walked files however the folder was given. Reads stay in the folder: a link
// out of it is named, never read. Budgets are per scan, with a share per script that grows
// with its size. One thread; `files` must outlive the context.
class ScanContext {
  public:
    ScanContext(const platform::FileURL& folder, const std::vector<platform::FileURL>& files,
                ProjectModels* models = nullptr);
    ScanContext(const ScanContext&) = delete;
    ScanContext& operator=(const ScanContext&) = delete;

    // --- Where things are
    const std::string& root() const { return root_; }
    const std::vector<platform::FileURL>& files() const { return files_; }
    // The models of earlier scans' project files; null when none are kept.
    ProjectModels* models() const { return models_; }
    // A walked path (under the folder as given) spelt from the folder's resolved path, and the
    // reverse: the spelling other scans of the cycle read the file by (platform::SharedReads).
    std::string resolvedSpelling(const std::string& walked) const;
    std::string walkedSpelling(const std::string& path) const;
    // A path as findings show it: relative to the folder, or "~/..." in a home.
    std::string relative(std::string_view path) const;
    bool inside(std::string_view path) const;
    // Marks a listed file, which lies in the folder without resolving it.
    void noteWalked(const std::string& path) { walked_.insert(path); }
    // Whether the walk listed a file, by its resolved spelling.
    bool listed(const std::string& path) const { return walked_.contains(path); }
    // The folder is a home whose start-up places are judged: paths show as "~/...".
    void judgeStartupPlaces();
    bool judgingStartup() const { return startup_; }

    // --- Reads and what they find
    // Once per path and message.
    void diagnose(const std::string& path, std::string message);
    // Whether a file lies in the folder once its links are resolved: a link out of the project
    // must not carry another file's text into the report.
    bool reachable(const std::string& path);
    // A file of the project, whole. One over the size limit is no text: the callers that judge
    // such a file by a streaming pass (`streams`) say so there, the others say here that it
    // was not judged; lastReadTooLarge() tells them apart.
    platform::TextLoan read(const std::string& path, bool streams = false);
    bool lastReadTooLarge() const { return tooLarge_; }
    // A file the checkout lacks that the build makes: named under a setting for a build
    // location, under a folder builds generate (Flutter's ephemeral, build, DerivedData), or
    // where a .gitignore of the folder leaves it out.
    bool madeAtBuildTime(const std::string& written, const std::string& path);

    // --- The script queue
    // Scripts run by scripts run by ..., as deep as code within code is followed.
    static constexpr int kDeepestRun = 8;
    // Evaluates and judges one script. `shown`: the text as the project shows it, where `text`
    // wraps it (an interpreter phase's code, handed over in a variable); what the rules call
    // hidden is hidden from both. Queues the project files it runs.
    void analyse(std::string_view text, const analysis::shell::Environment& environment,
                 const ScriptOrigin& origin, const std::string& projectDir, int depth,
                 std::uint32_t firstLine, std::string_view shown = {});
    // A file a phase or script runs, or a script of the project: a program in another language
    // is read by that language's reader (`reader`, or its #! line or extension).
    void analyseText(const std::string& path, std::string_view text,
                     const analysis::shell::Environment& environment, const ScriptOrigin& origin,
                     const std::string& projectDir, int depth, std::string_view reader = {});
    // A file that runs on its own (a hook, a CI script): read, judged, and what it runs after.
    void analyseFile(const std::string& path, Runner runner,
                     const analysis::shell::Environment& environment, const std::string& kind,
                     const std::string& remedy);
    // A phase or action that another interpreter runs ("/usr/bin/python3" and code), judged as
    // that interpreter handed the code.
    void analyseInterpreterPhase(const std::string& shellPath, const std::string& script,
                                 const ScriptOrigin& origin,
                                 const analysis::shell::Environment& environment,
                                 const std::string& projectDir);
    // A file of the folder a script runs, queued once; what lies past kDeepestRun is said.
    void queueScript(std::string path, const analysis::shell::Environment& environment,
                     const std::string& projectDir, const std::string& runBy, int depth,
                     const std::string& reader = {}, Runner startedBy = Runner::buildPhase);
    // The Swift files below a package's source folder, each queued as a program run by
    // `runBy`; the folder walked only within the scanned folder, and only kSourceEntries deep.
    static constexpr std::size_t kSourceEntries = 10'000;
    void queueSources(const std::string& packageDir, const std::string& folder,
                      const analysis::shell::Environment& environment, const std::string& runBy,
                      int depth, Runner startedBy);
    void runQueue();
    // A project file, settings file or scheme too large to hold: its strings that may run code,
    // read in pieces and judged like the strings of any project file.
    void streamStrings(const std::string& path, const std::string& projectDir);
    analysis::shell::Limits limitsFor(std::size_t scriptBytes) const;
    void spend(const analysis::shell::Trace& trace);
    bool isAnalysed(const std::string& path) const { return analysed_.contains(path); }
    // False when it was analysed already.
    bool markAnalysed(const std::string& path) { return analysed_.insert(path).second; }
    // Whether a script read the variable (a setting it used was judged where it ran).
    bool referenced(const std::string& name) const { return referenced_.contains(name); }

    // --- What the sources add to
    BuildScriptReport report;
    bool survey = false;  // the report's commands and ways are wanted
    SettingsResolver settings{*this};
    // Quoted strings of project and settings files that may run code, for the look at strings
    // nothing runs.
    struct StrayString {
        std::string file;  // relative
        std::string projectDir;
        formats::pbxproj::QuotedString string;
    };
    std::vector<StrayString> strayStrings;
    std::set<std::string> startupNoted;         // settings noted, by key, file and value
    std::unordered_set<std::string> madeNamed;  // files named as made at build time
    // Gradle source folders judged build logic or not, by the folder above src/.
    std::unordered_map<std::string, bool> gradleBuildLogic;
    // While a target's phases are judged: the files they wrote so far, for the phases after.
    std::optional<analysis::shell::Files> carried;

  private:
    struct Pending {
        std::string path;
        analysis::shell::Environment environment;
        std::string runBy;
        std::string projectDir;
        int depth = 0;
        std::string reader;  // "make" for a Makefile; empty: by its #! line or extension
        Runner startedBy = Runner::buildPhase;  // who started the chain that runs it
    };

    bool ignoredByGit(const std::string& where);
    void carryWrites(const analysis::shell::Trace& trace);
    void streamScript(const std::string& path, const ScriptOrigin& origin,
                      const analysis::shell::Environment& environment, std::string_view reader);
    static std::string runner(const core::FindingLocation& location);

    std::string walkRoot_;
    std::string root_;
    std::string homeMark_;  // "~/" in front of the paths shown, when the folder is a home
    bool startup_ = false;  // judging a machine's start-up places
    const std::vector<platform::FileURL>& files_;
    ProjectModels* models_;
    std::set<std::string> referenced_;
    std::unordered_set<std::string> analysed_;
    std::unordered_set<std::string> walked_;  // the listed files, in the resolved spelling
    std::unordered_set<std::string> diagnosed_;
    bool tooLarge_ = false;  // the last read found its file over the limit
    std::deque<Pending> queue_;
    std::size_t bytesLeft_ = 256u << 20;
    std::size_t stepsLeft_ = 400'000;
};

}  // namespace quillon::detectors::buildscripts

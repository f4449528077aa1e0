/*
 * Turns quillon-scan's command line into ScanOptions with CLI11, or into the exit status that
 * reading it ended with. parseScanOptions first builds the pipeline names, which are cycle,
 * classic and one per scan::analyses() entry. It then registers the scan and mode options, which
 * write straight into a local ScanOptions and a few locals. After the parse it derives the
 * pipeline, the fail threshold and the mode, in that order. Last come the checks between options,
 * which CLI11 cannot express and which refuse with status 2.
 */
#include "cli/ScanOptions.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <map>

#include "platform/LineWriter.h"
#include "report/DocumentFormats.h"

namespace quillon::cli {

namespace {

// The options that shape a scan and its report.
void addScanOptions(CLI::App& app, ScanOptions& options, std::string& pipelineName,
                    std::string& failOn, const std::map<std::string, std::string>& pipelines,
                    const std::string& alone) {
    // `pipelines` maps each name to itself, so the case-insensitive transformer rewrites "Classic"
    // to "classic" and choices.at() later finds it. The empty description keeps CLI11's generated
    // list out of the help, which already names every choice.
    app.add_option("--pipeline", pipelineName,
                   "cycle: what the monitor runs, the classic scans then the build-script "
                   "analysis; classic: the XCSSET scan, then the XcodeSpy scan when the first is "
                   "clean; " +
                       alone + ": one alone")
        ->transform(CLI::CheckedTransformer(pipelines, CLI::ignore_case).description(""))
        ->default_str("cycle");
    app.add_option("--log-level", options.logLevel,
                   "Log records at this level or above go to standard error")
        ->check(CLI::IsMember({"off", "error", "info", "debug"}))
        ->default_str("off");
    // The same list of names feeds both the help text and the IsMember check, so a format added to
    // report::documentFormats() is documented and accepted at once.
    std::string formatHelp = "text: the scan listing and reports";
    std::vector<std::string> formatNames = {"text"};
    for (const report::DocumentFormat& document : report::documentFormats()) {
        formatHelp += "; " + std::string(document.name) + ": " + std::string(document.description);
        formatNames.emplace_back(document.name);
    }
    app.add_option("--format", options.format, formatHelp)
        ->check(CLI::IsMember(formatNames))
        ->default_str("text");
    app.add_option("--baseline", options.baselinePath,
                   "Accept the findings whose fingerprints FILE lists (a high or critical one "
                   "only with a reason): they stay visible, marked suppressed, and no longer "
                   "count for the verdict")
        ->option_text("FILE");
    app.add_option("--write-baseline", options.writeBaselinePath,
                   "Write the fingerprints of the current findings to FILE (the classic scans' "
                   "only where they decide a verdict), for review and --baseline")
        ->option_text("FILE");
    app.add_flag("--fail-on-scan-errors", options.failOnScanErrors,
                 "Exit with status 2 when a file could not be read or judged whole");
    app.add_option("--fail-on", failOn,
                   "Exit with status 1 exactly when an incident the baseline does not accept is "
                   "at least this severe, threat or not (without it: when a threat is found)")
        ->check(CLI::IsMember({"low", "medium", "high", "critical"}))
        ->option_text("SEVERITY");
    // Without extra arguments each --exclude takes one glob, so words after it go to FOLDER
    // instead of being read as more globs.
    app.add_option("--exclude", options.excludes,
                   "Leave out the files GLOB matches, relative to the folder (repeatable): a "
                   "glob without a / matches a name at any depth, one that matches a folder "
                   "leaves out all below it; a script a build phase runs is still followed")
        ->option_text("GLOB")
        ->allow_extra_args(false);
    app.add_option("--config", options.configPath,
                   "Take exclusions, the baseline and the fail threshold from this TOML file "
                   "(default: each folder's own .quillon.toml, which can only leave files out "
                   "of the classic scans and only make the run fail sooner, and names no "
                   "baseline)")
        ->option_text("FILE");
    app.add_option("--output", options.outputPath,
                   "Write the report to FILE instead of standard output, whole or not at all")
        ->option_text("FILE");
    app.add_flag("-q,--quiet", options.quiet,
                 "Print nothing on standard output (errors still go to standard error); the "
                 "exit status and --output still tell");
    app.add_flag("-v,--verbose", options.verbose,
                 "Text: the full listing, every classic scan's block and every finding, before "
                 "the summary line (without it: the incidents from medium up, then the summary)");
    app.add_flag("--no-color", options.noColour,
                 "No colours in text output (they appear only on a terminal, and never when "
                 "NO_COLOR is set)");
}

// The options that ask for something other than a scan.
CLI::Option* addModeOptions(CLI::App& app, ScanOptions& options, bool& checkMachine) {
    // With expected(0, 1), a bare --history leaves historyRange empty, so only the option's count
    // can tell that it was given; that is why this Option is returned.
    CLI::Option* history =
        app.add_option("--history", options.historyRange,
                       "Instead of a scan: each incident of the folder's git history in RANGE "
                       "(A..B, or one revision and all before it; default HEAD), with the commits "
                       "that brought and removed it, read from the repository without a "
                       "checkout (text or json)")
            ->expected(0, 1)
            ->option_text("[RANGE]");
    app.add_option("--diff", options.diffBase,
                   "Instead of a scan: what the folder's files add to what the build runs since "
                   "the commit BASE: scripts a build runs that were not there, scripts that can "
                   "now do more, new incidents (exit status 1 when one runs code it does not "
                   "show, or an incident is new)")
        ->option_text("BASE")
        ->excludes(history);
    app.add_flag("--check-machine", checkMachine,
                 "Instead of a scan: judge what starts for this user without a build (shell "
                 "start-up files, ~/.ssh/rc, the git configuration and its hooks folder, user "
                 "services, autostart entries, launch agents, the crontab), reading only (exit "
                 "status 1 on a high or critical incident)");
    app.add_option("FOLDER", options.folders,
                   "The project folders to scan, one after the other (default: the current "
                   "folder)");
    return history;
}

// Writes "quillon-scan: <why>" as one line on standard error and yields 2, the usage-error status.
int refuse(const std::string& why) {
    platform::writeWholeLine(STDERR_FILENO, "quillon-scan: " + why);
    return 2;
}

}  // namespace

std::variant<ScanOptions, int> parseScanOptions(int argc, char** argv) {
    CLI::App app{
        "Scans Xcode project folders for build-time malware of the XCSSET and XcodeSpy kinds.\n"
        "Exit status: 0 clean (or a baseline written), 1 threat found (with --fail-on: a\n"
        "incident at or above its severity), 2 usage error, unusable folder, an output that\n"
        "could not be written, or (with --fail-on-scan-errors) a file that could not be read.",
        "quillon-scan"};
    app.set_version_flag("--version", std::string("quillon-scan ") + QUILLON_VERSION);

    // emplace never overwrites, so an analysis named "cycle" or "classic" would not replace the
    // built-in meaning. `alone` collects the analysis names as "a, b, c" for the help text.
    std::map<std::string, PipelineChoice> choices = {{"cycle", PipelineChoice::cycle},
                                                     {"classic", PipelineChoice::classic}};
    std::string alone;
    for (const scan::Analysis& analysis : scan::analyses()) {
        choices.emplace(std::string(analysis.name),
                        PipelineChoice{PipelineChoice::Kind::one, &analysis});
        alone += (alone.empty() ? "" : ", ") + std::string(analysis.name);
    }
    std::map<std::string, std::string> names;
    for (const auto& entry : choices) {
        names.emplace(entry.first, entry.first);
    }
    ScanOptions options;
    std::string pipelineName = "cycle";
    std::string failOn;
    bool checkMachine = false;
    addScanOptions(app, options, pipelineName, failOn, names, alone);
    const CLI::Option* historyOption = addModeOptions(app, options, checkMachine);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // app.exit() prints the help, the version or the error. A zero status from it is kept, and
        // any other status becomes 2.
        const int status = app.exit(error);
        return status == 0 ? 0 : 2;
    }
    // at() finds the name, because the transformer only lets map keys through and the default
    // "cycle" is one of them.
    options.pipeline = choices.at(pipelineName);
    options.failOn = core::severityNamed(failOn);
    // The modes are tried in order, check-machine, history, diff, write-baseline, then scan. For
    // example, "--diff main --write-baseline b.json" is diff mode and is then refused below.
    options.mode = checkMachine                         ? Mode::checkMachine
                   : historyOption->count() > 0         ? Mode::history
                   : !options.diffBase.empty()          ? Mode::diff
                   : !options.writeBaselinePath.empty() ? Mode::writeBaseline
                                                        : Mode::scan;
    // This returns before the "." default is applied, so the check-machine folder list stays
    // empty.
    if (options.mode == Mode::checkMachine) {
        if (!options.folders.empty() || options.format != "text") {
            return refuse("--check-machine takes no folder and writes text");
        }
        return options;
    }
    // "--history FOLDER": the optional range took the folder.
    if (options.mode == Mode::history && options.folders.empty() && !options.historyRange.empty()) {
        options.folders.push_back(std::move(options.historyRange));
        options.historyRange.clear();
    }
    if (options.folders.empty()) {
        options.folders.push_back(".");  // the folder it is run in, as other CI scanners do
    }
    // Mode precedence hides --write-baseline behind history and diff, so only this check reports
    // the combination.
    const bool history = options.mode == Mode::history;
    if ((history || options.mode == Mode::diff) &&
        (options.format == "sarif" || !options.writeBaselinePath.empty())) {
        return refuse(std::string(history ? "--history" : "--diff") +
                      " writes text or JSON, and no baseline");
    }
    return options;
}

}  // namespace quillon::cli

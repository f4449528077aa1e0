#include "cli/ScanCommand.h"

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <unordered_set>

#include "cli/HistoryCommand.h"
#include "cli/ScanConfiguration.h"
#include "core/CycleRules.h"
#include "platform/AtomicFile.h"
#include "platform/LineWriter.h"
#include "platform/Log.h"
#include "platform/TextEscapes.h"
#include "platform/TextFile.h"
#include "platform/WorkTree.h"
#include "report/ClassicFindings.h"
#include "report/DocumentFormats.h"
#include "report/IncidentText.h"
#include "report/ListingPrinter.h"
#include "report/MachineText.h"
#include "scan/MachineCheck.h"

namespace quillon::cli {

namespace pipelines = scan;
using platform::FileURL;

namespace {

// A path or message for a standard-error line: it may name a file of the scanned project.
std::string shown(std::string_view text) {
    return platform::showControls(text, false);
}

// Colours only for a person at a terminal who has not asked for none (no-color.org).
bool wantsColour(bool refused, bool toFile) {
    if (refused || toFile || ::isatty(STDOUT_FILENO) != 1) {
        return false;
    }
    const char* noColour = std::getenv("NO_COLOR");
    const char* term = std::getenv("TERM");
    return (noColour == nullptr || *noColour == '\0') &&
           (term == nullptr || std::string_view(term) != "dumb");
}

// A pipeline's verdict once accepted findings are left out: a finding that makes a verdict is
// high or critical, whichever analysis made it.
void applyBaseline(pipelines::PipelineRun& run, const report::Baseline& baseline,
                   const std::string& folder) {
    if (run.classic) {
        // Made once here; the printers take them from the run.
        run.findings = report::classicFindings(run, folder);
    }
    run.clean = core::cleanAfterAcceptance(
        run.clean, run.findings,
        [&](const core::Finding& finding) { return baseline.accepts(finding); });
}

// An entry that names a high or critical finding but gives no reason accepts nothing; said, so
// that a baseline written before reasons were required does not fail a run unexplained.
void warnOfEntriesWithoutReason(const report::FolderReport& report,
                                const report::Baseline& baseline, const std::string& path) {
    std::unordered_set<const report::BaselineEntry*> refused;
    for (const auto& finding : report.findings) {
        if (baseline.refusedForNoReason(finding)) {
            refused.insert(baseline.entry(finding.fingerprint));
        }
    }
    if (!refused.empty()) {
        platform::writeWholeLine(
            STDERR_FILENO,
            "quillon-scan: " + shown(path) + ": " + std::to_string(refused.size()) +
                (refused.size() == 1 ? " entry names" : " entries name") +
                " a high or critical finding but gives no reason, so accepts nothing here; "
                "write in its \"reason\" why it is safe");
    }
}

// What --write-baseline puts in an entry's reason: who accepted it and when, to be replaced by
// a person's own words where it matters.
std::string writtenBaselineReason() {
    const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    const std::chrono::year_month_day date{today};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return std::string("accepted by --write-baseline on ") + text;
}

}  // namespace

const PipelineChoice PipelineChoice::cycle{PipelineChoice::Kind::cycle, nullptr};
const PipelineChoice PipelineChoice::classic{PipelineChoice::Kind::classic, nullptr};

pipelines::CycleRun runPipelines(PipelineChoice choice, const FileURL& folder,
                                 pipelines::RunSink& sink, const report::Baseline* baseline,
                                 bool fingerprints, const std::vector<std::string>& excludes,
                                 const std::vector<std::string>& classicExcludes) {
    pipelines::CycleRun run;
    // One analysis alone walks and reads on its own, as it always did.
    pipelines::Cycle cycle =
        choice.kind == PipelineChoice::Kind::one
            ? pipelines::Cycle(folder)
            : pipelines::Cycle(folder, choice.kind == PipelineChoice::Kind::classic
                                           ? pipelines::Taking::classic
                                           : pipelines::Taking::all);
    cycle.setFingerprints(fingerprints || baseline != nullptr);
    cycle.setExcludes(excludes);
    cycle.setClassicExcludes(classicExcludes);
    const auto chosen = [&](const pipelines::Analysis& analysis) {
        switch (choice.kind) {
            case PipelineChoice::Kind::one:
                return &analysis == choice.analysis;
            case PipelineChoice::Kind::classic:
                return analysis.classic;
            case PipelineChoice::Kind::cycle:
                break;
        }
        return true;
    };
    // Analyses left out count as clean: one chosen alone runs whatever comes before it.
    run.clean =
        core::runCycleSteps(pipelines::analyses(), [&](const pipelines::Analysis& analysis) {
            if (!chosen(analysis)) {
                return true;
            }
            pipelines::PipelineRun pipeline = analysis.run(cycle, sink);
            if (baseline != nullptr) {
                applyBaseline(pipeline, *baseline, folder.path());
            }
            const bool clean = pipeline.clean;
            run.pipelines.push_back(std::move(pipeline));
            return clean;
        });
    run.excludedFiles = cycle.excludedFiles();
    return run;
}

int runScanCommand(int argc, char** argv) {
    CLI::App app{
        "Scans Xcode project folders for build-time malware of the XCSSET and XcodeSpy kinds.\n"
        "Exit status: 0 clean (or a baseline written), 1 threat found (with --fail-on: a\n"
        "incident at or above its severity), 2 usage error, unusable folder, an output that\n"
        "could not be written, or (with --fail-on-scan-errors) a file that could not be read.",
        "quillon-scan"};
    app.set_version_flag("--version", std::string("quillon-scan ") + QUILLON_VERSION);

    std::map<std::string, PipelineChoice> choices = {{"cycle", PipelineChoice::cycle},
                                                     {"classic", PipelineChoice::classic}};
    std::string alone;
    for (const pipelines::Analysis& analysis : pipelines::analyses()) {
        choices.emplace(std::string(analysis.name),
                        PipelineChoice{PipelineChoice::Kind::one, &analysis});
        alone += (alone.empty() ? "" : ", ") + std::string(analysis.name);
    }
    std::map<std::string, std::string> names;
    for (const auto& entry : choices) {
        names.emplace(entry.first, entry.first);
    }
    std::string pipelineName = "cycle";
    app.add_option("--pipeline", pipelineName,
                   "cycle: what the monitor runs, the classic scans then the build-script "
                   "analysis; classic: the XCSSET scan, then the XcodeSpy scan when the first is "
                   "clean; " +
                       alone + ": one alone")
        ->transform(CLI::CheckedTransformer(names, CLI::ignore_case).description(""))
        ->default_str("cycle");

    std::string logLevel = "off";
    app.add_option("--log-level", logLevel,
                   "Log records at this level or above go to standard error")
        ->check(CLI::IsMember({"off", "error", "info", "debug"}))
        ->default_str("off");

    std::string format = "text";
    std::string formatHelp = "text: the scan listing and reports";
    std::vector<std::string> formatNames = {"text"};
    for (const report::DocumentFormat& document : report::documentFormats()) {
        formatHelp += "; " + std::string(document.name) + ": " + std::string(document.description);
        formatNames.emplace_back(document.name);
    }
    app.add_option("--format", format, formatHelp)
        ->check(CLI::IsMember(formatNames))
        ->default_str("text");

    std::string baselinePath;
    app.add_option("--baseline", baselinePath,
                   "Accept the findings whose fingerprints FILE lists (a high or critical one "
                   "only with a reason): they stay visible, marked suppressed, and no longer "
                   "count for the verdict")
        ->option_text("FILE");
    std::string writeBaselinePath;
    app.add_option("--write-baseline", writeBaselinePath,
                   "Write the fingerprints of the current findings to FILE (the classic scans' "
                   "only where they decide a verdict), for review and --baseline")
        ->option_text("FILE");
    bool failOnScanErrors = false;
    app.add_flag("--fail-on-scan-errors", failOnScanErrors,
                 "Exit with status 2 when a file could not be read or judged whole");
    std::string failOn;
    app.add_option("--fail-on", failOn,
                   "Exit with status 1 exactly when an incident the baseline does not accept is "
                   "at least this severe, threat or not (without it: when a threat is found)")
        ->check(CLI::IsMember({"low", "medium", "high", "critical"}))
        ->option_text("SEVERITY");
    std::vector<std::string> excludes;
    app.add_option("--exclude", excludes,
                   "Leave out the files GLOB matches, relative to the folder (repeatable): a "
                   "glob without a / matches a name at any depth, one that matches a folder "
                   "leaves out all below it; a script a build phase runs is still followed")
        ->option_text("GLOB")
        ->allow_extra_args(false);
    std::string configPath;
    app.add_option("--config", configPath,
                   "Take exclusions, the baseline and the fail threshold from this TOML file "
                   "(default: each folder's own .quillon.toml, which can only leave files out "
                   "of the classic scans and only make the run fail sooner, and names no "
                   "baseline)")
        ->option_text("FILE");
    std::string outputPath;
    app.add_option("--output", outputPath,
                   "Write the report to FILE instead of standard output, whole or not at all")
        ->option_text("FILE");
    bool quiet = false;
    app.add_flag("-q,--quiet", quiet,
                 "Print nothing on standard output (errors still go to standard error); the "
                 "exit status and --output still tell");
    bool verbose = false;
    app.add_flag("-v,--verbose", verbose,
                 "Text: the full listing, every classic scan's block and every finding, before "
                 "the summary line (without it: the incidents from medium up, then the summary)");
    bool noColour = false;
    app.add_flag("--no-color", noColour,
                 "No colours in text output (they appear only on a terminal, and never when "
                 "NO_COLOR is set)");

    std::string historyRange;
    CLI::Option* historyOption =
        app.add_option("--history", historyRange,
                       "Instead of a scan: each incident of the folder's git history in RANGE "
                       "(A..B, or one revision and all before it; default HEAD), with the commits "
                       "that brought and removed it, read from the repository without a "
                       "checkout (text or json)")
            ->expected(0, 1)
            ->option_text("[RANGE]");

    std::string diffBase;
    app.add_option("--diff", diffBase,
                   "Instead of a scan: what the folder's files add to what the build runs since "
                   "the commit BASE: scripts a build runs that were not there, scripts that can "
                   "now do more, new incidents (exit status 1 when one runs code it does not "
                   "show, or an incident is new)")
        ->option_text("BASE")
        ->excludes(historyOption);

    bool checkMachine = false;
    app.add_flag("--check-machine", checkMachine,
                 "Instead of a scan: judge what starts for this user without a build (shell "
                 "start-up files, ~/.ssh/rc, the git configuration and its hooks folder, user "
                 "services, autostart entries, launch agents, the crontab), reading only (exit "
                 "status 1 on a high or critical incident)");

    std::vector<std::string> folderArguments;
    app.add_option("FOLDER", folderArguments,
                   "The project folders to scan, one after the other (default: the current "
                   "folder)");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error);
        return status == 0 ? 0 : 2;
    }
    if (checkMachine) {
        if (!folderArguments.empty() || format != "text") {
            platform::writeWholeLine(
                STDERR_FILENO, "quillon-scan: --check-machine takes no folder and writes text");
            return 2;
        }
        const scan::MachineCheck check = scan::checkMachine(platform::realMachine());
        // The printer shows the controls of every text it takes from the files.
        for (const auto& line :
             report::describeMachineCheck(check, {wantsColour(noColour, false), verbose})) {
            platform::standardOutput().writeLine(line);
        }
        if (check.threat()) {
            return 1;
        }
        return failOnScanErrors && !check.diagnostics.empty() ? 2 : 0;
    }
    const bool history = historyOption->count() > 0;
    // "--history FOLDER": the optional range took the folder.
    if (history && folderArguments.empty() && !historyRange.empty()) {
        folderArguments.push_back(std::move(historyRange));
        historyRange.clear();
    }
    if (folderArguments.empty()) {
        folderArguments.push_back(".");  // the folder it is run in, as other CI scanners do
    }
    const bool diff = !diffBase.empty();
    if ((history || diff) && (format == "sarif" || !writeBaselinePath.empty())) {
        platform::writeWholeLine(STDERR_FILENO, std::string("quillon-scan: ") +
                                                    (history ? "--history" : "--diff") +
                                                    " writes text or JSON, and no baseline");
        return 2;
    }
    const PipelineChoice choice = choices.at(pipelineName);

    for (const auto& folderArgument : folderArguments) {
        struct stat info {};
        if (::stat(folderArgument.c_str(), &info) != 0) {
            platform::writeWholeLine(STDERR_FILENO,
                                     "quillon-scan: " + shown(folderArgument) + ": no such folder");
            return 2;
        }
        if (!S_ISDIR(info.st_mode)) {
            platform::writeWholeLine(STDERR_FILENO,
                                     "quillon-scan: " + shown(folderArgument) + ": not a folder");
            return 2;
        }
    }
    std::optional<report::Baseline> baseline;
    if (!baselinePath.empty()) {
        std::string error;
        baseline = report::readBaseline(baselinePath, error);
        if (!baseline) {
            platform::writeWholeLine(STDERR_FILENO,
                                     "quillon-scan: " + shown(baselinePath) + ": " + shown(error));
            return 2;
        }
    }

    // What each folder is scanned with. A settings file named on the command line is the
    // caller's own and counts in full; a folder's own .quillon.toml comes with the project, which
    // may be the attacker's, so it can neither hide what the build runs nor let a threat pass:
    // its globs reach the classic scans alone, its fail-on only fails sooner, and a baseline it
    // names is not read (malware that edits a project can write both files).
    std::optional<ScanConfiguration> named;
    if (!configPath.empty()) {
        std::string error;
        named = readScanConfiguration(configPath, error);
        if (!named) {
            platform::writeWholeLine(STDERR_FILENO,
                                     "quillon-scan: " + shown(configPath) + ": " + shown(error));
            return 2;
        }
    }
    struct FolderSettings {
        std::optional<ScanConfiguration> configuration;
        bool own = false;  // the folder's own file
        std::vector<std::string> excludes;
        std::vector<std::string> classicExcludes;
        std::optional<report::Baseline> baseline;
        std::optional<core::Severity> failOn;      // decides the exit status alone
        std::optional<core::Severity> failSooner;  // fails the run besides
    };
    std::vector<FolderSettings> settings;
    for (const auto& folderArgument : folderArguments) {
        FolderSettings folder;
        folder.excludes = excludes;
        folder.configuration = named;
        if (!named) {
            const std::string own = FileURL(folderArgument, true).path() + "/.quillon.toml";
            struct stat info {};
            if (::lstat(own.c_str(), &info) == 0) {
                std::string error;
                folder.configuration = readScanConfiguration(own, error);
                if (!folder.configuration) {
                    platform::writeWholeLine(STDERR_FILENO,
                                             "quillon-scan: " + shown(own) + ": " + shown(error));
                    return 2;
                }
                folder.own = true;
            }
        }
        if (const auto& configuration = folder.configuration) {
            auto& into = folder.own ? folder.classicExcludes : folder.excludes;
            into.insert(into.end(), configuration->excludes.begin(), configuration->excludes.end());
            (folder.own ? folder.failSooner : folder.failOn) = configuration->failOn;
            if (configuration->baseline && folder.own) {
                platform::writeWholeLine(
                    STDERR_FILENO,
                    "quillon-scan: " + shown(configuration->path) +
                        ": its baseline is not used: a folder's own settings cannot accept "
                        "findings; name the baseline with --baseline or --config");
            } else if (configuration->baseline && !baseline) {
                std::string error;
                folder.baseline = report::readBaseline(*configuration->baseline, error);
                if (!folder.baseline) {
                    platform::writeWholeLine(
                        STDERR_FILENO,
                        "quillon-scan: " + shown(*configuration->baseline) + ": " + shown(error));
                    return 2;
                }
            }
        }
        if (!failOn.empty()) {
            folder.failOn = std::nullopt;  // the command line's, below
        }
        settings.push_back(std::move(folder));
    }

    // Refused before the scan, not after it: the scan may take minutes.
    if (!writeBaselinePath.empty()) {
        if (auto reason = platform::notRegularReason(writeBaselinePath)) {
            platform::writeWholeLine(
                STDERR_FILENO, "quillon-scan: " + shown(writeBaselinePath) + ": " + shown(*reason));
            return 2;
        }
    }

    // Made before the scan, so that an output that cannot be written costs no scan.
    std::optional<platform::AtomicFile> outputFile;
    if (!outputPath.empty()) {
        outputFile.emplace(outputPath);
        std::string failure;
        if (!outputFile->open(failure)) {
            platform::writeWholeLine(STDERR_FILENO,
                                     "quillon-scan: " + shown(outputPath) + ": " + shown(failure));
            return 2;
        }
    }
    const std::optional<core::Severity> failThreshold = core::severityNamed(failOn);

    if (logLevel != "off") {
        const platform::LogLevel minimum = logLevel == "debug"  ? platform::LogLevel::debug
                                           : logLevel == "info" ? platform::LogLevel::info
                                                                : platform::LogLevel::error;
        platform::setLogSink(std::make_shared<platform::StderrLogSink>(minimum));
    }

    // One thread writes here, and a CI log is read as a whole: lines go out in blocks.
    std::optional<platform::BufferedLineWriter> buffered;
    if (outputFile) {
        buffered.emplace(outputFile->fd());
    } else if (!quiet) {
        buffered.emplace(STDOUT_FILENO);
    }
    platform::LineWriter& output =
        buffered ? static_cast<platform::LineWriter&>(*buffered) : platform::nullOutput();
    const auto flush = [&] {
        if (buffered) {
            buffered->flush();
        }
    };
    // The report replaces --output's file only once whole.
    const auto commitOutput = [&] {
        std::string failure;
        if (outputFile && !outputFile->commit(failure)) {
            platform::writeWholeLine(STDERR_FILENO,
                                     "quillon-scan: " + shown(outputPath) + ": " + shown(failure));
            return false;
        }
        return true;
    };

    if (history || diff) {
        const int status =
            history ? runHistory(folderArguments, historyRange, format == "json", excludes, output)
                    : runDiff(folderArguments, diffBase, format == "json", excludes, output,
                              failThreshold);
        flush();
        return status != 2 && !commitOutput() ? 2 : status;
    }

    const bool text = format == "text";
    const bool several = folderArguments.size() > 1;
    // The classic scans alone keep their listing as it always was; whatever runs the build-script
    // analysis speaks in incidents, the listing only when asked for.
    const bool classicOnly = choice.kind == PipelineChoice::Kind::classic ||
                             (choice.kind == PipelineChoice::Kind::one && choice.analysis->classic);
    const bool incidentText = text && !classicOnly && !verbose;
    const bool summary = text && !classicOnly;
    const report::TextStyle style{wantsColour(noColour, outputFile.has_value()), false};
    const auto started = std::chrono::steady_clock::now();
    std::size_t filesRead = 0;
    std::size_t filesExcluded = 0;
    // What the text format prints carries names and text from the project.
    platform::VisibleLineWriter visible(output);
    std::vector<report::FolderReport> reports;
    bool scanErrors = false;
    for (std::size_t index = 0; index < folderArguments.size(); ++index) {
        const FileURL folder(folderArguments[index], true);
        const FolderSettings& with = settings[index];
        const report::Baseline* folderBaseline = baseline        ? &*baseline
                                                 : with.baseline ? &*with.baseline
                                                                 : nullptr;
        if (text && several) {
            visible.writeLine("=== " + folder.path());
        }
        if (text && with.configuration) {
            visible.writeLine(
                "SETTINGS: " + with.configuration->path +
                (with.own ? " (the folder's own: it leaves files out of the classic scans only, "
                            "and can only make the run fail sooner)"
                          : ""));
        }
        report::FolderReport report;
        report.folder = folder.path();
        // Code scanning places a result by its path from the repository's root.
        if (const auto root = platform::enclosingWorkTree(folder.path())) {
            report.root = *root;
            if (folder.path().size() > root->size()) {
                report.prefix =
                    folder.path().substr(root->size() == 1 ? 1 : root->size() + 1) + "/";
            }
        }
        {
            // Every file a scan found but could not read, whichever scan it was.
            platform::ReadFailureLog failures;
            // The classic listing alone prints no fingerprint: the scans need not make them.
            const bool fingerprints = !text || !classicOnly || folderBaseline ||
                                      !writeBaselinePath.empty() || failThreshold || with.failOn ||
                                      with.failSooner;
            report::ListingPrinter listing(visible);
            pipelines::TakenFiles tally(text && !incidentText
                                            ? static_cast<pipelines::RunSink&>(listing)
                                            : pipelines::nullSink());
            report.run = runPipelines(choice, folder, tally, folderBaseline, fingerprints,
                                      with.excludes, with.classicExcludes);
            filesRead += tally.paths().size();
            filesExcluded += report.run.excludedFiles;
            report::collectFindings(report, folderBaseline, fingerprints);
            if (folderBaseline != nullptr) {
                warnOfEntriesWithoutReason(report, *folderBaseline,
                                           baseline ? baselinePath : *with.configuration->baseline);
            }
            std::unordered_set<std::string> known;
            for (const auto& diagnostic : report.diagnostics) {
                known.insert(diagnostic.file);
            }
            for (const auto& failure : failures.failures()) {
                std::string file = report::relativePath(failure.path, folder.path());
                if (known.insert(file).second) {
                    report.diagnostics.push_back({std::move(file), failure.reason});
                }
            }
        }
        report.clean = report.run.clean;
        if (incidentText) {
            // Made visible field by field: the colours are the only escapes.
            for (const auto& line : report::describeIncidents(report, style)) {
                output.writeLine(line);
            }
        } else if (text && !report.diagnostics.empty()) {
            visible.writeLine("NOT FULLY JUDGED: " + std::to_string(report.diagnostics.size()) +
                              (report.diagnostics.size() == 1 ? " file" : " files") +
                              " could not be read or judged whole (named on standard error)");
        }
        flush();
        // Files that could not be judged are no proof of cleanliness: say so where people look.
        for (const auto& diagnostic : report.diagnostics) {
            scanErrors = true;
            platform::writeWholeLine(
                STDERR_FILENO, "quillon-scan: " + shown(folder.path() + "/" + diagnostic.file) +
                                   ": " + shown(diagnostic.message));
        }
        reports.push_back(std::move(report));
    }
    if (summary) {
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        output.writeLine(
            report::summaryLine(reports, {filesRead, took.count(), filesExcluded}, style));
    }
    if (const report::DocumentFormat* document = report::findDocumentFormat(format)) {
        output.writeLine(document->render(reports, QUILLON_VERSION));
    }
    flush();
    if (!commitOutput()) {
        return 2;
    }
    if (!writeBaselinePath.empty()) {
        // One entry per incident, listing its findings: one reason to write for each.
        std::vector<report::BaselineEntry> accepted;
        std::size_t grave = 0;
        const std::string reason = writtenBaselineReason();
        for (const auto& report : reports) {
            auto entries = report::baselineEntries(report);
            std::unordered_set<std::string> written;
            for (auto& entry : entries) {
                entry.reason = reason;
                written.insert(entry.fingerprint);
            }
            for (const auto& incident : report.incidents) {
                grave += incident.severity >= core::Severity::high &&
                         written.erase(incident.fingerprint) > 0;
            }
            accepted.insert(accepted.end(), std::make_move_iterator(entries.begin()),
                            std::make_move_iterator(entries.end()));
        }
        std::string failure;
        if (!platform::writeRegularFile(writeBaselinePath, report::renderBaseline(accepted),
                                        failure)) {
            platform::writeWholeLine(
                STDERR_FILENO, "quillon-scan: " + shown(writeBaselinePath) + ": " + shown(failure));
            return 2;
        }
        if (grave > 0) {
            platform::writeWholeLine(
                STDERR_FILENO,
                "quillon-scan: " + shown(writeBaselinePath) + ": " + std::to_string(grave) +
                    (grave == 1 ? " entry accepts a high or critical incident"
                                : " entries accept high or critical incidents") +
                    "; replace \"" + reason + "\" with why each is safe before you commit it");
        }
    }
    if (failOnScanErrors && scanErrors) {
        return 2;
    }
    // Writing a baseline is the task asked for; the findings it accepts are no failure of it.
    if (!writeBaselinePath.empty()) {
        return 0;
    }
    const auto anyAtLeast = [](const report::FolderReport& report, core::Severity severity) {
        for (std::size_t i = 0; i < report.incidents.size(); ++i) {
            if (report.incidentSuppressions[i] == nullptr &&
                report.incidents[i].severity >= severity) {
                return true;
            }
        }
        return false;
    };
    bool failed = false;
    for (std::size_t index = 0; index < reports.size(); ++index) {
        const FolderSettings& with = settings[index];
        const auto threshold = failThreshold ? failThreshold : with.failOn;
        failed = failed ||
                 (threshold ? anyAtLeast(reports[index], *threshold) : !reports[index].clean) ||
                 (with.failSooner && anyAtLeast(reports[index], *with.failSooner));
    }
    return failed ? 1 : 0;
}

}  // namespace quillon::cli

#include "cli/ScanCommand.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <unordered_set>

#include "cli/HistoryCommand.h"
#include "cli/ScanConfiguration.h"
#include "cli/ScanOptions.h"
#include "core/CycleRules.h"
#include "machine/MachineCheck.h"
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
            refused.insert(baseline.entryFor(finding));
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
                                 const std::vector<std::string>& classicExcludes,
                                 bool everyAnalysis) {
    pipelines::CycleRun run;
    // One analysis alone walks and reads on its own, as it always did.
    pipelines::Cycle cycle =
        choice.kind == PipelineChoice::Kind::one
            ? pipelines::Cycle(folder)
            : pipelines::Cycle(folder, choice.kind == PipelineChoice::Kind::classic
                                           ? pipelines::Taking::classic
                                           : pipelines::Taking::all);
    cycle.setFingerprints(fingerprints || baseline != nullptr);
    if (baseline != nullptr) {
        cycle.setLegacyDigests(baseline->legacyFiles());
    }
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
    bool allClean = true;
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
            allClean = allClean && clean;
            run.pipelines.push_back(std::move(pipeline));
            return clean || everyAnalysis;
        });
    if (everyAnalysis) {
        run.clean = allClean;
    }
    run.excludedFiles = cycle.excludedFiles();
    return run;
}

namespace {

// What each folder is scanned with. A settings file named on the command line is the caller's
// own and counts in full; a folder's own .quillon.toml comes with the project, which may be the
// attacker's, so it can neither hide what the build runs nor let a threat pass: its globs reach
// the classic scans alone, its fail-on only fails sooner, and a baseline it names is not read
// (malware that edits a project can write both files).
struct FolderSettings {
    std::optional<ScanConfiguration> configuration;
    bool own = false;  // the folder's own file
    std::vector<std::string> excludes;
    std::vector<std::string> classicExcludes;
    std::optional<report::Baseline> baseline;
    std::optional<core::Severity> failOn;      // decides the exit status alone
    std::optional<core::Severity> failSooner;  // fails the run besides
};

// Everything read before a folder is scanned: made once, for every mode that scans folders.
struct Prepared {
    std::optional<report::Baseline> baseline;  // --baseline's
    std::vector<FolderSettings> folders;       // in the order of ScanOptions::folders
};

// How a mode ended; the exit status is decided from it in one place (exitStatus).
struct Outcome {
    bool refused = false;     // usage, an unusable input, or an output not written: status 2
    bool failed = false;      // a threat, or an incident at or above the threshold: status 1
    bool scanErrors = false;  // a file not read or judged whole
};

int exitStatus(const ScanOptions& options, const Outcome& outcome) {
    if (outcome.refused || (options.failOnScanErrors && outcome.scanErrors)) {
        return 2;
    }
    // Writing a baseline is the task asked for; the findings it accepts are no failure of it.
    if (options.mode == Mode::writeBaseline) {
        return 0;
    }
    return outcome.failed ? 1 : 0;
}

bool refuse(const std::string& path, const std::string& why) {
    platform::writeWholeLine(STDERR_FILENO, "quillon-scan: " + shown(path) + ": " + shown(why));
    return false;
}

// The settings of one folder, from --config or the folder's own file; nothing after saying why.
std::optional<FolderSettings> settingsFor(const ScanOptions& options, const std::string& folder,
                                          const std::optional<ScanConfiguration>& named,
                                          bool baselineNamed) {
    FolderSettings settings;
    settings.excludes = options.excludes;
    settings.configuration = named;
    if (!named) {
        const std::string own = FileURL(folder, true).path() + "/.quillon.toml";
        struct stat info {};
        if (::lstat(own.c_str(), &info) == 0) {
            std::string error;
            settings.configuration = readScanConfiguration(own, error);
            if (!settings.configuration) {
                refuse(own, error);
                return std::nullopt;
            }
            settings.own = true;
        }
    }
    if (const auto& configuration = settings.configuration) {
        auto& into = settings.own ? settings.classicExcludes : settings.excludes;
        into.insert(into.end(), configuration->excludes.begin(), configuration->excludes.end());
        (settings.own ? settings.failSooner : settings.failOn) = configuration->failOn;
        if (configuration->baseline && settings.own) {
            platform::writeWholeLine(
                STDERR_FILENO,
                "quillon-scan: " + shown(configuration->path) +
                    ": its baseline is not used: a folder's own settings cannot "
                    "accept findings; name the baseline with --baseline or --config");
        } else if (configuration->baseline && !baselineNamed) {
            std::string error;
            settings.baseline = report::readBaseline(*configuration->baseline, error);
            if (!settings.baseline) {
                refuse(*configuration->baseline, error);
                return std::nullopt;
            }
        }
    }
    if (options.failOn) {
        settings.failOn = std::nullopt;  // the command line's decides
    }
    return settings;
}

// The folders checked, the baseline and the settings read; nothing after saying why.
std::optional<Prepared> prepare(const ScanOptions& options) {
    for (const auto& folder : options.folders) {
        struct stat info {};
        if (::stat(folder.c_str(), &info) != 0) {
            refuse(folder, "no such folder");
            return std::nullopt;
        }
        if (!S_ISDIR(info.st_mode)) {
            refuse(folder, "not a folder");
            return std::nullopt;
        }
    }
    Prepared prepared;
    if (!options.baselinePath.empty()) {
        std::string error;
        prepared.baseline = report::readBaseline(options.baselinePath, error);
        if (!prepared.baseline) {
            refuse(options.baselinePath, error);
            return std::nullopt;
        }
    }
    std::optional<ScanConfiguration> named;
    if (!options.configPath.empty()) {
        std::string error;
        named = readScanConfiguration(options.configPath, error);
        if (!named) {
            refuse(options.configPath, error);
            return std::nullopt;
        }
    }
    for (const auto& folder : options.folders) {
        auto settings = settingsFor(options, folder, named, prepared.baseline.has_value());
        if (!settings) {
            return std::nullopt;
        }
        prepared.folders.push_back(std::move(*settings));
    }
    // Refused before the scan, not after it: the scan may take minutes.
    if (!options.writeBaselinePath.empty()) {
        if (auto reason = platform::notRegularReason(options.writeBaselinePath)) {
            refuse(options.writeBaselinePath, *reason);
            return std::nullopt;
        }
    }
    return prepared;
}

// Standard output, or --output's file, which the report replaces only once whole. One thread
// writes here, and a CI log is read as a whole: lines go out in blocks.
class ReportOutput {
  public:
    explicit ReportOutput(const ScanOptions& options) : path_(options.outputPath) {
        if (!path_.empty()) {
            file_.emplace(path_);
        }
        quiet_ = options.quiet;
    }
    // Made before the scan, so that an output that cannot be written costs no scan.
    bool open() {
        std::string failure;
        if (file_ && !file_->open(failure)) {
            return refuse(path_, failure);
        }
        if (file_) {
            buffered_.emplace(file_->fd());
        } else if (!quiet_) {
            buffered_.emplace(STDOUT_FILENO);
        }
        return true;
    }
    platform::LineWriter& writer() {
        return buffered_ ? static_cast<platform::LineWriter&>(*buffered_) : platform::nullOutput();
    }
    bool toFile() const { return file_.has_value(); }
    void flush() {
        if (buffered_) {
            buffered_->flush();
        }
    }
    bool commit() {
        std::string failure;
        return !file_ || file_->commit(failure) || refuse(path_, failure);
    }

  private:
    std::string path_;
    bool quiet_ = false;
    std::optional<platform::AtomicFile> file_;
    std::optional<platform::BufferedLineWriter> buffered_;
};

Outcome checkMachineMode(const ScanOptions& options) {
    const machine::MachineCheck check = machine::checkMachine(platform::realMachine());
    // The printer shows the controls of every text it takes from the files.
    for (const auto& line : report::describeMachineCheck(
             check, {wantsColour(options.noColour, false), options.verbose})) {
        platform::standardOutput().writeLine(line);
    }
    return {.failed = check.threat(), .scanErrors = !check.diagnostics.empty()};
}

Outcome historyMode(const ScanOptions& options, ReportOutput& output) {
    const int status = options.mode == Mode::history
                           ? runHistory(options.folders, options.historyRange,
                                        options.format == "json", options.excludes, output.writer())
                           : runDiff(options.folders, options.diffBase, options.format == "json",
                                     options.excludes, output.writer(), options.failOn);
    output.flush();
    return {.refused = status == 2 || !output.commit(), .failed = status == 1};
}

// The classic scans alone keep their listing as it always was; whatever runs the build-script
// analysis speaks in incidents in text, the listing only when asked for.
bool classicAlone(const PipelineChoice& choice) {
    return choice.kind == PipelineChoice::Kind::classic ||
           (choice.kind == PipelineChoice::Kind::one && choice.analysis->classic);
}

bool speaksInIncidents(const ScanOptions& options) {
    return options.format == "text" && !classicAlone(options.pipeline) && !options.verbose;
}

// One folder scanned with its settings into a report; the files it could not judge named on
// standard error.
report::FolderReport scanFolder(const ScanOptions& options, const FileURL& folder,
                                const FolderSettings& with, const report::Baseline* baseline,
                                platform::VisibleLineWriter& visible, std::size_t& filesRead) {
    report::FolderReport report;
    report.folder = folder.path();
    // Code scanning places a result by its path from the repository's root.
    if (const auto root = platform::enclosingWorkTree(folder.path())) {
        report.root = *root;
        if (folder.path().size() > root->size()) {
            report.prefix = folder.path().substr(root->size() == 1 ? 1 : root->size() + 1) + "/";
        }
    }
    const PipelineChoice choice = options.pipeline;
    const bool text = options.format == "text";
    const bool classicOnly = classicAlone(choice);
    const bool incidentText = speaksInIncidents(options);
    // Every file a scan found but could not read, whichever scan it was.
    platform::ReadFailureLog failures;
    // The classic listing alone prints no fingerprint: the scans need not make them.
    const bool fingerprints = !text || !classicOnly || baseline ||
                              !options.writeBaselinePath.empty() || options.failOn || with.failOn ||
                              with.failSooner;
    report::ListingPrinter listing(visible);
    scan::TakenFiles tally(text && !incidentText ? static_cast<scan::RunSink&>(listing)
                                                 : scan::nullSink());
    // A baseline written covers what runs once the threats before it are accepted: the XcodeSpy
    // scan, which follows only a clean XCSSET scan, runs as a run with this baseline will run it.
    report.run = runPipelines(choice, folder, tally, baseline, fingerprints, with.excludes,
                              with.classicExcludes, options.mode == Mode::writeBaseline);
    filesRead += tally.paths().size();
    report::collectFindings(report, baseline, fingerprints);
    if (baseline != nullptr) {
        warnOfEntriesWithoutReason(
            report, *baseline,
            options.baselinePath.empty() ? *with.configuration->baseline : options.baselinePath);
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
    report.clean = report.run.clean;
    return report;
}

struct Scanned {
    std::vector<report::FolderReport> reports;
    Outcome outcome;
};

// Every folder scanned, its report printed as the format asks, the output committed.
Scanned scanFolders(const ScanOptions& options, const Prepared& prepared, ReportOutput& output) {
    const bool text = options.format == "text";
    const bool several = options.folders.size() > 1;
    const bool classicOnly = classicAlone(options.pipeline);
    const bool incidentText = speaksInIncidents(options);
    const report::TextStyle style{wantsColour(options.noColour, output.toFile()), false};
    const auto started = std::chrono::steady_clock::now();
    std::size_t filesRead = 0;
    std::size_t filesExcluded = 0;
    // What the text format prints carries names and text from the project.
    platform::LineWriter& writer = output.writer();
    platform::VisibleLineWriter visible(writer);
    Scanned scanned;
    for (std::size_t index = 0; index < options.folders.size(); ++index) {
        const FileURL folder(options.folders[index], true);
        const FolderSettings& with = prepared.folders[index];
        const report::Baseline* baseline = prepared.baseline ? &*prepared.baseline
                                           : with.baseline   ? &*with.baseline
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
        report::FolderReport report =
            scanFolder(options, folder, with, baseline, visible, filesRead);
        filesExcluded += report.run.excludedFiles;
        if (incidentText) {
            // Made visible field by field: the colours are the only escapes.
            for (const auto& line : report::describeIncidents(report, style)) {
                writer.writeLine(line);
            }
        } else if (text && !report.diagnostics.empty()) {
            visible.writeLine("NOT FULLY JUDGED: " + std::to_string(report.diagnostics.size()) +
                              (report.diagnostics.size() == 1 ? " file" : " files") +
                              " could not be read or judged whole (named on standard error)");
        }
        output.flush();
        // Files that could not be judged are no proof of cleanliness: say so where people look.
        for (const auto& diagnostic : report.diagnostics) {
            scanned.outcome.scanErrors = true;
            platform::writeWholeLine(
                STDERR_FILENO, "quillon-scan: " + shown(folder.path() + "/" + diagnostic.file) +
                                   ": " + shown(diagnostic.message));
        }
        scanned.reports.push_back(std::move(report));
    }
    if (text && !classicOnly) {
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        writer.writeLine(
            report::summaryLine(scanned.reports, {filesRead, took.count(), filesExcluded}, style));
    }
    if (const report::DocumentFormat* document = report::findDocumentFormat(options.format)) {
        writer.writeLine(document->render(scanned.reports, QUILLON_VERSION));
    }
    output.flush();
    scanned.outcome.refused = !output.commit();
    return scanned;
}

Outcome scanMode(const ScanOptions& options, const Prepared& prepared, ReportOutput& output) {
    Scanned scanned = scanFolders(options, prepared, output);
    const auto anyAtLeast = [](const report::FolderReport& report, core::Severity severity) {
        for (std::size_t i = 0; i < report.incidents.size(); ++i) {
            if (report.incidentSuppressions[i] == nullptr &&
                report.incidents[i].severity >= severity) {
                return true;
            }
        }
        return false;
    };
    for (std::size_t index = 0; index < scanned.reports.size(); ++index) {
        const FolderSettings& with = prepared.folders[index];
        const report::FolderReport& report = scanned.reports[index];
        const auto threshold = options.failOn ? options.failOn : with.failOn;
        scanned.outcome.failed = scanned.outcome.failed ||
                                 (threshold ? anyAtLeast(report, *threshold) : !report.clean) ||
                                 (with.failSooner && anyAtLeast(report, *with.failSooner));
    }
    return scanned.outcome;
}

Outcome writeBaselineMode(const ScanOptions& options, const Prepared& prepared,
                          ReportOutput& output) {
    Scanned scanned = scanFolders(options, prepared, output);
    if (scanned.outcome.refused) {
        return scanned.outcome;
    }
    // One entry per incident, listing its findings: one reason to write for each.
    std::vector<report::BaselineEntry> accepted;
    std::size_t grave = 0;
    const std::string reason = writtenBaselineReason();
    for (const auto& report : scanned.reports) {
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
    const std::string& path = options.writeBaselinePath;
    std::string failure;
    if (!platform::writeRegularFile(path, report::renderBaseline(accepted), failure)) {
        refuse(path, failure);
        scanned.outcome.refused = true;
        return scanned.outcome;
    }
    if (grave > 0) {
        platform::writeWholeLine(STDERR_FILENO,
                                 "quillon-scan: " + shown(path) + ": " + std::to_string(grave) +
                                     (grave == 1 ? " entry accepts a high or critical incident"
                                                 : " entries accept high or critical incidents") +
                                     "; replace \"" + reason +
                                     "\" with why each is safe before you commit it");
    }
    return scanned.outcome;
}

void startLog(const ScanOptions& options) {
    if (options.logLevel != "off") {
        const platform::LogLevel minimum = options.logLevel == "debug"  ? platform::LogLevel::debug
                                           : options.logLevel == "info" ? platform::LogLevel::info
                                                                        : platform::LogLevel::error;
        platform::setLogSink(std::make_shared<platform::StderrLogSink>(minimum));
    }
}

Outcome runMode(const ScanOptions& options) {
    if (options.mode == Mode::checkMachine) {
        return checkMachineMode(options);
    }
    const std::optional<Prepared> prepared = prepare(options);
    ReportOutput output(options);
    if (!prepared || !output.open()) {
        return {.refused = true};
    }
    startLog(options);
    switch (options.mode) {
        case Mode::history:
        case Mode::diff:
            return historyMode(options, output);
        case Mode::writeBaseline:
            return writeBaselineMode(options, *prepared, output);
        case Mode::scan:
        case Mode::checkMachine:
            break;
    }
    return scanMode(options, *prepared, output);
}

}  // namespace

int runScanCommand(int argc, char** argv) {
    auto parsed = parseScanOptions(argc, argv);
    if (const int* status = std::get_if<int>(&parsed)) {
        return *status;
    }
    const ScanOptions& options = std::get<ScanOptions>(parsed);
    return exitStatus(options, runMode(options));
}

}  // namespace quillon::cli

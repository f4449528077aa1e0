/*
 * Implements the history and diff commands over git repositories. Both scan a tree through
 * scanTree, which runs the cycle pipelines and keeps each shown incident with its object key, rule
 * and location. runHistory hands scanTree to followIncidents to scan each tree the range needs.
 * runDiff mirrors a base commit into a scratch folder, scans both it and the current folder, and
 * compares the two. Errors go through refuse and end the command with status 2.
 */
#include "cli/HistoryCommand.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "cli/ScanCommand.h"
#include "history/BuildChanges.h"
#include "history/IncidentHistory.h"
#include "platform/FileStamp.h"
#include "platform/TextEscapes.h"
#include "report/HistoryText.h"

namespace quillon::cli {

namespace {

// Collects the incidents a tree shows, along with the paths read. When runs is given, every script
// run of every pipeline is appended to it.
history::TreeScan scanTree(const std::string& folder, const std::vector<std::string>& excludes,
                           std::vector<core::ScriptRun>* runs = nullptr) {
    history::TreeScan out;
    platform::InputLog inputs;
    report::FolderReport report;
    const platform::FileURL url(folder, true);
    report.folder = url.path();
    // Every file an analysis took, read or not: the classic scans read theirs outside the log.
    scan::TakenFiles taken;
    report.run = runPipelines(PipelineChoice::cycle, url, taken, nullptr, true, excludes);
    out.reads = taken.paths();
    report::collectFindings(report, nullptr, true);
    for (const auto& incident : report.incidents) {
        if (!report::isShownIncident(incident)) {
            continue;
        }
        // An incident's lead finding gives the rule and title; its where finding gives the
        // location that keys the object.
        const core::Finding& lead = report.findings[incident.lead];
        const core::FindingLocation& where = report.findings[incident.where].location;
        out.incidents.push_back({core::objectKey(where), incident.severity, lead.ruleId, lead.title,
                                 where, incident.fingerprint});
    }
    out.reads.insert(inputs.paths().begin(), inputs.paths().end());
    if (runs != nullptr) {
        for (const auto& pipeline : report.run.pipelines) {
            runs->insert(runs->end(), pipeline.runs.begin(), pipeline.runs.end());
        }
    }
    return out;
}

std::string scratchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR when set and not empty, otherwise /tmp.
    return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

// Writes one stderr line with the control characters of both texts escaped, since they come from
// the command line and the repository.
void refuse(const std::string& argument, const std::string& error) {
    platform::writeWholeLine(STDERR_FILENO,
                             "quillon-scan: " + platform::showControls(argument, false) + ": " +
                                 platform::showControls(error, false));
}

}  // namespace

int runHistory(const std::vector<std::string>& folders, const std::string& range, bool json,
               const std::vector<std::string>& excludes, platform::LineWriter& output) {
    const std::string scratch = scratchFolder();
    std::vector<history::HistoryReport> reports;
    for (const auto& argument : folders) {
        const std::string folder = platform::FileURL(argument, true).path();
        const auto started = std::chrono::steady_clock::now();
        std::string error;
        auto repository = history::GitRepository::open(folder, error);
        std::optional<history::HistoryReport> report;
        if (repository) {
            report = history::followIncidents(
                *repository, folder, range,
                [&](const std::string& tree) { return scanTree(tree, excludes); }, scratch, error);
        }
        // A folder that fails ends the whole command with 2 at once. Folders already done keep
        // their text output, but in JSON mode nothing is written.
        if (!report) {
            refuse(argument, error);
            return 2;
        }
        if (!json) {
            for (const auto& line : report::describeHistory(*report)) {
                output.writeLine(line);
            }
            // Time is measured per folder, from before opening the repository to the end of its
            // description.
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.2f s", took.count());
            output.writeLine(std::string("Time: ") + seconds);
        }
        reports.push_back(std::move(*report));
    }
    // JSON is written once, as one rendering of all folders' reports, and only after every folder
    // succeeded.
    if (json) {
        output.writeLine(report::renderHistoryJson(reports));
    }
    return 0;
}

// Returns 2 on the first folder that can't be handled, else 1 when the gate tripped for any
// folder, and 0 otherwise. Output is written only after all folders are done.
int runDiff(const std::vector<std::string>& folders, const std::string& base, bool json,
            const std::vector<std::string>& excludes, platform::LineWriter& output,
            std::optional<core::Severity> failOn) {
    std::vector<history::BuildChanges> all;
    bool gate = false;
    for (const auto& argument : folders) {
        const std::string folder = platform::FileURL(argument, true).path();
        std::string error;
        auto repository = history::GitRepository::open(folder, error);
        if (!repository) {
            refuse(argument, error);
            return 2;
        }
        const auto commit = repository->resolve(base);
        if (!commit) {
            refuse(argument, "'" + base + "' names no commit");
            return 2;
        }
        history::BuildChanges changes;
        changes.repository = repository->root();
        // The folder relative to the work tree root, empty when it is the root itself.
        const auto below = repository->below(folder);
        if (!below) {
            refuse(argument, "not inside the work tree " + repository->root());
            return 2;
        }
        changes.folder = *below;
        changes.base = repository->commit(*commit);
        const history::MirrorFolder mirror(scratchFolder());
        if (mirror.path().empty()) {
            refuse(argument, "cannot make a folder for the mirror in " + scratchFolder());
            return 2;
        }
        repository->mirror(mirror.path(), "", *commit);
        history::BuildPicture before;
        history::BuildPicture after;
        // With a repository at /r and the folder /r/app, below is "app", so the base copy scanned
        // is the mirror's app folder.
        const std::string mirrored =
            changes.folder.empty() ? mirror.path() : mirror.path() + "/" + changes.folder;
        std::error_code missing;
        // If the folder did not exist at the base commit, before keeps no incidents and no runs.
        if (std::filesystem::is_directory(mirrored, missing)) {
            before.incidents = scanTree(mirrored, excludes, &before.runs).incidents;
        }
        after.incidents = scanTree(folder, excludes, &after.runs).incidents;
        history::compareBuilds(before, after, changes);
        for (const auto& change : changes.runs) {
            // The gate trips when any run gained something hidesCode accepts, or when any listed
            // incident reaches failOn, which is high by default.
            gate = gate || std::any_of(change.gained.begin(), change.gained.end(),
                                       [](const std::string& c) { return history::hidesCode(c); });
        }
        gate = gate ||
               std::any_of(changes.incidents.begin(), changes.incidents.end(),
                           [&](const history::TrackedIncident& incident) {
                               return incident.severity >= failOn.value_or(core::Severity::high);
                           });
        all.push_back(std::move(changes));
    }
    if (json) {
        output.writeLine(report::renderChangesJson(all));
    } else {
        for (const auto& changes : all) {
            for (const auto& line : report::describeChanges(changes)) {
                output.writeLine(line);
            }
        }
    }
    return gate ? 1 : 0;
}

}  // namespace quillon::cli

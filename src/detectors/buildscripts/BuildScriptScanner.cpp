/*
 * Sends each file to the first input source that accepts it, then lets every source collect its
 * files in table order. After each source, the ScanContext's queue is drained, so the scripts that
 * source queued are judged before the next source begins. Stray strings and encoded settings are
 * judged last, the findings are sorted, and the report is moved out of the context. scan brackets
 * this with the models' beginScan and endScan and turns running out of memory into a report with
 * only a diagnostic. scanStartupPlaces runs a context with no discovered files, rooted at the home
 * folder.
 */
#include "detectors/buildscripts/BuildScriptScanner.h"

#include <algorithm>
#include <new>

#include "detectors/buildscripts/ProjectModels.h"
#include "detectors/buildscripts/ScanContext.h"
#include "detectors/buildscripts/ScriptFiles.h"
#include "detectors/buildscripts/StrayStrings.h"
#include "detectors/buildscripts/sources/ProjectSource.h"
#include "detectors/buildscripts/sources/Sources.h"

namespace quillon::detectors::buildscripts {

namespace {

// Each listed file goes to the first row that takes it; the rows then read their files in
// table order, each finishing the scripts it queued before the next begins.
BuildScriptReport scanFiles(ScanContext& scan, const std::vector<platform::FileURL>& files) {
    // `taken` runs parallel to the rows: taken[i] holds the paths that row i accepted.
    const auto rows = sources::all();
    std::vector<std::vector<std::string>> taken(rows.size());
    for (const auto& file : files) {
        if (file.isDirectory()) {
            continue;
        }
        // Matching and every later step use the spelling the context resolves, not the path as
        // discovered.
        std::string path = scan.resolvedSpelling(file.path());
        scan.noteWalked(path);
        const std::string extension = lowerExtension(path);
        const std::string parent = parentOf(path);
        // The file's own name is whatever follows the parent and its separator: "/p/app/run.sh"
        // with parent "/p/app" gives "run.sh".
        const std::string_view name = std::string_view(path).substr(parent.size() + 1);
        for (std::size_t row = 0; row < rows.size(); ++row) {
            const sources::Source& source = rows[row];
            // A row with a `takes` test decides by that test alone; otherwise the row accepts the
            // file by its extension list or by its `named` test.
            const bool listed = source.takes != nullptr
                                    ? source.takes(path)
                                    : std::find(source.extensions.begin(), source.extensions.end(),
                                                extension) != source.extensions.end() ||
                                          (source.named != nullptr && source.named(parent, name));
            if (listed) {
                // Moving the path is safe because the loop breaks at once and the path is not used
                // again.
                taken[row].push_back(std::move(path));
                break;
            }
        }
    }
    for (std::size_t row = 0; row < rows.size(); ++row) {
        for (const std::string& path : taken[row]) {
            rows[row].collect(scan, path);
        }
        // The queue is drained per row, so every script one row's files queued is finished before
        // the next row collects.
        scan.runQueue();
    }
    // These judgements come only after every row has collected and every queue has been drained.
    judgeStrayStrings(scan);
    judgeEncodedSettings(scan);
    core::sortFindings(scan.report.findings);
    return std::move(scan.report);
}

}  // namespace

const core::DiscoveryConfiguration& BuildScriptScanner::discovery() {
    // Built once, as the union of every source's extensions; initialising a function-local static
    // is thread-safe.
    static const core::DiscoveryConfiguration configuration = [] {
        core::DiscoveryConfiguration files;
        for (const sources::Source& source : sources::all()) {
            for (const std::string_view extension : source.extensions) {
                files.extensions.emplace(extension);
            }
        }
        files.named = sources::namedByAny;
        return files;
    }();
    return configuration;
}

BuildScriptReport BuildScriptScanner::scan(const platform::FileURL& folder,
                                           const std::vector<platform::FileURL>& files,
                                           ProjectModels* models) const {
    try {
        ScanContext scan(folder, files, models);
        scan.survey = options_.survey;
        if (models != nullptr) {
            // beginScan runs before any file is read; endScan runs only when scanFiles returns
            // normally.
            models->beginScan();
        }
        BuildScriptReport report = scanFiles(scan, files);
        if (models != nullptr) {
            models->endScan();
        }
        return report;
    } catch (const std::bad_alloc&) {
        // What was judged before is lost with the scan; the folder is said to be unjudged.
        BuildScriptReport report;
        // Any findings made before the failure are dropped; the folder as a whole, ".", gets the
        // diagnostic.
        report.diagnostics.push_back(
            {".", "the build-script analysis ran out of memory; the folder was not judged whole"});
        return report;
    }
}

BuildScriptReport BuildScriptScanner::scanStartupPlaces(
    const std::string& home, const std::vector<platform::PersistencePlace>& places) const {
    // The context gets an empty file list; the places themselves supply everything that is read.
    static const std::vector<platform::FileURL> kNoFiles;
    ScanContext scan(platform::FileURL(home, true), kNoFiles);
    sources::collectStartupPlaces(scan, places);
    core::sortFindings(scan.report.findings);
    return std::move(scan.report);
}

bool BuildScriptScanner::takesDigest(const platform::FileURL& file) {
    return lowerExtension(file.path()) == "pbxproj";
}

platform::Digest BuildScriptScanner::digest(std::string_view text) {
    // A file this large is never analysed, so no model is made for it and an empty digest comes
    // back.
    if (text.size() > kMaxFileBytes) {
        return {};  // over the analysis's limit: it never takes this file
    }
    auto digested = sources::makeDigest(text, hasReplacement(text));
    // The size the digest reports is measured on the digested model, not on the text.
    const std::size_t bytes = sources::digestBytes(*digested);
    return {std::move(digested), bytes};
}

}  // namespace quillon::detectors::buildscripts

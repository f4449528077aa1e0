/*
 * Compares the script runs and incidents of two build pictures. A run is identified by runKey, and
 * runs that vanish from the old picture are indexed by movedKey. A new run with the same runner,
 * file name, object and capabilities is then reported as a move rather than an addition. Other new
 * runs, and old runs that gained capabilities, become RunChange entries, one per key, listed added
 * first, then grown, then moved. An incident is new unless the old picture has one with the same
 * key and fingerprint.
 */
#include "history/BuildChanges.h"

#include <algorithm>
#include <unordered_map>

namespace quillon::history {

std::string runKey(const core::ScriptRun& run) {
    const auto& where = run.location;
    // NUL separators keep fields from running together, so runner a with file bc differs from
    // runner ab with file c; the object ID is used when set, else the container.
    return run.runner + '\0' + where.file + '\0' +
           (where.objectId.empty() ? where.container : where.objectId);
}

bool hidesCode(std::string_view capability) {
    // True only for these three exact capability strings.
    return capability == "runs downloaded code" || capability == "runs decoded data" ||
           capability == "reads secrets";
}

namespace {

std::string_view lastComponent(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The same script in another place: its runner, object and file name, and what it can do.
std::string movedKey(const core::ScriptRun& run, const std::vector<std::string>& capabilities) {
    // Sorted and deduplicated so order and repeats do not change the key: {b, a, a} and {a, b}
    // give the same one.
    std::vector<std::string> sorted = capabilities;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    // Only the file's last path component enters the key, so dir1/run.sh and dir2/run.sh match.
    std::string key =
        run.runner + '\0' + std::string(lastComponent(run.location.file)) + '\0' +
        (run.location.objectId.empty() ? run.location.container : run.location.objectId);
    for (const auto& capability : sorted) {
        key += '\0' + capability;
    }
    return key;
}

}  // namespace

void compareBuilds(const BuildPicture& before, const BuildPicture& after, BuildChanges& changes) {
    // A script may be analysed more than once (a file run by two phases): its capabilities join.
    std::unordered_map<std::string, std::vector<std::string>> earlier;
    for (const auto& run : before.runs) {
        auto& known = earlier[runKey(run)];
        known.insert(known.end(), run.capabilities.begin(), run.capabilities.end());
    }
    // Scripts gone from where they were, by what would identify them elsewhere.
    std::unordered_map<std::string, std::string> gone;  // moved key, old file
    {
        std::unordered_map<std::string, bool> present;
        for (const auto& run : after.runs) {
            present[runKey(run)] = true;
        }
        for (const auto& run : before.runs) {
            if (!present.contains(runKey(run))) {
                // The moved key uses the joined capabilities of every old analysis of that run. If
                // two gone runs share a moved key, emplace keeps the first one's file.
                gone.emplace(movedKey(run, earlier[runKey(run)]), run.location.file);
            }
        }
    }
    std::unordered_map<std::string, std::pair<bool, std::size_t>> seen;  // added?, index
    std::vector<RunChange> added;
    std::vector<RunChange> grown;
    std::vector<RunChange> moves;
    for (const auto& run : after.runs) {
        const std::string key = runKey(run);
        const auto found = earlier.find(key);
        RunChange change{run, {}, found == earlier.end()};
        if (change.added) {
            // The new run's own capabilities must equal the old joined set after deduplication.
            // The entry is erased so one old script accounts for at most one move.
            if (const auto moved = gone.find(movedKey(run, run.capabilities));
                moved != gone.end()) {
                // Moved whole, doing what it did: reported, gaining nothing.
                change.added = false;
                change.movedFrom = moved->second;
                gone.erase(moved);
                moves.push_back(std::move(change));
                continue;
            }
        }
        for (const auto& capability : run.capabilities) {
            // found is dereferenced only when the run is not added, which is exactly when its key
            // exists in earlier.
            if (change.added || std::find(found->second.begin(), found->second.end(), capability) ==
                                    found->second.end()) {
                change.gained.push_back(capability);
            }
        }
        // Added runs are always reported, even with no capabilities; existing ones only when they
        // gained one.
        if (!change.added && change.gained.empty()) {
            continue;
        }
        // One entry per script, its gains joined.
        if (const auto at = seen.find(key); at != seen.end()) {
            // The stored index stays valid because added and grown are only ever appended to.
            auto& into = at->second.first ? added[at->second.second] : grown[at->second.second];
            for (const auto& capability : change.gained) {
                if (std::find(into.gained.begin(), into.gained.end(), capability) ==
                    into.gained.end()) {
                    into.gained.push_back(capability);
                }
            }
            continue;
        }
        auto& list = change.added ? added : grown;
        seen.emplace(key, std::pair{change.added, list.size()});
        list.push_back(std::move(change));
    }
    changes.runs = std::move(added);
    changes.runs.insert(changes.runs.end(), std::make_move_iterator(grown.begin()),
                        std::make_move_iterator(grown.end()));
    changes.runs.insert(changes.runs.end(), std::make_move_iterator(moves.begin()),
                        std::make_move_iterator(moves.end()));
    for (const auto& incident : after.incidents) {
        const bool known = std::any_of(before.incidents.begin(), before.incidents.end(),
                                       [&](const TrackedIncident& earlierOne) {
                                           return earlierOne.key == incident.key &&
                                                  earlierOne.fingerprint == incident.fingerprint;
                                       });
        if (!known) {
            changes.incidents.push_back(incident);
        }
    }
}

std::string describeRunChange(const RunChange& change) {
    if (!change.movedFrom.empty()) {
        return "moves the " + change.run.runner + " from " + change.movedFrom +
               " with its folder, doing what it did";
    }
    std::string text =
        change.added ? "adds a " + change.run.runner : "lets the " + change.run.runner + " do more";
    if (change.gained.empty()) {
        return text;
    }
    text += change.added ? " that " : ": it now ";
    for (std::size_t i = 0; i < change.gained.size(); ++i) {
        // Three gains a, b and c read "a, b and c"; two read "a and b"; one stands alone.
        text += (i == 0 ? "" : i + 1 == change.gained.size() ? " and " : ", ") + change.gained[i];
    }
    return text;
}

}  // namespace quillon::history

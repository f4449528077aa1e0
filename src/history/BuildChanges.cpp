#include "history/BuildChanges.h"

#include <algorithm>
#include <unordered_map>

namespace quillon::history {

std::string runKey(const core::ScriptRun& run) {
    const auto& where = run.location;
    return run.runner + '\0' + where.file + '\0' +
           (where.objectId.empty() ? where.container : where.objectId);
}

bool hidesCode(std::string_view capability) {
    return capability == "runs downloaded code" || capability == "runs decoded data" ||
           capability == "runs code from a build setting" ||
           capability == "runs code assembled at run time" || capability == "reads secrets";
}

void compareBuilds(const BuildPicture& before, const BuildPicture& after, BuildChanges& changes) {
    // A script may be analysed more than once (a file run by two phases): its capabilities join.
    std::unordered_map<std::string, std::vector<std::string>> earlier;
    for (const auto& run : before.runs) {
        auto& known = earlier[runKey(run)];
        known.insert(known.end(), run.capabilities.begin(), run.capabilities.end());
    }
    std::unordered_map<std::string, std::pair<bool, std::size_t>> seen;  // added?, index
    std::vector<RunChange> added;
    std::vector<RunChange> grown;
    for (const auto& run : after.runs) {
        const std::string key = runKey(run);
        const auto found = earlier.find(key);
        RunChange change{run, {}, found == earlier.end()};
        for (const auto& capability : run.capabilities) {
            if (change.added || std::find(found->second.begin(), found->second.end(), capability) ==
                                    found->second.end()) {
                change.gained.push_back(capability);
            }
        }
        if (!change.added && change.gained.empty()) {
            continue;
        }
        // One entry per script, its gains joined.
        if (const auto at = seen.find(key); at != seen.end()) {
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
    std::string text =
        change.added ? "adds a " + change.run.runner : "lets the " + change.run.runner + " do more";
    if (change.gained.empty()) {
        return text;
    }
    text += change.added ? " that " : ": it now ";
    for (std::size_t i = 0; i < change.gained.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == change.gained.size() ? " and " : ", ") + change.gained[i];
    }
    return text;
}

}  // namespace quillon::history

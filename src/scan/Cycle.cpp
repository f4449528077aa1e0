/*
 * Ties a folder to one shared walk over the files every chosen analysis wants, then hands each
 * analysis its file list with exclusion globs applied. The constructor chooses analyses by Taking
 * (classic drops non-classic ones, window drops those without a window form), builds the
 * SharedWalk from their configurations, reads and digestions in one order, and tells an optional
 * CycleMemory a cycle begins. files() takes a configuration's list from walkedFiles(), which reads
 * cached lists, the walk or a fresh discovery, then removes excluded paths and records them.
 * Configurations are matched by address.
 */
#include "scan/Cycle.h"

#include "scan/Analyses.h"
#include "scan/CycleMemory.h"

#include <algorithm>

#include "platform/PathGlob.h"

namespace quillon::scan {

// No walk is built here, so every walkedFiles call falls back to a fresh discovery and walks()
// returns 0.
Cycle::Cycle(platform::FileURL folder) : folder_(std::move(folder)) {}

Cycle::Cycle(platform::FileURL folder, Taking taking) : Cycle(std::move(folder), taking, nullptr) {}

Cycle::Cycle(platform::FileURL folder, Taking taking, CycleMemory* memory)
    : folder_(std::move(folder)), taking_(taking), memory_(memory) {
    if (memory_ != nullptr) {
        memory_->beginCycle(folder_.path());
    }
    std::vector<const core::DiscoveryConfiguration*> configurations;
    std::vector<core::SharedWalk::Reads> reads;
    std::vector<core::SharedWalk::Digestion> digestions;
    for (const Analysis& analysis : analyses()) {
        if ((taking == Taking::classic && !analysis.classic) ||
            (taking == Taking::window && analysis.runInWindow == nullptr)) {
            continue;
        }
        configurations.push_back(&analysis.files());
        reads.push_back(analysis.reads);
        digestions.push_back(analysis.digestion);
    }
    // Kept because the vector itself moves into the walk; walkedFiles finds a configuration's list
    // by its position here.
    configurations_ = configurations;
    walk_ =
        std::make_unique<core::SharedWalk>(folder_, std::move(configurations), std::move(reads),
                                           core::SharedWalk::kReadBudget, std::move(digestions));
}

Cycle::~Cycle() = default;

std::vector<platform::FileURL> Cycle::files(const core::DiscoveryConfiguration& configuration) {
    std::vector<platform::FileURL> found = walkedFiles(configuration);
    std::vector<std::string> globs = excludes_;
    // The build-script files take only excludes_; every other configuration also takes
    // classicExcludes_.
    if (&configuration != &buildScriptsDiscoveryConfiguration()) {
        globs.insert(globs.end(), classicExcludes_.begin(), classicExcludes_.end());
    }
    if (!globs.empty()) {
        // A glob that is a plain name ("Pods") leaves out any path holding that name: one hash
        // look-up per name along a path, however many such globs are given. Others are matched
        // one by one, each distinct glob once.
        std::unordered_set<std::string_view> names;
        std::vector<std::string_view> patterns;
        std::unordered_set<std::string_view> seen;
        for (const std::string& glob : globs) {
            std::string_view plain = glob;
            while (plain.starts_with("./")) {
                plain.remove_prefix(2);
            }
            while (plain.ends_with("/")) {
                plain.remove_suffix(1);
            }
            if (!seen.insert(glob).second) {
                continue;
            }
            if (!plain.empty() && plain.find_first_of("/*?[\\") == std::string_view::npos) {
                names.insert(plain);
            } else {
                patterns.push_back(glob);
            }
        }
        const std::string& root = folder_.path();
        std::erase_if(found, [&](const platform::FileURL& file) {
            const std::string& path = file.path();
            // The path relative to the folder when it lies under it: root "/a/p" turns
            // "/a/p/Pods/x.m" into "Pods/x.m", but leaves "/a/pq/x" whole.
            const std::string_view relative =
                path.starts_with(root) && path.size() > root.size() && path[root.size()] == '/'
                    ? std::string_view(path).substr(root.size() + 1)
                    : std::string_view(path);
            bool out = false;
            // Looks up each slash-separated segment: "Pods/x.m" checks "Pods", then "x.m". Names
            // are never empty, so an empty segment never matches.
            for (std::size_t start = 0; !names.empty() && start <= relative.size() && !out;) {
                const std::size_t slash = relative.find('/', start);
                const std::size_t end = slash == std::string_view::npos ? relative.size() : slash;
                out = names.contains(relative.substr(start, end - start));
                start = end + 1;
            }
            // Patterns are tried only when no name matched, each against the relative path.
            out = out || std::any_of(patterns.begin(), patterns.end(), [&](std::string_view glob) {
                      return platform::excludedByGlob(relative, glob);
                  });
            if (out) {
                excluded_.insert(path);
            }
            return out;
        });
    }
    return found;
}

std::vector<platform::FileURL> Cycle::walkedFiles(
    const core::DiscoveryConfiguration& configuration) {
    // On the first call with a memory, memory_->walk gets the taking as a key and a function that
    // takes every chosen configuration's list from the walk in order, a missing list becoming
    // empty; the Lists it returns serve all later calls.
    if (memory_ != nullptr && walk_ != nullptr && lists_ == nullptr) {
        lists_ = &memory_->walk(static_cast<int>(taking_), [&] {
            CycleMemory::Lists made;
            for (const auto* wanted : configurations_) {
                made.push_back(
                    walk_->takeFiles(*wanted).value_or(std::vector<platform::FileURL>{}));
            }
            return made;
        });
    }
    // A configuration this cycle did not choose matches no position and falls through.
    if (lists_ != nullptr) {
        for (std::size_t i = 0; i < configurations_.size(); ++i) {
            if (configurations_[i] == &configuration) {
                return (*lists_)[i];
            }
        }
    }
    // An empty optional from takeFiles leads to the fresh discovery below.
    if (walk_ != nullptr) {
        if (auto files = walk_->takeFiles(configuration)) {
            return std::move(*files);
        }
    }
    return core::FileDiscovery().discoverFiles(folder_, configuration);
}

int Cycle::walks() const {
    return walk_ != nullptr ? walk_->walks() : 0;
}

}  // namespace quillon::scan

#include "scan/Cycle.h"

#include "scan/Analyses.h"
#include "scan/CycleMemory.h"

#include <algorithm>

#include "platform/PathGlob.h"

namespace quillon::scan {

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
    configurations_ = configurations;
    walk_ =
        std::make_unique<core::SharedWalk>(folder_, std::move(configurations), std::move(reads),
                                           core::SharedWalk::kReadBudget, std::move(digestions));
}

Cycle::~Cycle() = default;

std::vector<platform::FileURL> Cycle::files(const core::DiscoveryConfiguration& configuration) {
    std::vector<platform::FileURL> found = walkedFiles(configuration);
    std::vector<std::string> globs = excludes_;
    if (&configuration != &buildScriptsDiscoveryConfiguration()) {
        globs.insert(globs.end(), classicExcludes_.begin(), classicExcludes_.end());
    }
    if (!globs.empty()) {
        const std::string& root = folder_.path();
        std::erase_if(found, [&](const platform::FileURL& file) {
            const std::string& path = file.path();
            const std::string_view relative =
                path.starts_with(root) && path.size() > root.size() && path[root.size()] == '/'
                    ? std::string_view(path).substr(root.size() + 1)
                    : std::string_view(path);
            return std::any_of(globs.begin(), globs.end(), [&](const std::string& glob) {
                return platform::excludedByGlob(relative, glob);
            });
        });
    }
    return found;
}

std::vector<platform::FileURL> Cycle::walkedFiles(
    const core::DiscoveryConfiguration& configuration) {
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
    if (lists_ != nullptr) {
        for (std::size_t i = 0; i < configurations_.size(); ++i) {
            if (configurations_[i] == &configuration) {
                return (*lists_)[i];
            }
        }
    }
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

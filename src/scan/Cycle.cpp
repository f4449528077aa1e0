#include "scan/Cycle.h"

#include "scan/Analyses.h"

namespace quillon::scan {

Cycle::Cycle(platform::FileURL folder) : folder_(std::move(folder)) {}

Cycle::Cycle(platform::FileURL folder, Taking taking) : folder_(std::move(folder)) {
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
    walk_ =
        std::make_unique<core::SharedWalk>(folder_, std::move(configurations), std::move(reads),
                                           core::SharedWalk::kReadBudget, std::move(digestions));
}

Cycle::~Cycle() = default;

std::vector<platform::FileURL> Cycle::files(const core::DiscoveryConfiguration& configuration) {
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

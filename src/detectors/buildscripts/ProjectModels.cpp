/*
 * Caches parsed project models by path across scans: beginScan clears every asked mark, find and
 * keep set it, endScan drops the entries left unmarked, and bytes_ tracks their total against
 * kBudget.
 */
#include "detectors/buildscripts/ProjectModels.h"

#include <iterator>
#include <utility>

namespace quillon::detectors::buildscripts {

void ProjectModels::beginScan() {
    for (auto& [path, kept] : kept_) {
        kept.asked = false;
    }
}

std::shared_ptr<const void> ProjectModels::find(const std::string& path,
                                                const platform::FileStamp& stamp) {
    const auto found = kept_.find(path);
    if (found == kept_.end()) {
        return nullptr;
    }
    found->second.asked = true;
    // A changed stamp still marks the path asked, so its old entry stays until keep drops it.
    return found->second.stamp == stamp ? found->second.model : nullptr;
}

void ProjectModels::keep(const std::string& path, const platform::FileStamp& stamp,
                         std::shared_ptr<const void> model, std::size_t bytes) {
    if (const auto found = kept_.find(path); found != kept_.end()) {
        bytes_ -= found->second.bytes;
        kept_.erase(found);
    }
    // Written as a subtraction so the sum cannot overflow; the entry just removed has already
    // given back its bytes.
    if (!stamp.entry.exists || !platform::isSettled(stamp, readingBegan_) ||
        bytes > kBudget - bytes_) {
        return;
    }
    bytes_ += bytes;
    kept_.emplace(path, Kept{stamp, std::move(model), bytes, true});
}

void ProjectModels::endScan() {
    for (auto it = kept_.begin(); it != kept_.end();) {
        if (it->second.asked) {
            ++it;
        } else {
            bytes_ -= it->second.bytes;
            it = kept_.erase(it);
        }
    }
}

}  // namespace quillon::detectors::buildscripts

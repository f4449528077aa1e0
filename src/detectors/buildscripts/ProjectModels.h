#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/FileStamp.h"

namespace quillon::detectors::buildscripts {

// The project-file models of a folder's earlier scans, by each file's stamp: a scan after one
// script changed takes an unchanged project file's model (its targets, phases, settings and the
// strings that may run code) instead of reading and parsing the file again.
//
// A model is kept only for a file whose stamp was settled when the scan that read it began
// (platform::isSettled against `readingBegan`), so that a write in the tick of the read is
// never hidden; and only within kBudget bytes of models, the first files read first. A scan
// forgets the models of files it did not ask for. Used by one scan at a time; not thread-safe.
class ProjectModels {
  public:
    static constexpr std::size_t kBudget = std::size_t{64} << 20;

    // When the scans about to run began reading, by the file clock.
    void setReadingBegan(std::int64_t readingBegan) { readingBegan_ = readingBegan; }

    // Before a scan: nothing asked for yet.
    void beginScan();
    // The model kept for `path` while its file still has `stamp`; null otherwise. Either way
    // the path counts as asked for.
    std::shared_ptr<const void> find(const std::string& path, const platform::FileStamp& stamp);
    // A model made by this scan from the file as `stamp` found it just before the read.
    void keep(const std::string& path, const platform::FileStamp& stamp,
              std::shared_ptr<const void> model, std::size_t bytes);
    // After a scan: the models of files it did not ask for are let go.
    void endScan();

    std::size_t size() const { return kept_.size(); }
    std::size_t bytes() const { return bytes_; }

  private:
    struct Kept {
        platform::FileStamp stamp;
        std::shared_ptr<const void> model;
        std::size_t bytes = 0;
        bool asked = false;
    };
    std::unordered_map<std::string, Kept> kept_;
    std::size_t bytes_ = 0;
    std::int64_t readingBegan_ = 0;
};

}  // namespace quillon::detectors::buildscripts

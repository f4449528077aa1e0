#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/FileURL.h"
#include "platform/TextFile.h"

namespace quillon::core {

// Which files a scan wants: lowercase extensions without the dot, and whether package
// directories are entered.
struct DiscoveryConfiguration {
    std::unordered_set<std::string> extensions;
    bool includePackageContents = true;
    // Also the files it takes whatever their extension, by folder and name; null: none.
    bool (*named)(std::string_view parent, std::string_view name) = nullptr;
};

// Turns a project folder into its candidate files. Stateless; any thread.
//
// The order is DirectoryWalker's (depth first, siblings in byte order), so every run lists the
// same files in the same order. Hidden entries are visited; links are listed, never followed
// into; unreadable directories are skipped silently; no depth or path-length limit. Nothing is
// opened but directories.
// Directories whose extension is wanted (Assets.xcassets) are returned with a directory URL.
// This platform has no package notion, so `includePackageContents` never hides anything here.
class FileDiscovery {
  public:
    std::vector<platform::FileURL> discoverFiles(const platform::FileURL& root,
                                                 const std::unordered_set<std::string>& extensions,
                                                 bool includePackageContents) const;

    std::vector<platform::FileURL> discoverFiles(const platform::FileURL& root,
                                                 const DiscoveryConfiguration& configuration) const;
};

// One walk of a folder for all the discoveries a scan cycle makes in it: each of its
// configurations is served from a single walk (made at the first request), each list in the
// walk's order and exactly as a walk of its own would have found it; and the small files that
// several configurations take are read once (platform::SharedReads, which the first request
// opens for the calling thread: texts up to kLargestKeptText, within `readBudget` bytes; larger
// ones digested for the configurations that take a digest of them, within kDigestBudget). Made
// per cycle, never kept: every cycle walks afresh. Used on one thread, the one that asks first.
class SharedWalk {
  public:
    // Only small texts are kept for the next analysis. Holding a large one costs more than
    // reading it again: a second read copies it from the page cache into memory the allocator
    // already has, while holding it makes every later read fault in fresh pages (measured in
    // bench/README.md: keeping every shared text up to 16 MB made the cycle 40 % slower).
    static constexpr std::size_t kReadBudget = std::size_t{4} << 20;
    static constexpr std::size_t kLargestKeptText = std::size_t{64} << 10;
    // Digests are what a scan keeps of a text (its scripts, its settings), far smaller than the
    // text; the budget bounds a project file that is nothing else.
    static constexpr std::size_t kDigestBudget = std::size_t{32} << 20;

    // Which of a configuration's files its scan reads; null: all but directories.
    using Reads = bool (*)(const platform::FileURL&);
    // Which of the files it reads its scan takes as a digest when an earlier scan of the cycle
    // read them, and how the digest is made; empty: none.
    struct Digestion {
        Reads takes = nullptr;
        platform::Digester make = nullptr;
    };

    SharedWalk(platform::FileURL root, std::vector<const DiscoveryConfiguration*> configurations,
               std::vector<Reads> reads = {}, std::size_t readBudget = kReadBudget,
               std::vector<Digestion> digestions = {});
    ~SharedWalk();
    SharedWalk(const SharedWalk&) = delete;
    SharedWalk& operator=(const SharedWalk&) = delete;

    const platform::FileURL& root() const { return root_; }
    // The configuration's files, walking first if this is the first request, handed over:
    // nothing when the walk does not serve this configuration, or has already handed that
    // list over (the caller then walks on its own).
    std::optional<std::vector<platform::FileURL>> takeFiles(
        const DiscoveryConfiguration& configuration);
    // How many walks the scope made: 0 or 1.
    int walks() const { return walks_; }

  private:
    platform::FileURL root_;
    std::vector<const DiscoveryConfiguration*> configurations_;
    std::vector<Reads> readers_;
    std::vector<Digestion> digestions_;
    std::vector<std::vector<platform::FileURL>> files_;
    std::vector<bool> taken_;
    std::size_t readBudget_;
    std::unique_ptr<platform::SharedReads> reads_;
    int walks_ = 0;
};

// Every configuration's files from one walk, in the walk's order. At most 64 configurations
// (std::invalid_argument beyond).
std::vector<std::vector<platform::FileURL>> discoverFilesOnce(
    const platform::FileURL& root,
    const std::vector<const DiscoveryConfiguration*>& configurations);

}  // namespace quillon::core

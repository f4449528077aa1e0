#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A git repository read straight from its object database (libgit2): commits, their trees and
// blobs. Nothing is checked out through git, so no hook, filter, attribute or configured command
// of the repository ever runs. One thread at a time per object.
namespace quillon::history {

// A commit as people are told about it. Author names and summaries come from the repository:
// printers show them as untrusted text.
struct CommitInfo {
    std::string id;  // full hexadecimal object id
    std::string author;
    std::string email;
    std::int64_t time = 0;  // seconds since the epoch
    int offsetMinutes = 0;  // the author's time zone
    std::string summary;    // the first line of the message
    std::vector<std::string> parents;
};

// How a commit's tree differs from another's: the paths added, changed or removed.
struct TreeChange {
    std::string path;  // '/'-separated, relative to the work tree's root
    enum class Kind { added, modified, removed } kind = Kind::modified;
};

// A private folder below `scratch` for mirrors of trees, removed with everything in it when the
// object goes. `path()` is empty when it could not be made; it is spelt without links, as the
// analyses spell the paths they read.
class MirrorFolder {
  public:
    explicit MirrorFolder(const std::string& scratch);
    ~MirrorFolder();
    MirrorFolder(const MirrorFolder&) = delete;
    MirrorFolder& operator=(const MirrorFolder&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string made_;
    std::string path_;
};

class GitRepository {
  public:
    // The repository whose work tree holds `folder`, found as git finds it (upwards); nothing
    // with `error` set when there is none, it is bare, or it cannot be read.
    static std::unique_ptr<GitRepository> open(const std::string& folder, std::string& error);
    ~GitRepository();
    GitRepository(const GitRepository&) = delete;
    GitRepository& operator=(const GitRepository&) = delete;

    // The work tree's root, absolute, without a trailing '/'.
    const std::string& root() const { return root_; }
    // Where `folder` lies below the root, '/'-separated ("" for the root itself), however it is
    // spelt (through links too); nothing when it lies outside the work tree.
    std::optional<std::string> below(const std::string& folder) const;

    // The commits of `range`, parents before children: "A..B" (reachable from B, not from A),
    // or one revision and its whole history; empty means HEAD. Nothing, with `error`, when it
    // does not resolve.
    std::optional<std::vector<std::string>> commits(const std::string& range, std::string& error);
    // The commit a revision names ("HEAD", "main~2", an id), or nothing.
    std::optional<std::string> resolve(const std::string& revision);
    CommitInfo commit(const std::string& id);
    // What changed from `from`'s tree to `to`'s; `from` empty is the empty tree.
    std::vector<TreeChange> changes(const std::string& from, const std::string& to);

    // Makes `folder` hold `to`'s tree, given that it holds `from`'s (empty: nothing): writes the
    // blobs that changed, removes what went, as regular files and folders. Links are made only
    // when they point inside the tree; nothing is ever written through one. Submodules stay
    // empty folders, blobs over kLargestBlob are left out. Returns the files left out.
    static constexpr std::uint64_t kLargestBlob = std::uint64_t{64} << 20;
    std::vector<std::string> mirror(const std::string& folder, const std::string& from,
                                    const std::string& to);

  private:
    struct Handles;
    explicit GitRepository(std::unique_ptr<Handles> handles, std::string root);
    std::unique_ptr<Handles> handles_;
    std::string root_;
};

}  // namespace quillon::history

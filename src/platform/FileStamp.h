#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace quillon::platform {

// What a path's metadata says of its content, enough to tell that a file, a link or a folder
// has not changed since it was stamped without reading it: identity (device, inode), kind and
// permissions, size, and modification and change times to the nanosecond, of the entry itself
// and, for a link, of what it leads to. A write, a rename over it, a replacement by a link, a
// chmod and (for a folder) an entry added, removed or renamed each change the stamp; so does
// a path that comes to exist or stops existing.
//
// Times are only as fine as the file system keeps them, so a change within the same tick as a
// stamp can leave it equal: callers trust a stamp only when `newest()` is older than the moment
// they began reading (see isSettled).
struct FileStamp {
    struct Entry {
        bool exists = false;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint32_t mode = 0;
        std::int64_t size = 0;
        std::int64_t modified = 0;  // nanoseconds since the epoch
        std::int64_t changed = 0;   // of the inode
        bool operator==(const Entry&) const = default;
    };
    Entry entry;   // the path itself, links not followed
    Entry target;  // what a link leads to; equal to `entry` for anything else

    bool operator==(const FileStamp&) const = default;
    // The latest modification or change time of the entry and its target.
    std::int64_t newest() const;
};

// Stamps a path now (lstat, and stat for a link). Never fails: a path that cannot be stat'ed
// is stamped as missing. Thread-safe.
FileStamp stampPath(const std::string& path);

// Stamps many paths, each as stampPath would, relative to their folders, each opened once
// while its paths come close together (as in a walk's order or sorted), which spares resolving
// the folder's path again for every one. Thread-safe.
std::vector<FileStamp> stampPaths(const std::vector<std::string_view>& paths);

// Nanoseconds since the epoch by the clock file times are set from.
std::int64_t fileClockNow();

// Whether a stamp can be trusted to change with the next change to its path: its newest time
// lies at least kSettleNanos before `readingBegan` (fileClockNow() taken before the reads it
// vouches for). A file written in the same tick as it was read, or after, is not settled.
// The margin covers file systems that keep times to the second or two (HFS+, FAT).
inline constexpr std::int64_t kSettleNanos = std::int64_t{2'000'000'000};
bool isSettled(const FileStamp& stamp, std::int64_t readingBegan);

// The paths the calling thread looked at while one lives: every file opened or probed for
// reading, found or not, and every folder a walk listed. What a result that read them depends
// on. Logs nest; a path goes to every live log of the thread. Not shared between threads.
class InputLog {
  public:
    InputLog();
    ~InputLog();
    InputLog(const InputLog&) = delete;
    InputLog& operator=(const InputLog&) = delete;

    const std::unordered_set<std::string>& paths() const { return paths_; }
    // Whether the calling thread has a live log; noting costs nothing otherwise.
    static bool active();
    // Adds the path to the calling thread's live logs, if any.
    static void note(std::string_view path);

  private:
    std::unordered_set<std::string> paths_;
    InputLog* outer_;
};

}  // namespace quillon::platform

/*
 * Stamps paths from their metadata: each stamp is an lstat of the path and, for a link, a stat of
 * its target. Batch stamping resolves a path's folder once and keeps up to eight folders open,
 * most recently used first. The file also gives the clock file times are set from and the settle
 * check against it. Input logs form a per-thread chain headed by a thread-local pointer: each
 * constructor pushes a log and each destructor restores the previous head, so logs must end in
 * reverse order of creation.
 */
#include "platform/FileStamp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace quillon::platform {

namespace {

// Head of the calling thread's chain of live logs; each log links to the one live when it was
// made.
thread_local InputLog* currentLog = nullptr;

std::int64_t nanos(const struct timespec& time) {
    // For example, 3 s and 5 ns give 3'000'000'005.
    return std::int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec;
}

FileStamp::Entry entryOf(const struct stat& info) {
    FileStamp::Entry entry;
    entry.exists = true;
    entry.device = static_cast<std::uint64_t>(info.st_dev);
    entry.inode = static_cast<std::uint64_t>(info.st_ino);
    entry.mode = static_cast<std::uint32_t>(info.st_mode);
    entry.size = static_cast<std::int64_t>(info.st_size);
#ifdef __APPLE__
    entry.modified = nanos(info.st_mtimespec);
    entry.changed = nanos(info.st_ctimespec);
#else
    entry.modified = nanos(info.st_mtim);
    entry.changed = nanos(info.st_ctim);
#endif
    return entry;
}

}  // namespace

std::int64_t FileStamp::newest() const {
    return std::max({entry.modified, entry.changed, target.modified, target.changed});
}

namespace {

// lstat, and stat for a link, of `name` in the folder open as `folder`.
FileStamp stampAt(int folder, const char* name) {
    FileStamp stamp;
    struct stat info {};
    // On failure the stamp keeps its defaults, with `exists` false, which is how a missing path is
    // stamped.
    if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return stamp;
    }
    stamp.entry = entryOf(info);
    if (!S_ISLNK(info.st_mode)) {
        stamp.target = stamp.entry;
    } else if (::fstatat(folder, name, &info, 0) == 0) {
        stamp.target = entryOf(info);
    }
    return stamp;
}

}  // namespace

FileStamp stampPath(const std::string& path) {
    return stampAt(AT_FDCWD, path.c_str());
}

std::vector<FileStamp> stampPaths(const std::vector<std::string_view>& paths) {
    // A few folders stay open: a walk's order interleaves a folder's files with its subfolders'.
    constexpr std::size_t kOpenFolders = 8;
    struct Open {
        std::string path;
        int fd;
    };
    std::vector<Open> open;  // most recent first
    const auto folderOf = [&](std::string_view parent) {
        for (std::size_t i = 0; i < open.size(); ++i) {
            if (open[i].path == parent) {
                // Moves the hit to the front and keeps the others' order: a hit at index 2 of [A,
                // B, C] gives [C, A, B].
                std::rotate(open.begin(), open.begin() + static_cast<std::ptrdiff_t>(i),
                            open.begin() + static_cast<std::ptrdiff_t>(i) + 1);
                return open.front().fd;
            }
        }
        // Closes the least recently used folder.
        if (open.size() == kOpenFolders) {
            if (open.back().fd >= 0) {
                ::close(open.back().fd);
            }
            open.pop_back();
        }
        std::string path(parent);
        // A failed open is cached too, as -1, so the same folder is not retried while it stays in
        // the list.
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        open.insert(open.begin(), Open{std::move(path), fd});
        return fd;
    };
    std::vector<FileStamp> stamps;
    stamps.reserve(paths.size());
    std::string name;
    for (const std::string_view path : paths) {
        const std::size_t slash = path.rfind('/');
        // No slash, a folder that is the root itself, or a trailing slash: the whole path is
        // stamped by name.
        if (slash == std::string_view::npos || slash == 0 || slash + 1 == path.size()) {
            stamps.push_back(stampPath(std::string(path)));
            continue;
        }
        const int folder = folderOf(path.substr(0, slash));
        if (folder < 0) {
            // A missing or unreadable folder: each path says for itself what it is.
            stamps.push_back(stampPath(std::string(path)));
            continue;
        }
        name.assign(path.substr(slash + 1));
        stamps.push_back(stampAt(folder, name.c_str()));
    }
    for (const Open& folder : open) {
        if (folder.fd >= 0) {
            ::close(folder.fd);
        }
    }
    return stamps;
}

std::int64_t fileClockNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool isSettled(const FileStamp& stamp, std::int64_t readingBegan) {
    // With `readingBegan` at 10 s, `newest()` must be at most 8 s.
    return stamp.newest() <= readingBegan - kSettleNanos;
}

InputLog::InputLog() : outer_(currentLog) {
    currentLog = this;
}

InputLog::~InputLog() {
    currentLog = outer_;
}

bool InputLog::active() {
    return currentLog != nullptr;
}

void InputLog::note(std::string_view path) {
    for (InputLog* log = currentLog; log != nullptr; log = log->outer_) {
        // A path reaches every live log, the innermost first.
        log->paths_.emplace(path);
    }
}

}  // namespace quillon::platform

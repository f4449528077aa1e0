#include "platform/FileStamp.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>

namespace quillon::platform {

namespace {

thread_local InputLog* currentLog = nullptr;

std::int64_t nanos(const struct timespec& time) {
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

FileStamp stampPath(const std::string& path) {
    FileStamp stamp;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return stamp;
    }
    stamp.entry = entryOf(info);
    if (!S_ISLNK(info.st_mode)) {
        stamp.target = stamp.entry;
    } else if (::stat(path.c_str(), &info) == 0) {
        stamp.target = entryOf(info);
    }
    return stamp;
}

std::int64_t fileClockNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool isSettled(const FileStamp& stamp, std::int64_t readingBegan) {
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
        log->paths_.emplace(path);
    }
}

}  // namespace quillon::platform

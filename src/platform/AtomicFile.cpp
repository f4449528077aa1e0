/*
 * Implements write to a temporary, then rename, for AtomicFile; fd_ doubles as the state, -1
 * meaning nothing is pending.
 */
#include "platform/AtomicFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/TextFile.h"

namespace quillon::platform {

AtomicFile::~AtomicFile() {
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(temporary_.c_str());
    }
}

bool AtomicFile::open(std::string& failure) {
    if (auto reason = notRegularReason(path_)) {
        failure = std::move(*reason);
        return false;
    }
    // The temporary sits in the target's own folder, so the rename never crosses file systems.
    std::vector<char> name(path_.begin(), path_.end());
    for (const char c : std::string_view(".quillon-XXXXXX")) {
        name.push_back(c);
    }
    name.push_back('\0');
    // mkstemp fills in the six X's and creates the file exclusively; the umask, which has no
    // getter, is then read by setting it to 0 and restoring it at once.
    fd_ = ::mkstemp(name.data());
    if (fd_ < 0) {
        failure = std::string("cannot be written: ") + std::strerror(errno);
        return false;
    }
    temporary_ = name.data();
    // mkstemp makes it readable by its owner alone; a report is an ordinary file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, 0666 & ~mask);
    return true;
}

bool AtomicFile::commit(std::string& failure) {
    if (fd_ < 0) {
        failure = "not open";
        return false;
    }
    const bool synced = ::fsync(fd_) == 0;
    // Saved before close() can overwrite errno, so a failed fsync reports its own cause.
    const int error = errno;
    ::close(fd_);
    // The destructor will now neither close nor unlink again.
    fd_ = -1;
    if (!synced || ::rename(temporary_.c_str(), path_.c_str()) != 0) {
        failure = std::string("cannot be written: ") + std::strerror(synced ? errno : error);
        ::unlink(temporary_.c_str());
        return false;
    }
    return true;
}

}  // namespace quillon::platform

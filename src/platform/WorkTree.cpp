/*
 * Walks up from an absolute folder one path component at a time and returns the first folder
 * holding a ".git" directory or regular file, checked with lstat alone.
 */
#include "platform/WorkTree.h"

#include <sys/stat.h>

namespace quillon::platform {

std::optional<std::string> enclosingWorkTree(const std::string& folder) {
    if (folder.empty() || folder.front() != '/') {
        return std::nullopt;
    }
    std::string dir = folder;
    // Trailing slashes are dropped so that "/a/b/" is tried as "/a/b", while "/" stays as it is.
    while (dir.size() > 1 && dir.back() == '/') {
        dir.pop_back();
    }
    for (;;) {
        struct stat info {};
        const std::string marker = (dir == "/" ? "" : dir) + "/.git";
        if (::lstat(marker.c_str(), &info) == 0 &&
            (S_ISDIR(info.st_mode) || S_ISREG(info.st_mode))) {
            return dir;
        }
        if (dir == "/") {
            return std::nullopt;
        }
        const std::size_t slash = dir.rfind('/');
        // "/a/b" goes up to "/a", and "/a" (slash at 0) goes up to "/".
        dir = slash == 0 ? "/" : dir.substr(0, slash);
    }
}

}  // namespace quillon::platform

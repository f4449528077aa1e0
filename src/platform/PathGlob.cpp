/*
 * Decides whether a relative path falls under an exclude glob: the glob is normalised, then tried
 * through fnmatch with FNM_PATHNAME against each name along the path or, when it holds a slash,
 * against each leading run of the path.
 */
#include "platform/PathGlob.h"

#include <fnmatch.h>

#include <string>

namespace quillon::platform {

bool excludedByGlob(std::string_view relativePath, std::string_view glob) {
    while (glob.starts_with("./")) {
        glob.remove_prefix(2);
    }
    if (glob.ends_with("/**")) {
        glob.remove_suffix(3);
    }
    // Stops at one character, so a glob of "/" is kept as "/" rather than becoming empty.
    while (glob.size() > 1 && glob.ends_with('/')) {
        glob.remove_suffix(1);
    }
    if (glob.empty()) {
        return false;
    }
    const std::string pattern(glob);
    const bool anchored = glob.find('/') != std::string_view::npos;
    std::string piece;
    std::size_t start = 0;
    while (start <= relativePath.size()) {
        std::size_t end = relativePath.find('/', start);
        if (end == std::string_view::npos) {
            end = relativePath.size();
        }
        // A name along the path, or the path up to and including it.
        piece.assign(anchored ? relativePath.substr(0, end)
                              : relativePath.substr(start, end - start));
        if (!piece.empty() && ::fnmatch(pattern.c_str(), piece.c_str(), FNM_PATHNAME) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

}  // namespace quillon::platform

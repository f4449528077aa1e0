/*
 * Path helpers: resolvedPath asks the system to resolve links and dot entries, lexicallyNormal
 * does the same by text alone, and isWithin compares resolved paths component by component.
 */
#include "platform/ResolvedPath.h"

#include "platform/FileStamp.h"

#include <cstdlib>
#include <vector>

namespace quillon::platform {

std::optional<std::string> resolvedPath(const std::string& path) {
    // Noted before the call, so a path that fails to resolve is still logged.
    InputLog::note(path);
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return std::nullopt;
    }
    std::string out(resolved);
    std::free(resolved);
    return out;
}

std::string lexicallyNormal(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        const std::string_view part = path.substr(start, end - start);
        // A ".." with nothing left to remove is dropped: "../a" gives "a", and "/../a" gives "/a".
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out = path.starts_with("/") ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i != 0) {
            out.push_back('/');
        }
        out.append(parts[i]);
    }
    return out;
}

bool isWithin(std::string_view path, std::string_view root) {
    if (root == "/") {
        return path.starts_with("/");
    }
    // The boundary test keeps "/srcx" outside root "/src"; root "/" needs its own case because the
    // path after it never starts with another '/'.
    return path.starts_with(root) && (path.size() == root.size() || path[root.size()] == '/');
}

}  // namespace quillon::platform

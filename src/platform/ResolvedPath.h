#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillon::platform {

// The absolute path of an existing file or folder with every symbolic link, "." and ".."
// resolved, or nothing when it does not exist or cannot be resolved (a dangling link, a loop,
// no permission to search a folder on the way). Reads no file content; thread-safe.
std::optional<std::string> resolvedPath(const std::string& path);

// "a/b/../c/./d" gives "a/c/d", by the text alone (no link is looked at); keeps a leading "/".
std::string lexicallyNormal(std::string_view path);

// Whether `path` is `root` or lies below it, component-wise; both absolute and resolved.
bool isWithin(std::string_view path, std::string_view root);

}  // namespace quillon::platform

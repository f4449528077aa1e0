#pragma once

#include <optional>
#include <string>

namespace quillon::platform {

// The git work tree a folder lies in: the nearest folder, the folder itself or one above it,
// holding a ".git" entry (a folder, or the file a linked work tree or a submodule has). Read
// from the file system alone: git is never run and no configuration is read. Nothing when
// there is none. `folder` is an absolute path. Thread-safe.
std::optional<std::string> enclosingWorkTree(const std::string& folder);

}  // namespace quillon::platform

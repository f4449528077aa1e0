#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A pre-commit configuration (.pre-commit-config.yaml): the hooks of its `repo: local` entries,
// which run commands the repository itself names whenever git commits, once `pre-commit
// install` has put its shim in .git/hooks. Hooks of other repositories run code those
// repositories publish, fetched by pre-commit: named by the configuration, not written in it.
namespace quillon::formats::precommit {

struct LocalHook {
    std::string id;
    std::string entry;     // the program and its first arguments, as pre-commit splits them
    std::string language;  // "system", "script", "python", ...
    std::vector<std::string> args;
    std::uint32_t line = 0;  // the line of its entry
};

// The local hooks with an entry, in file order. Reads the block and flow forms pre-commit
// configurations are written in (plain, quoted and folded scalars; block and flow lists); any
// other YAML is skipped. At most 4,096 hooks. Pure; any thread.
std::vector<LocalHook> readLocalHooks(std::string_view text);

}  // namespace quillon::formats::precommit

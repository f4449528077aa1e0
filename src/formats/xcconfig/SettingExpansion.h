#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillon::formats::xcconfig {

// Xcode's expansion of build-setting references in a value, as it expands them before any tool
// or script sees the value: $(NAME) and ${NAME}, nested names ($(A_$(B))), the operators
// :default=, :quote, :lower, :upper, :dir, :file, :base, :suffix, :standardizepath and
// :identifier, chained ($(NAME:lower:quote)), and $(inherited) as the lower level's value. A
// name that `lookup` does not know expands to nothing, as in Xcode, or to its default. `$$` is
// a literal "$". Not command substitution: nothing is run. Results are capped at `limit`
// bytes and nesting at 16 levels, so no value can grow without bound. Pure; thread-safe.
using SettingLookup = std::function<std::optional<std::string>(std::string_view name)>;
std::string expandSettingReferences(std::string_view value, const SettingLookup& lookup,
                                    std::size_t limit = 1u << 20);

// A setting key without its conditions: "OTHER_LDFLAGS[sdk=iphoneos*][arch=arm64]" gives
// "OTHER_LDFLAGS".
std::string_view bareSettingKey(std::string_view key);

}  // namespace quillon::formats::xcconfig

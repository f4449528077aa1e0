#pragma once

#include <algorithm>
#include <cstdlib>
#include <string_view>

// For the readers that turn a file into a shell script line for line: aborts when `script` has
// not as many lines as `source`, which would move every finding's line.
inline void requireSameLines(std::string_view source, std::string_view script) {
    const auto lines = [](std::string_view text) {
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) +
               (!text.empty() && text.back() != '\n' ? 1 : 0);
    };
    if (lines(script) != lines(source)) {
        std::abort();
    }
}

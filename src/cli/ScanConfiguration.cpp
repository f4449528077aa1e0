/*
 * Reads a project's TOML settings into a ScanConfiguration in four stages, and any of them can
 * stop with a message in `error` and no result. It reads the text up to 1 MiB, then rejects overly
 * dotted key or table names before toml++ sees them, then parses. Last, it walks the top-level
 * entries, where only exclude, baseline and fail-on are accepted. The first entry of an unknown
 * name or wrong kind ends the read, so a partly filled configuration is never returned.
 */
#include "cli/ScanConfiguration.h"

#include <toml++/toml.h>

#include <optional>
#include <string_view>

#include "platform/TextFile.h"

namespace quillon::cli {

namespace {

// 1 << 20 is 1,048,576 bytes, the 1 MiB that the "larger than 1 MiB" message names.
constexpr std::uint64_t kLargestConfiguration = std::uint64_t{1} << 20;

// Examples: "proj/.quillon.toml" gives "proj", a bare ".quillon.toml" gives ".", and
// "/.quillon.toml" gives "/" because substr(0, 0) would be empty.
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// toml++ bounds the nesting of arrays and inline tables, not the parts of a dotted key or table
// name, each of which it reads one level deeper: a settings file has no use for more than a few.
constexpr std::size_t kMostKeyParts = 64;

// The first line whose key or table name has more parts than that, or none. Dots inside quoted
// key parts do not count; values (after the `=`) are not looked at.
std::optional<std::size_t> tooDeepForToml(std::string_view text) {
    // Line, part count, key state and quote state all restart at each newline, so one deep line is
    // reported on its own number.
    std::size_t line = 1;
    std::size_t parts = 1;
    bool inKey = true;
    char quote = 0;
    for (const char c : text) {
        if (c == '\n') {
            ++line;
            parts = 1;
            inKey = true;
            quote = 0;
            continue;
        }
        if (!inKey) {
            continue;
        }
        // Inside a quoted part only the same quote character closes it, so a ' inside "..." and a
        // dot inside either are ignored.
        if (quote != 0) {
            quote = c == quote ? 0 : quote;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '=' || c == '#') {
            inKey = false;
        } else if (c == '.' && ++parts > kMostKeyParts) {
            return line;
        }
    }
    return std::nullopt;
}

// toml++ records where each node began, so messages point at the value that is wrong, not at the
// start of the table.
std::string lineOf(const toml::node& node) {
    return "line " + std::to_string(node.source().begin.line) + ": ";
}

}  // namespace

std::optional<ScanConfiguration> readScanConfiguration(const std::string& path,
                                                       std::string& error) {
    platform::TextFileRead read = platform::readTextFileUpTo(path, kLargestConfiguration);
    if (!read.text) {
        // tooLarge is checked first; a read that has no text and no failure message is reported as
        // a folder.
        error = read.tooLarge          ? "larger than 1 MiB"
                : read.failure.empty() ? "a folder, not a file"
                                       : read.failure;
        return std::nullopt;
    }
    // This check runs before parsing, so toml++ never descends one level per part of an overlong
    // name.
    if (auto deep = tooDeepForToml(*read.text)) {
        error = "line " + std::to_string(*deep) + ": a key or table name of more than " +
                std::to_string(kMostKeyParts) + " parts";
        return std::nullopt;
    }
    toml::table table;
    try {
        table = toml::parse(*read.text, path);
    } catch (const toml::parse_error& failure) {
        error = "line " + std::to_string(failure.source().begin.line) + ": " +
                std::string(failure.description());
        return std::nullopt;
    }
    ScanConfiguration configuration;
    configuration.path = path;
    // Only the top-level table is visited; nested tables appear here as the value of an unknown
    // key and are rejected by name.
    for (const auto& [key, value] : table) {
        if (key == "exclude") {
            const toml::array* globs = value.as_array();
            if (globs == nullptr) {
                error = lineOf(value) + "exclude must be a list of globs";
                return std::nullopt;
            }
            // One non-string element rejects the whole list, even after earlier globs were
            // appended.
            for (const toml::node& glob : *globs) {
                const auto text = glob.value<std::string>();
                if (!text) {
                    error = lineOf(glob) + "exclude must be a list of globs";
                    return std::nullopt;
                }
                configuration.excludes.push_back(*text);
            }
        } else if (key == "baseline") {
            const auto text = value.value<std::string>();
            // An empty name is refused here, which is what makes text->front() below valid.
            if (!text || text->empty()) {
                error = lineOf(value) + "baseline must be a file name";
                return std::nullopt;
            }
            // A relative name joins the settings file's folder: "base.json" in
            // "proj/.quillon.toml" becomes "proj/base.json", and in ".quillon.toml" it becomes
            // "./base.json".
            configuration.baseline = text->front() == '/' ? *text : folderOf(path) + "/" + *text;
        } else if (key == "fail-on") {
            const auto text = value.value<std::string>();
            // A non-string value and an unrecognised severity name both leave failOn empty, so the
            // single check below reports either.
            configuration.failOn = text ? core::severityNamed(*text) : std::nullopt;
            if (!configuration.failOn) {
                error = lineOf(value) + "fail-on must be low, medium, high or critical";
                return std::nullopt;
            }
        } else {
            error = lineOf(value) + "unknown setting '" + std::string(key.str()) +
                    "' (known: exclude, baseline, fail-on)";
            return std::nullopt;
        }
    }
    return configuration;
}

}  // namespace quillon::cli

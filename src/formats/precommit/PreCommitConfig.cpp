/*
 * Reads the local hooks of a pre-commit YAML file line by line, without a YAML parser.
 * readLocalHooks first splits the text into lines with their space indentation, dropping comments
 * and blank lines. It then walks the lines with a small state: whether the current repo is local,
 * the hook being filled, and the column its keys sit at. The scalar, flow-list and key-value
 * helpers turn single lines into values, while folded, literal and block-list values consume the
 * more indented lines that follow. A hook is kept when the next hook or repo starts, or at the
 * end, if it has an entry.
 */
#include "formats/precommit/PreCommitConfig.h"

#include <cstddef>
#include <optional>

namespace quillon::formats::precommit {

namespace {

// Caps the hooks returned; complete hooks past the cap are dropped without an error.
constexpr std::size_t kMostHooks = 4096;

struct Line {
    std::string_view text;  // without its indentation and any comment
    std::size_t indent = 0;
    std::uint32_t number = 0;
};

// A line's text without a comment: a '#' that starts the text or follows a blank, outside
// quotes.
std::string_view withoutComment(std::string_view text) {
    // Quote tracking keeps a '#' inside 'a # b' from starting a comment; trailing blanks and a
    // carriage return are trimmed afterwards.
    char quote = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
            }
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '#' && (i == 0 || text[i - 1] == ' ' || text[i - 1] == '\t')) {
            text = text.substr(0, i);
            break;
        }
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// A scalar as written: quotes taken off ('' and \" as YAML reads them), plain text as it is.
std::string scalar(std::string_view text) {
    // In single quotes only '' is an escape: the first quote is kept and the second skipped, so
    // 'it''s' gives it's.
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
        std::string out;
        for (std::size_t i = 1; i + 1 < text.size(); ++i) {
            out.push_back(text[i]);
            if (text[i] == '\'' && text[i + 1] == '\'') {
                ++i;
            }
        }
        return out;
    }
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        std::string out;
        for (std::size_t i = 1; i + 1 < text.size(); ++i) {
            // A backslash turns \n and \t into control bytes and keeps any other following byte as
            // it is. A backslash just before the closing quote is kept literally.
            if (text[i] == '\\' && i + 2 < text.size()) {
                const char next = text[++i];
                out.push_back(next == 'n' ? '\n' : next == 't' ? '\t' : next);
            } else {
                out.push_back(text[i]);
            }
        }
        return out;
    }
    return std::string(text);
}

// [a, 'b c', "d"]: the items of a flow list, commas inside quotes kept.
std::vector<std::string> flowList(std::string_view text) {
    std::vector<std::string> items;
    // Drops the brackets, which the caller has checked. A comma is assumed after the last byte, so
    // the last item is flushed by the same code as the others. Empty items are skipped: [a, , b]
    // gives a and b.
    text = text.substr(1, text.size() - 2);
    std::size_t start = 0;
    char quote = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : ',';
        if (quote != 0) {
            quote = c == quote ? 0 : quote;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == ',') {
            std::string_view item = text.substr(start, i - start);
            while (!item.empty() && item.front() == ' ') {
                item.remove_prefix(1);
            }
            while (!item.empty() && item.back() == ' ') {
                item.remove_suffix(1);
            }
            if (!item.empty()) {
                items.push_back(scalar(item));
            }
            start = i + 1;
        }
    }
    return items;
}

// "key: value" on a line (after any "- "), the key and the value's text.
std::optional<std::pair<std::string_view, std::string_view>> keyValue(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 ||
        (colon + 1 < text.size() && text[colon + 1] != ' ')) {
        return std::nullopt;
    }
    std::string_view value = text.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') {
        value.remove_prefix(1);
    }
    return std::pair{text.substr(0, colon), value};
}

// A list item's text after its "- " and the blanks that follow.
std::string_view afterMarker(std::string_view item) {
    const std::size_t text = item.find_first_not_of(' ', 1);
    return text == std::string_view::npos ? std::string_view() : item.substr(text);
}

}  // namespace

std::vector<LocalHook> readLocalHooks(std::string_view text) {
    std::vector<Line> lines;
    std::uint32_t number = 0;
    // Runs while at <= size so that text ending in a line feed still yields its last, empty line,
    // which is then dropped; the break stops after the last line. Only spaces count as
    // indentation.
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++number;
        std::size_t indent = 0;
        while (indent < line.size() && line[indent] == ' ') {
            ++indent;
        }
        line = withoutComment(line.substr(indent));
        if (!line.empty()) {
            lines.push_back({line, indent, number});
        }
        if (end == text.size()) {
            break;
        }
    }
    std::vector<LocalHook> hooks;
    bool local = false;
    std::optional<LocalHook> hook;
    std::size_t hookIndent = 0;  // where a hook's keys sit
    const auto finish = [&] {
        if (hook && !hook->entry.empty() && hooks.size() < kMostHooks) {
            hooks.push_back(std::move(*hook));
        }
        hook.reset();
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = lines[i].text;
        std::size_t indent = lines[i].indent;
        const bool item = line.starts_with("- ");
        // For an item, the indentation grows by the marker and its blanks, so the keys of - id: x
        // and of the entry: line below it share one column.
        if (item) {
            const std::size_t after = line.find_first_not_of(' ', 1);
            const std::size_t marker = after == std::string_view::npos ? line.size() : after;
            line.remove_prefix(marker);
            indent += marker;
        }
        const auto pair = keyValue(line);
        if (!pair) {
            continue;
        }
        const auto [key, value] = *pair;
        // Each repo entry closes any open hook and decides whether the hooks that follow are read.
        if (key == "repo") {
            finish();
            local = scalar(value) == "local";
            continue;
        }
        if (!local) {
            continue;
        }
        // A list item starts a hook when none is open or when it sits no deeper than the open
        // hook's keys. Example: under hooks: at column 2, the line - id: x puts id at column 4 and
        // starts a hook with hookIndent 4. The line entry: y at column 4 then fills it, while keys
        // at other columns are ignored.
        if (item && key != "hooks" && (!hook || indent <= hookIndent)) {
            finish();  // "- id: x" starts the next hook
            hook.emplace();
            hookIndent = indent;
        }
        if (!hook || indent != hookIndent) {
            continue;
        }
        // A folded or literal block: the more indented lines after it, joined.
        std::string whole;
        const Line keyLine = lines[i];
        // The block takes the lines indented past the key line's own indentation, marker excluded;
        // they arrive stripped of indentation and comments. '>' joins them with spaces, '|' with
        // line feeds.
        if (value.starts_with('>') || value.starts_with('|')) {
            const char joiner = value.starts_with('>') ? ' ' : '\n';
            while (i + 1 < lines.size() && lines[i + 1].indent > keyLine.indent) {
                ++i;
                whole.append(whole.empty() ? "" : std::string(1, joiner)).append(lines[i].text);
            }
        } else {
            whole = scalar(value);
        }
        if (key == "id") {
            hook->id = whole;
        } else if (key == "entry") {
            hook->entry = whole;
            // The hook's line is that of its entry key, not that of its id.
            hook->line = keyLine.number;
        } else if (key == "language") {
            hook->language = whole;
        } else if (key == "args") {
            if (value.starts_with('[') && value.ends_with(']')) {
                hook->args = flowList(value);
            } else {
                // Block-list items may sit at the key's own indentation. The list ends at a line
                // that is not an item, or at an item holding key: value, such as the next hook's -
                // id:.
                const std::size_t listIndent = keyLine.indent;
                while (i + 1 < lines.size() && lines[i + 1].indent >= listIndent &&
                       lines[i + 1].text.starts_with("- ") &&
                       !keyValue(afterMarker(lines[i + 1].text))) {
                    ++i;
                    hook->args.push_back(scalar(afterMarker(lines[i].text)));
                }
            }
        }
    }
    // Keeps the last hook, which no later item or repo closed.
    finish();
    return hooks;
}

}  // namespace quillon::formats::precommit

/*
 * Expands $(NAME) and ${NAME} references in a build-setting value. expandSettingReferences hands
 * the value to an Expander, whose expand copies the text and turns $$ into $. For each reference
 * it first expands the inner text recursively, so nested names resolve innermost first, then
 * passes the expanded name to reference. reference looks the name up through the caller's
 * SettingLookup and runs its colon-separated operators left to right through apply. The byte cap
 * is checked while copying, after each reference and once more at the end.
 */
#include "formats/xcconfig/SettingExpansion.h"

#include <algorithm>
#include <cctype>

namespace quillon::formats::xcconfig {

namespace {

class Expander {
  public:
    Expander(const SettingLookup& lookup, std::size_t limit) : lookup_(lookup), limit_(limit) {}

    // Expands `text` from `at` up to an unmatched `close` (or the end); returns where it stopped.
    std::size_t expand(std::string_view text, std::size_t at, char close, std::string& out,
                       int depth) {
        while (at < text.size() && out.size() < limit_) {
            const char c = text[at];
            // The top level passes '\0' as close, so a NUL byte in the value is copied like any
            // other character instead of ending it.
            if (c == close && close != '\0') {
                return at;
            }
            if (c == '$' && at + 1 < text.size() && text[at + 1] == '$') {
                out.push_back('$');
                at += 2;
                continue;
            }
            // At depth 16 a $( or ${ is no longer taken as a reference, and its characters are
            // copied as written, which bounds the recursion.
            if (c == '$' && at + 1 < text.size() && (text[at + 1] == '(' || text[at + 1] == '{') &&
                depth < 16) {
                const char closing = text[at + 1] == '(' ? ')' : '}';
                std::string inner;
                // The inner text is expanded into its own buffer first: with B set to x, $(A_$(B))
                // looks up A_x.
                const std::size_t end = expand(text, at + 2, closing, inner, depth + 1);
                // Reaching the end without the closing bracket means the reference was never
                // closed: everything from the $ on is kept literally and the scan ends.
                if (end >= text.size()) {
                    out.append(text.substr(at));  // unclosed: as written
                    return text.size();
                }
                out += reference(inner);
                at = end + 1;
                continue;
            }
            out.push_back(c);
            ++at;
        }
        return at;
    }

  private:
    // NAME[:operator[=argument]]... with NAME already expanded.
    std::string reference(std::string_view inner) {
        const std::size_t colon = inner.find(':');
        const std::string_view name = inner.substr(0, colon);
        // An unknown name and an empty value both give empty text here, which is what lets
        // :default= apply.
        std::optional<std::string> value = lookup_(name);
        std::string text = value.value_or("");
        std::string_view operators = colon == std::string_view::npos ? "" : inner.substr(colon + 1);
        while (!operators.empty()) {
            std::size_t next = operators.find(':');
            std::string_view op = operators.substr(0, next);
            // A default's text may hold colons of its own: it runs to the end.
            if (op.starts_with("default=")) {
                // The default replaces only empty text and ends the chain. Operators before it
                // have already run, and anything written after it is part of the default: with X
                // unset, $(X:upper:default=a:b) gives a:b.
                if (text.empty()) {
                    text = std::string(operators.substr(8));
                }
                break;
            }
            text = apply(op, std::move(text));
            operators = next == std::string_view::npos ? "" : operators.substr(next + 1);
        }
        if (text.size() > limit_) {
            text.resize(limit_);
        }
        return text;
    }

    static std::string apply(std::string_view op, std::string text) {
        if (op == "lower" || op == "upper") {
            std::transform(text.begin(), text.end(), text.begin(), [&](unsigned char c) {
                return static_cast<char>(op == "lower" ? std::tolower(c) : std::toupper(c));
            });
            return text;
        }
        if (op == "quote") {
            std::string out;
            for (const char c : text) {
                if (c == ' ' || c == '\\' || c == '"' || c == '\'') {
                    out.push_back('\\');
                }
                out.push_back(c);
            }
            return out;
        }
        // For dir, file, base and suffix the path splits at its last slash and the file name at
        // its last dot. a/b/c.txt gives dir a/b/, file c.txt, base c and suffix .txt. A leading
        // dot, as in .profile, is not a suffix, and a path with no slash has dir ./.
        const std::size_t slash = text.rfind('/');
        const std::string file = slash == std::string::npos ? text : text.substr(slash + 1);
        const std::size_t dot = file.rfind('.');
        if (op == "dir") {
            return slash == std::string::npos ? "./" : text.substr(0, slash + 1);
        }
        if (op == "file") {
            return file;
        }
        if (op == "base") {
            return dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
        }
        if (op == "suffix") {
            return dot == std::string::npos || dot == 0 ? "" : file.substr(dot);
        }
        if (op == "identifier" || op == "rfc1034identifier" || op == "c99extidentifier") {
            for (char& c : text) {
                if (!std::isalnum(static_cast<unsigned char>(c))) {
                    c = op == "rfc1034identifier" ? '-' : '_';
                }
            }
            return text;
        }
        return text;  // standardizepath and others leave the text as it reads
    }

    const SettingLookup& lookup_;
    std::size_t limit_;
};

}  // namespace

std::string expandSettingReferences(std::string_view value, const SettingLookup& lookup,
                                    std::size_t limit) {
    if (value.find('$') == std::string_view::npos) {
        return std::string(value);
    }
    std::string out;
    Expander(lookup, limit).expand(value, 0, '\0', out, 0);
    // Each reference is capped on its own but may be appended to text already near the cap: with
    // limit 10, 8 bytes plus a 10-byte reference make 18, cut here to 10.
    if (out.size() > limit) {
        out.resize(limit);
    }
    return out;
}

std::string_view bareSettingKey(std::string_view key) {
    const std::size_t bracket = key.find('[');
    return bracket == std::string_view::npos ? key : key.substr(0, bracket);
}

}  // namespace quillon::formats::xcconfig

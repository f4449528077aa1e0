/*
 * Expands shell words into values for a static evaluator that tracks where text comes from. It
 * resolves names through namerefs, positional and special parameters, arrays and zsh flags, and
 * applies bash parameter operators. It runs command and process substitutions in a copied frame,
 * then either glues a word's pieces into one value or splits its unquoted pieces at IFS into
 * fields. Data goes from expandWord, expandJoined or joinParts through expandParts, which makes
 * one Segment per WordPart, to combine, which merges text, taint bits, layers and the
 * sole-variable marks. The shared state is variables_, arrays_, namerefs_, files_ and the budget
 * behind exhausted(), starved_ and charge.
 */
#include "analysis/shell/Decoders.h"
#include "analysis/shell/Evaluator.h"

#include <fnmatch.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <unordered_set>

// Word expansion: names, parameter operators, splitting, globbing and the joining of a word's
// parts into the fields a command is given.
namespace quillon::analysis::shell {

// Follows nameref links at most 8 times, so a cycle ends instead of looping. With a→b and b→c it
// returns "c". With a→b and b→a it stops after 8 hops back at "a".
std::string Evaluator::resolveName(const std::string& name) const {
    std::string resolved = name;
    for (int hop = 0; hop < 8; ++hop) {
        const auto reference = namerefs_.find(resolved);
        if (reference == namerefs_.end()) {
            break;
        }
        resolved = reference->second;
    }
    return resolved;
}

// Only called with a non-empty subscript. Both "@" and "*" join every item from the start index on
// with single spaces.
Value Evaluator::element(const std::vector<Value>& items, const WordPart& part, Frame& frame,
                         std::uint32_t line) {
    if (part.subscript == "@" || part.subscript == "*") {
        // Joined; a quoted "${a[@]}" keeps its items apart in expandWord.
        std::size_t first = 0;
        // With ${a[@]:N}, a plain run of digits is the start index, capped at the item count. Any
        // other text, such as "-1", starts at 0. The first 6 digits are read, so stoul cannot
        // overflow. Example: items x, y, z with ":1" give "y z".
        if (part.op == ":") {
            const std::string range = joinParts(part.argument, frame, line).text;
            first = range.empty() || range.find_first_not_of("0123456789") != std::string::npos
                        ? 0
                        : std::min<std::size_t>(std::stoul(range.substr(0, 6)), items.size());
        }
        Value joined;
        for (std::size_t i = first; i < items.size(); ++i) {
            if (i > first) {
                joined.text.push_back(' ');
            }
            append(joined, items[i], frame, line);
        }
        return joined;
    }
    // A non-numeric subscript such as "i" is read as a variable name, and that variable's value
    // becomes the index.
    std::string index = part.subscript;
    if (index.find_first_not_of("0123456789") != std::string::npos) {
        bool known = false;
        index = lookup(index, frame, known).text;
    }
    // The index counts only if it is 1 to 6 digits and inside the array. A negative, too long or
    // out-of-range index gives an empty value marked unknown.
    if (!index.empty() && index.size() < 7 &&
        index.find_first_not_of("0123456789") == std::string::npos &&
        std::stoul(index) < items.size()) {
        return items[std::stoul(index)];
    }
    Value unknown;
    unknown.taint = kUnknown;
    return unknown;
}

// Gives items only for a quoted "$@" or "${name[@]}" with no operator, length or indirection whose
// array exists. An empty result makes expandWord fall back to ordinary expansion, which includes
// the case of an array with no items.
std::vector<Value> Evaluator::allItems(const WordPart& part, Frame& frame) {
    if (part.kind != WordPart::Kind::parameter || !part.quoted || !part.op.empty() || part.length ||
        part.indirect) {
        return {};
    }
    if (part.subscript.empty() && part.text == "@") {
        return frame.positional;
    }
    if (part.subscript == "@") {
        const auto found = arrays_.find(resolveName(part.text));
        if (found != arrays_.end()) {
            return found->second;
        }
    }
    return {};
}

// Sets defined to true and clears it only on the missing-positional and unset-variable paths.
// Taint from every positional parameter is merged into a joined "$@".
Value Evaluator::lookup(const std::string& name, const Frame& frame, bool& defined) {
    defined = true;
    if (name == "@" || name == "*") {
        Value joined;
        for (std::size_t i = 0; i < frame.positional.size(); ++i) {
            if (i > 0) {
                joined.text.push_back(' ');
            }
            joined.text += frame.positional[i].text;
            joined.taint |= frame.positional[i].taint;
        }
        return joined;
    }
    // A leading digit selects a 1-based positional parameter from at most the first 6 digits. "$0"
    // and any index past the end are undefined and unknown.
    if (!name.empty() && name[0] >= '0' && name[0] <= '9') {
        const std::size_t index = static_cast<std::size_t>(std::stoul(name.substr(0, 6)));
        if (index >= 1 && index <= frame.positional.size()) {
            return frame.positional[index - 1];
        }
        defined = false;
        Value unknown;
        unknown.taint = kUnknown;
        return unknown;
    }
    if (name == "#") {
        Value count;
        count.text = std::to_string(frame.positional.size());
        return count;
    }
    // The process-status and flag parameters are not tracked. They read as "0" marked unknown.
    if (name == "?" || name == "$" || name == "!" || name == "-") {
        Value unknown;
        unknown.text = "0";
        unknown.taint = kUnknown;
        return unknown;
    }
    // Recorded before the lookup, so names that are never set are reported too.
    trace_.referencedVariables.insert(name);
    const auto found = variables_.find(name);
    if (found != variables_.end()) {
        return found->second;
    }
    // An unset name comes back as the text "${name}" marked unknown, so later checks still see
    // which variable was meant.
    defined = false;
    Value unknown;
    unknown.text = "${" + name + "}";
    unknown.taint = kUnknown;
    return unknown;
}

// "*" or "?" anywhere counts as a glob. A bracket counts only if a "]" appears at least two
// characters after it: "[a]" is a glob, while "[]" and a lone "[" are not.
bool Evaluator::hasGlob(std::string_view pattern) {
    if (pattern.find_first_of("*?") != std::string_view::npos) {
        return true;
    }
    // A bracket matches a set only when it closes; the test command "[" is itself.
    const std::size_t open = pattern.find('[');
    return open != std::string_view::npos && pattern.find(']', open + 2) != std::string_view::npos;
}

// Flags 0 make "*" match slashes and leading dots, and let backslash quote the next character.
bool Evaluator::globMatch(const std::string& pattern, const std::string& text) {
    return ::fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
}

// zsh's parameter flags over a scalar or an array: j:SEP: joins the items, s:SEP: splits them,
// F and f join and split by lines, U and L change case; the result is one value. A flag it does
// not follow (e, P, ~, ...) leaves the value unknown.
Value Evaluator::withZshFlags(const WordPart& part, const Frame& frame, bool& defined) {
    // A name that resolves to an array gives all its items. Any other name gives one item from
    // lookup, which also sets defined.
    std::vector<Value> items;
    if (const auto found = arrays_.find(resolveName(part.text)); found != arrays_.end()) {
        items = found->second;
        defined = true;
    } else {
        items.push_back(lookup(resolveName(part.text), frame, defined));
    }
    std::optional<std::string> join;
    bool upper = false;
    bool lower = false;
    const auto splitAll = [&](std::string_view separator) {
        std::vector<Value> split;
        for (const Value& item : items) {
            for (Value& piece : splitWords(item, separator)) {
                split.push_back(std::move(piece));
            }
        }
        items = std::move(split);
    };
    const std::string& flags = part.zshFlags;
    // After j or s, the next character is the delimiter, and the separator runs to its next
    // occurrence, or to the end if it never closes. With "j:,:" the separator is ",", and i moves
    // onto the closing ":".
    for (std::size_t i = 0; i < flags.size(); ++i) {
        const char flag = flags[i];
        if ((flag == 'j' || flag == 's') && i + 1 < flags.size()) {
            const char delimiter = flags[++i];
            const std::size_t end = flags.find(delimiter, i + 1);
            const std::string separator =
                flags.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
            i = end == std::string::npos ? flags.size() : end;
            // A later j or F replaces an earlier join. An s with an empty separator is ignored,
            // and splits take effect in flag order.
            if (flag == 'j') {
                join = separator;
            } else if (!separator.empty()) {
                splitAll(separator);
            }
        } else if (flag == 'F') {
            join = "\n";
        } else if (flag == 'f') {
            splitAll("\n");
        } else if (flag == 'U') {
            upper = true;
        } else if (flag == 'L') {
            lower = true;
        } else if (flag != '@' && flag != 'Q' && flag != 'q' && flag != 'z') {
            Value unknown;
            unknown.taint = kUnknown;
            return unknown;
        }
    }
    Value out;
    // Items are joined with the chosen separator, or a space by default. Past limits_.valueBytes
    // the text is cut at the cap, marked unknown and the loop stops.
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            out.text += join.value_or(" ");
        }
        out.text += items[i].text;
        out.taint |= items[i].taint;
        if (out.text.size() > limits_.valueBytes) {
            out.text.resize(limits_.valueBytes);
            out.taint |= kUnknown;
            break;
        }
    }
    // If both U and L were given, U wins.
    for (char& c : out.text) {
        c = upper   ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
            : lower ? static_cast<char>(std::tolower(static_cast<unsigned char>(c)))
                    : c;
    }
    out.taint |= kConstructed;
    return out;
}

Value Evaluator::applyOperator(const WordPart& part, Value value, bool defined, Frame& frame,
                               std::uint32_t line) {
    const std::string& op = part.op;
    if (op.empty()) {
        return value;
    }
    // Only two-character operators that start with ":" treat an empty value as unset. The
    // substring operator ":" is one character and does not. Example: with x="", ":-" takes the
    // argument but "-" keeps "".
    const bool colon = op[0] == ':' && op.size() == 2;
    const bool unset = !defined || (colon && value.text.empty());
    // The argument is expanded only when a branch needs it, so its command substitutions run only
    // then.
    auto argument = [&] { return joinParts(part.argument, frame, line); };
    if (op == ":-" || op == "-") {
        return unset ? argument() : value;
    }
    if (op == ":=" || op == "=") {
        if (unset) {
            Value assigned = argument();
            // The default is stored under part.text as written, without following namerefs.
            variables_[part.text] = assigned;
            return assigned;
        }
        return value;
    }
    if (op == ":+" || op == "+") {
        return unset ? Value() : argument();
    }
    // No error is raised: the value, or the unknown placeholder of an unset name, passes through.
    if (op == ":?" || op == "?") {
        return value;
    }
    // Above 4096 bytes, only the whole-value case changes ^^ and ,, are still worked. Every other
    // operator leaves the text as it is and marks it unknown.
    if (value.text.size() > 4096 && op != "^^" && op != ",,") {
        value.taint |= kUnknown;
        return value;
    }
    // "#" trims from the front and "%" from the back, and a doubled operator takes the longest
    // match. Without a glob, the exact pattern is removed once if present.
    if (op == "#" || op == "##" || op == "%" || op == "%%") {
        const std::string pattern = argument().text;
        const std::string& text = value.text;
        const bool longest = op.size() == 2;
        const bool prefix = op[0] == '#';
        std::string result = text;
        if (!hasGlob(pattern)) {
            if (prefix && text.starts_with(pattern)) {
                result = text.substr(pattern.size());
            } else if (!prefix && text.ends_with(pattern)) {
                result = text.substr(0, text.size() - pattern.size());
            }
        } else {
            // Candidate lengths are tried shortest first, or longest first for the doubled forms,
            // and the first match wins. Example: "a.b.c" with "%.*" tries "", "c" and then ".c",
            // giving "a.b". With "%%.*" it tries "a.b.c" and then ".b.c", giving "a".
            const std::size_t n = text.size();
            for (std::size_t k = 0; k <= n; ++k) {
                const std::size_t length = longest ? n - k : k;
                const std::string piece = prefix ? text.substr(0, length) : text.substr(n - length);
                if (globMatch(pattern, piece)) {
                    result = prefix ? text.substr(length) : text.substr(0, n - length);
                    break;
                }
            }
        }
        value.text = std::move(result);
        value.taint |= kConstructed;
        return value;
    }
    if (op == "/" || op == "//" || op == "/#" || op == "/%") {
        const std::string pattern = joinParts(part.argument, frame, line).text;
        const std::string replacement = joinParts(part.replacement, frame, line).text;
        // Only literal patterns are replaced. An empty or glob pattern leaves the text as it is
        // but marks it unknown, and a non-empty pattern keeps the loop below moving forward.
        if (pattern.empty() || hasGlob(pattern)) {
            value.taint |= kUnknown;
            return value;
        }
        std::string& text = value.text;
        if (op == "/#") {
            if (text.starts_with(pattern)) {
                text = replacement + text.substr(pattern.size());
            }
        } else if (op == "/%") {
            if (text.ends_with(pattern)) {
                text = text.substr(0, text.size() - pattern.size()) + replacement;
            }
        } else {
            // "/" replaces the first match and "//" every match. Example: "a-b-c" with "//-/_"
            // gives "a_b_c", and "/-/_" gives "a_b-c".
            std::string out;
            std::size_t at = 0;
            while (true) {
                const std::size_t found = text.find(pattern, at);
                if (found == std::string::npos) {
                    break;
                }
                out.append(text, at, found - at);
                out.append(replacement);
                at = found + pattern.size();
                if (op == "/") {
                    break;
                }
            }
            out.append(text, at, std::string::npos);
            text = std::move(out);
        }
        value.taint |= kConstructed;
        return value;
    }
    // Text before the first ":" is the offset and text after it is the length. A negative offset
    // counts from the end, clamped at 0. A negative length stops that many bytes before the end.
    // Example: "abcdef" with "-3:2" gives "de", and "1:-2" gives "bcd".
    if (op == ":") {
        const std::string range = joinParts(part.argument, frame, line).text;
        const std::size_t colonAt = range.find(':');
        try {
            long long offset = std::stoll(range.substr(0, colonAt));
            const auto size = static_cast<long long>(value.text.size());
            if (offset < 0) {
                offset = std::max(0LL, size + offset);
            }
            offset = std::min(offset, size);
            long long length = size - offset;
            if (colonAt != std::string::npos) {
                length = std::stoll(range.substr(colonAt + 1));
                if (length < 0) {
                    length = std::max(0LL, size - offset + length);
                }
            }
            value.text = value.text.substr(static_cast<std::size_t>(offset),
                                           static_cast<std::size_t>(std::max(0LL, length)));
            value.taint |= kConstructed;
        } catch (...) {
            value.taint |= kUnknown;
        }
        return value;
    }
    if (op == "@") {
        // bash's transformations: ${v@E} expands backslash escapes as $'...' does, which hides
        // a command's name from a reader of the script as well as an escape sequence does; @Q
        // quotes, @U, @u and @L change case. The others (@P, @A, @K, @a) are not followed.
        const std::string how = argument().text;
        if (how == "E") {
            // A layer is recorded only when escapes actually changed the text, and it holds at
            // most 4096 bytes of the result.
            std::string expanded = interpretEscapes(value.text, false, nullptr);
            if (expanded != value.text) {
                value.taint |= kDecoded;
                value.layers.push_back({"escapes", expanded.substr(0, 4096)});
            }
            value.text = std::move(expanded);
        } else if (how == "U" || how == "u" || how == "L") {
            // "u" changes only the first byte, while "U" and "L" change every byte. "Q" falls
            // through with its text unchanged but marked constructed.
            const std::size_t count =
                how == "u" ? std::min<std::size_t>(1, value.text.size()) : value.text.size();
            for (std::size_t i = 0; i < count; ++i) {
                char& c = value.text[i];
                c = static_cast<char>(how == "L" ? std::tolower(static_cast<unsigned char>(c))
                                                 : std::toupper(static_cast<unsigned char>(c)));
            }
        } else if (how != "Q") {
            value.taint |= kUnknown;
            return value;
        }
        value.taint |= kConstructed;
        return value;
    }
    if (op == "^^" || op == "^" || op == ",," || op == ",") {
        const bool upper = op[0] == '^';
        // A single "^" or "," changes only the first byte. The bound on the text size lets an
        // empty value through unchanged.
        const std::size_t count = op.size() == 2 ? value.text.size() : 1;
        for (std::size_t i = 0; i < count && i < value.text.size(); ++i) {
            char& c = value.text[i];
            c = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(c))
                                        : std::tolower(static_cast<unsigned char>(c)));
        }
        value.taint |= kConstructed;
        return value;
    }
    // An operator not handled above keeps its text and is marked unknown.
    value.taint |= kUnknown;
    return value;
}

void Evaluator::expandParts(const std::vector<WordPart>& parts, Frame& frame, std::uint32_t line,
                            std::vector<Segment>& out) {
    // No word is kept past one value's cap (combine cuts it there), so its pieces are not held
    // past it either: one byte over, for combine to see the cut, then nothing. A large value
    // named a thousand times in one word costs one copy, not a thousand.
    std::size_t held = 0;
    const auto hold = [&](Segment& segment) {
        // Each segment may add only what is left of valueBytes plus one. Example: a cap of 100
        // with 90 held leaves 11, so a 50-byte segment is cut to 11 and marked unknown. Every
        // segment after that is cut to empty, and shrink_to_fit releases the capacity the cut
        // freed.
        const std::size_t room = limits_.valueBytes + 1 - std::min(held, limits_.valueBytes + 1);
        if (segment.value.text.size() > room) {
            segment.value.text.resize(room);
            segment.value.text.shrink_to_fit();
            segment.value.taint |= kUnknown;
        }
        held += segment.value.text.size();
    };
    for (const auto& part : parts) {
        Segment segment;
        // Literal and single-quoted text is still taken. Every expansion becomes an empty unknown
        // segment that skips hold.
        if ((exhausted() || starved_) && part.kind != WordPart::Kind::literal &&
            part.kind != WordPart::Kind::singleQuoted) {
            // Past the budget nothing more is copied: a command naming a large value a
            // thousand times must not hold a thousand copies.
            segment.value.taint = kUnknown;
            out.push_back(std::move(segment));
            continue;
        }
        switch (part.kind) {
            case WordPart::Kind::literal:
            case WordPart::Kind::singleQuoted:
                segment.value.text = part.text;
                break;
            case WordPart::Kind::ansiC:
                // The text is kept as given, marked constructed, and recorded as an "ansi-c"
                // layer.
                segment.value.text = part.text;
                segment.value.taint = kConstructed;
                segment.value.layers.push_back({"ansi-c", part.text});
                break;
            case WordPart::Kind::parameter: {
                bool defined = false;
                Value value;
                // The source is chosen in this order: zsh flags, indirection, a subscripted name
                // that is an array, then a plain scalar. A subscript on a name that has no array
                // is ignored, and the scalar is read whole.
                if (!part.zshFlags.empty()) {
                    value = withZshFlags(part, frame, defined);
                } else if (part.indirect) {
                    // ${!x} reads x and then reads the variable x names. defined reflects the
                    // second read, and neither read follows namerefs.
                    Value name = lookup(part.text, frame, defined);
                    value = lookup(name.text, frame, defined);
                } else if (!part.subscript.empty() && arrays_.contains(resolveName(part.text))) {
                    const auto& items = arrays_.at(resolveName(part.text));
                    defined = true;
                    // ${#a[@]} gives the item count and leaves at once. That segment is then
                    // neither splittable nor marked as a parameter, and records no sole variable.
                    if (part.length && (part.subscript == "@" || part.subscript == "*")) {
                        value.text = std::to_string(items.size());
                        segment.value = std::move(value);
                        break;
                    }
                    value = element(items, part, frame, line);
                } else {
                    value = lookup(resolveName(part.text), frame, defined);
                }
                if (part.length) {
                    Value length;
                    // The length counts bytes, and an unset name has length 0 rather than the
                    // length of its placeholder text.
                    length.text = std::to_string(defined ? value.text.size() : 0);
                    value = length;
                } else {
                    value = applyOperator(part, std::move(value), defined, frame, line);
                }
                // The name as written, and whether it was set, let combine report a word that is
                // nothing but this variable.
                value.soleVariable = part.text;
                value.soleVariableDefined = defined;
                segment.value = std::move(value);
                segment.splittable = !part.quoted;
                segment.parameter = true;
                break;
            }
            case WordPart::Kind::commandSubstitution: {
                Value output = substitutionOutput(part, frame);
                // As in the shell, trailing newlines are dropped. An output that ends up empty is
                // marked unknown rather than taken as truly empty.
                output.text = trimTrailingNewlines(std::move(output.text));
                if (output.text.empty()) {
                    output.taint |= kUnknown;
                }
                segment.value = std::move(output);
                segment.splittable = !part.quoted;
                segment.substituted = true;
                break;
            }
            case WordPart::Kind::processSubstitution: {
                Value output = substitutionOutput(part, frame);
                // The output is stored in files_ under a /dev/fd path, and the word becomes that
                // path. The first substitution gets /dev/fd/63, and each later one the next
                // number.
                const std::string path = "/dev/fd/" + std::to_string(63 + processFiles_++);
                files_[path] = std::move(output);
                segment.value.text = path;
                break;
            }
            case WordPart::Kind::arithmetic:
                // The expression is not evaluated and reads as "0" marked unknown. Its argument is
                // expanded only for what that expansion does.
                if (!part.argument.empty()) {
                    joinParts(part.argument, frame, line);  // its command substitutions run
                }
                segment.value.text = "0";
                segment.value.taint = kUnknown;
                break;
        }
        hold(segment);
        out.push_back(std::move(segment));
    }
}

Value Evaluator::substitutionOutput(const WordPart& part, Frame& frame) {
    // A part with no script gives an empty value with no taint.
    if (!part.script) {
        return {};
    }
    Frame inner = frame;  // a subshell: what it changes stays inside
    return runScript(*part.script, inner, Value(), false);
}

Value Evaluator::combine(std::vector<Segment>& segments, Frame& frame, std::uint32_t line) {
    // The cap test keeps an oversized single piece on the slow path, where it is cut and reported.
    if (segments.size() == 1 && segments[0].value.text.size() <= limits_.valueBytes) {
        // One piece: it is the value, moved rather than copied.
        Segment& segment = segments[0];
        Value value = std::move(segment.value);
        // A lone literal or substitution must not carry a sole-variable mark.
        if (!segment.parameter) {
            value.soleVariable.clear();
            value.soleVariableDefined = false;
        }
        charge(value, frame, line);
        return value;
    }
    Value value;
    int nonEmpty = 0;
    const Segment* sole = nullptr;
    for (auto& segment : segments) {
        // An empty parameter still counts, so "$x" with x="" is still reported as the sole
        // variable x.
        if (!segment.value.text.empty() || segment.parameter) {
            ++nonEmpty;
            sole = &segment;
        }
        // The opaque ranges of the segment are attached at the current end of the text, before
        // that text is appended.
        joinOpaque(value, value.text.size(), segment.value);
        value.text += segment.value.text;
        // Past the cap the text is cut to valueBytes and marked unknown, the budget event is
        // reported, and segments not yet merged are dropped.
        if (value.text.size() > limits_.valueBytes) {
            value.text.resize(limits_.valueBytes);
            value.taint |= kUnknown;
            budgetEvent("value size", frame, line);
            break;
        }
        value.taint |= segment.value.taint;
        // Layers, setting and via are taken from the first segment that has them.
        if (value.layers.empty()) {
            value.layers = segment.value.layers;
        }
        if (value.setting.empty()) {
            value.setting = segment.value.setting;
        }
        if (value.via.empty()) {
            value.via = segment.value.via;
        }
    }
    value.opaqueLength = value.text.size();
    // Example: an empty literal followed by "$x" counts one segment, so x stays the sole variable.
    // "pre$x" counts two, so it does not.
    if (nonEmpty == 1 && sole->parameter) {
        value.soleVariable = sole->value.soleVariable;
        value.soleVariableDefined = sole->value.soleVariableDefined;
    }
    // Pieces put together at run time, one of them expanded: "$a$b", "cu$x", "$(...)rl".
    if (nonEmpty >= 2) {
        // Only an expansion that produced text makes the joined word constructed. "cu$x" with x
        // empty is not marked.
        bool expanded = false;
        for (const auto& segment : segments) {
            if (segment.parameter || segment.substituted) {
                expanded = expanded || !segment.value.text.empty();
            }
        }
        if (expanded) {
            value.taint |= kConstructed;
        }
    }
    charge(value, frame, line);
    return value;
}

// Expands the parts and glues them into one value without field splitting, for arguments, patterns
// and replacements.
Value Evaluator::joinParts(const std::vector<WordPart>& parts, Frame& frame, std::uint32_t line) {
    std::vector<Segment> segments;
    segments.reserve(parts.size());
    expandParts(parts, frame, line, segments);
    return combine(segments, frame, line);
}

// Expands a whole word as one value, with no splitting, using the word's own line for charging.
Value Evaluator::expandJoined(const Word& word, Frame& frame) {
    return joinParts(word.parts, frame, word.line);
}

std::vector<Value> Evaluator::expandWord(const Word& word, Frame& frame) {
    if (word.parts.size() == 1 && (word.parts[0].kind == WordPart::Kind::literal ||
                                   word.parts[0].kind == WordPart::Kind::singleQuoted)) {
        // Most words are plain text: one field, nothing to split or join.
        std::vector<Value> fields(1);
        fields[0].text = word.parts[0].text;
        charge(fields[0], frame, word.line);
        return fields;
    }
    // "$@" and "${a[@]}" standing alone give one field per item, as the shell does.
    const WordPart* sole = nullptr;
    std::size_t others = 0;
    for (const auto& part : word.parts) {
        if (part.kind == WordPart::Kind::parameter) {
            sole = &part;
            ++others;
        } else if (part.kind != WordPart::Kind::literal || !part.text.empty()) {
            ++others;
        }
    }
    // Per-item fields are produced only when the budget is not spent. Otherwise the word takes the
    // ordinary path below.
    if (sole != nullptr && others == 1 && !exhausted() && !starved_) {
        if (std::vector<Value> items = allItems(*sole, frame); !items.empty()) {
            for (auto& item : items) {
                charge(item, frame, word.line);
            }
            return items;
        }
    }
    std::vector<Segment> segments;
    segments.reserve(word.parts.size());
    expandParts(word.parts, frame, word.line, segments);
    // Unquoted expansions split at the characters of IFS.
    std::string separators = " \t\n";
    // A set IFS is used as it stands, so an empty IFS turns splitting off.
    if (const auto ifs = variables_.find("IFS"); ifs != variables_.end()) {
        separators = ifs->second.text;
    }
    bool split = false;
    for (const auto& segment : segments) {
        if (segment.splittable && !separators.empty() &&
            segment.value.text.find_first_of(separators) != std::string::npos) {
            split = true;
        }
    }
    // With nothing to split the word is one field, unless every segment is an unquoted expansion
    // that came out empty. Then the word gives no field at all, as $x with x="" does.
    if (!split) {
        bool onlyEmptyExpansions = !segments.empty();
        for (const auto& segment : segments) {
            if (!segment.splittable || !segment.value.text.empty()) {
                onlyEmptyExpansions = false;
            }
        }
        Value value = combine(segments, frame, word.line);  // takes the segments' values
        if (onlyEmptyExpansions && (value.taint & kUnknown) == 0) {
            return {};
        }
        return {std::move(value)};
    }
    // current gathers the segments of the field being built. Quoted segments join it whole, while
    // unquoted text is cut at each separator character, and every separator closes the field so
    // far.
    std::vector<Value> fields;
    std::vector<Segment> current;
    bool currentHasText = false;
    // Only a field with content is produced, so runs of separators make no empty fields. A quoted
    // "" still sets currentHasText and gives an empty field.
    auto flush = [&] {
        if (currentHasText) {
            fields.push_back(combine(current, frame, word.line));
            // A field is a value of its own, however short: half a million of them from one
            // spaced-out value cost their weight, not their text.
            chargeOverhead(sizeof(Value), frame, word.line);
        }
        current.clear();
        currentHasText = false;
    };
    // Example: quoted "a" then unquoted " b c" give the fields "a", "b" and "c".
    for (auto& segment : segments) {
        if (!segment.splittable) {
            current.push_back(std::move(segment));
            currentHasText = true;
            continue;
        }
        const std::string& text = segment.value.text;
        std::size_t start = 0;
        while (start <= text.size()) {
            // The budget is checked before each piece, so a huge spaced-out value stops growing
            // fields as soon as it runs out.
            if (exhausted()) {
                // Out of budget: what is left of the word stands as one unknown field.
                Segment rest;
                rest.value.taint = kUnknown;
                current.push_back(std::move(rest));
                currentHasText = true;
                break;
            }
            const std::size_t end = text.find_first_of(separators, start);
            const std::size_t length = (end == std::string::npos ? text.size() : end) - start;
            if (length > 0) {
                // Everything but the text is copied: a copy of the whole text, then shortened,
                // would keep the whole text's capacity in every field.
                std::string whole = std::move(segment.value.text);
                Segment pieceSegment = segment;
                segment.value.text = std::move(whole);
                pieceSegment.value.text.assign(text, start, length);
                // cutOpaque carries into the piece the opaque ranges that fall inside start to
                // start plus length.
                cutOpaque(pieceSegment.value, segment.value, start, length);
                // A piece of a split value never counts as the sole variable.
                pieceSegment.parameter = false;
                current.push_back(std::move(pieceSegment));
                currentHasText = true;
            }
            if (end == std::string::npos) {
                break;
            }
            flush();
            start = end + 1;
        }
    }
    // Closes the last field, since text after the final separator has no separator to flush it.
    flush();
    return fields;
}

}  // namespace quillon::analysis::shell

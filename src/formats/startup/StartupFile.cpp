/*
 * Turns service and job definition files into StartupFile records: the commands each file runs,
 * with their line and the key that holds them, and the environment assignments it sets. systemd
 * units and desktop entries share eachKeyLine, an INI reader that joins continuation lines and
 * filters by section. Crontabs are read line by line, and launchd property lists go through the
 * XML plist reader. Every record passes through room(), which stops adding at kMaxRecords and sets
 * a single error. shellQuoted renders argument lists as one shell command line.
 */
#include "formats/startup/StartupFile.h"

#include <algorithm>
#include <cctype>

#include "formats/pbxproj/XmlPlist.h"

namespace quillon::formats::startup {

namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) {
        text.remove_suffix(1);
    }
    return text;
}

// Calls `line(text, number)` for each line of an INI-like file, continuation lines (a
// backslash at the end) joined, within `section` only.
template <typename Line>
void eachKeyLine(std::string_view text, std::string_view section, Line line) {
    // current is the last section header seen, so keys before any header match only an empty
    // section name.
    std::string current;
    std::string joined;
    std::uint32_t number = 0;
    std::uint32_t startLine = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        std::string_view raw = text.substr(at, end - at);
        at = end + 1;
        ++number;
        // A CR before the line feed is dropped, so Windows line endings neither hide a trailing
        // backslash nor reach the values.
        if (!raw.empty() && raw.back() == '\r') {
            raw.remove_suffix(1);
        }
        // startLine is the first physical line of a joined line, so the callback reports where a
        // continued key began.
        if (joined.empty()) {
            startLine = number;
        }
        // The backslash becomes a space and the next line is appended; blanks already around the
        // break are kept inside the joined value.
        if (!raw.empty() && raw.back() == '\\') {
            joined.append(raw.substr(0, raw.size() - 1));
            joined.push_back(' ');
            continue;
        }
        joined.append(raw);
        const std::string_view whole = trimmed(joined);
        // Section names are compared exactly, case included. Comment lines start with # or ;, and
        // lines without '=' are skipped.
        if (whole.starts_with("[") && whole.ends_with("]")) {
            current.assign(whole.substr(1, whole.size() - 2));
        } else if (!whole.empty() && whole.front() != '#' && whole.front() != ';' &&
                   current == section) {
            const std::size_t equals = whole.find('=');
            if (equals != std::string_view::npos) {
                line(trimmed(whole.substr(0, equals)), trimmed(whole.substr(equals + 1)),
                     startLine);
            }
        }
        joined.clear();
    }
}

// Whether `out` may take another command or assignment. Real files hold a few dozen; a file of
// millions of one-word jobs would cost a record each, far beyond its text.
bool room(StartupFile& out) {
    // Counts commands and assignments together. The first refusal records the error, and later
    // refusals leave it unchanged.
    if (out.commands.size() + out.environment.size() < kMaxRecords) {
        return true;
    }
    if (out.error.empty()) {
        out.error = "more than " + std::to_string(kMaxRecords) +
                    " commands and assignments; the rest not read";
    }
    return false;
}

}  // namespace

// Words made only of letters, digits and @%_+=:,./- pass unquoted. Anything else, the empty word
// included, is wrapped in single quotes, with each ' written as '\''. Example: it's becomes
// 'it'\''s'.
std::string shellQuoted(std::string_view word) {
    const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
               std::string_view("@%_+=:,./-").find(c) != std::string_view::npos;
    });
    if (plain) {
        return std::string(word);
    }
    std::string out = "'";
    for (const char c : word) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out.push_back(c);
        }
    }
    out.push_back('\'');
    return out;
}

StartupFile readSystemdUnit(std::string_view text) {
    StartupFile out;
    eachKeyLine(
        text, "Service", [&](std::string_view key, std::string_view value, std::uint32_t line) {
            // Example: Environment="A=b c" D=e gives A = b c and D = e. A double quote only
            // toggles quoting and is dropped, and a word without '=' adds nothing.
            if (key == "Environment") {
                // Environment="A=b c" D=e: assignments, each possibly quoted.
                std::string word;
                bool quoted = false;
                const auto flush = [&] {
                    if (const std::size_t equals = word.find('='); equals != std::string::npos) {
                        if (!room(out)) {
                            return;
                        }
                        out.environment.emplace_back(word.substr(0, equals),
                                                     word.substr(equals + 1));
                    }
                    word.clear();
                };
                for (const char c : value) {
                    if (c == '"') {
                        quoted = !quoted;
                    } else if (c == ' ' && !quoted) {
                        flush();
                    } else {
                        word.push_back(c);
                    }
                }
                flush();
                return;
            }
            static constexpr std::string_view kExecKeys[] = {
                "ExecStart", "ExecStartPre", "ExecStartPost", "ExecReload",
                "ExecStop",  "ExecStopPost", "ExecCondition"};
            if (std::find(std::begin(kExecKeys), std::end(kExecKeys), key) == std::end(kExecKeys)) {
                return;
            }
            // systemd's command prefixes - @ : + ! are stripped in any order and number, so the
            // command starts at the program. A value left empty adds no command.
            while (!value.empty() &&
                   std::string_view("-@:+!").find(value.front()) != std::string_view::npos) {
                value.remove_prefix(1);
            }
            if (!value.empty()) {
                if (!room(out)) {
                    return;
                }
                // Each Exec line becomes its own command, tagged with its key.
                out.commands.push_back({std::string(value), line, std::string(key)});
            }
        });
    return out;
}

StartupFile readDesktopEntry(std::string_view text) {
    StartupFile out;
    eachKeyLine(
        text, "Desktop Entry",
        [&](std::string_view key, std::string_view value, std::uint32_t line) {
            // TryExec names a program too, so it is read as a command alongside Exec.
            if (key != "Exec" && key != "TryExec") {
                return;
            }
            // Field codes stand for files and URLs the launcher passes; %% is a percent sign.
            std::string command;
            // A % is dropped together with the byte after it, except in %%, which leaves one %; a
            // % at the very end is kept. Example: app --open %U gives app --open.
            for (std::size_t i = 0; i < value.size(); ++i) {
                if (value[i] == '%' && i + 1 < value.size()) {
                    if (value[i + 1] == '%') {
                        command.push_back('%');
                    }
                    ++i;
                    continue;
                }
                command.push_back(value[i]);
            }
            if (!trimmed(command).empty()) {
                if (!room(out)) {
                    return;
                }
                out.commands.push_back({std::string(trimmed(command)), line, std::string(key)});
            }
        });
    return out;
}

StartupFile readCrontab(std::string_view text) {
    StartupFile out;
    std::uint32_t number = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = trimmed(text.substr(at, end - at));
        at = end + 1;
        ++number;
        if (line.empty() || line.front() == '#') {
            continue;
        }
        std::size_t rest = 0;
        std::string name;
        // A line such as @reboot names its schedule in its first word, which becomes the record's
        // key; the command follows that word.
        if (line.front() == '@') {
            rest = std::min(line.find_first_of(" \t"), line.size());
            name = std::string(line.substr(0, rest));
        } else {
            // NAME = value: a name, then "=" before anything else.
            std::size_t nameEnd = 0;
            while (nameEnd < line.size() &&
                   (std::isalnum(static_cast<unsigned char>(line[nameEnd])) != 0 ||
                    line[nameEnd] == '_')) {
                ++nameEnd;
            }
            const std::size_t equals = line.find_first_not_of(" \t", nameEnd);
            // An assignment needs a name of letters, digits and underscores that does not start
            // with a digit, then '=' after optional blanks. So 0 * * * * x is a schedule and PATH
            // = /bin is an assignment. Matching outer quotes are removed from the value.
            if (nameEnd > 0 && std::isdigit(static_cast<unsigned char>(line[0])) == 0 &&
                equals != std::string_view::npos && line[equals] == '=') {
                std::string_view value = trimmed(line.substr(equals + 1));
                if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                    value.back() == value.front()) {
                    value = value.substr(1, value.size() - 2);
                }
                if (!room(out)) {
                    return out;
                }
                out.environment.emplace_back(line.substr(0, nameEnd), value);
                continue;
            }
            // Five time fields.
            for (int field = 0; field < 5 && rest < line.size(); ++field) {
                rest = line.find_first_not_of(" \t", rest);
                rest = std::min(line.find_first_of(" \t", rest), line.size());
            }
            name = "schedule";
        }
        std::string_view command = trimmed(line.substr(std::min(rest, line.size())));
        // An unescaped % ends the command: what follows is its input.
        std::string cut;
        // \% stands for a literal percent. The first bare % ends the command, and the text after
        // it is not kept.
        for (std::size_t i = 0; i < command.size(); ++i) {
            if (command[i] == '\\' && i + 1 < command.size() && command[i + 1] == '%') {
                cut.push_back('%');
                ++i;
            } else if (command[i] == '%') {
                break;
            } else {
                cut.push_back(command[i]);
            }
        }
        if (!trimmed(cut).empty()) {
            // A full record set stops the crontab read at once and returns what was read so far.
            if (!room(out)) {
                return out;
            }
            out.commands.push_back({std::string(trimmed(cut)), number, std::move(name)});
        }
    }
    return out;
}

StartupFile readLaunchdPlist(std::string_view text) {
    StartupFile out;
    // Binary property lists start with bplist and are refused with an error; only the XML form is
    // read.
    if (text.starts_with("bplist")) {
        out.error = "a binary property list; not read";
        return out;
    }
    if (!pbxproj::isXmlPlist(text)) {
        out.error = "not a property list";
        return out;
    }
    const pbxproj::PlistDocument document = pbxproj::readXmlPlist(text);
    // A parse error is passed on, but whatever the reader built is still searched.
    if (!document.error.empty()) {
        out.error = document.error;
    }
    const pbxproj::PlistValue& root = document.root;
    // ProgramArguments wins over Program when both are set. Each argument is shell-quoted and the
    // arguments are joined with spaces, so [/bin/echo, hi there] becomes /bin/echo 'hi there',
    // reported at the array's line.
    if (const pbxproj::PlistValue* arguments = root.find("ProgramArguments");
        arguments != nullptr && arguments->isArray() && !arguments->items.empty()) {
        std::string command;
        for (const auto& item : arguments->items) {
            if (!command.empty()) {
                command.push_back(' ');
            }
            command += shellQuoted(item.text);
        }
        if (!room(out)) {
            return out;
        }
        out.commands.push_back({std::move(command), arguments->line, "ProgramArguments"});
    } else if (const pbxproj::PlistValue* program = root.find("Program");
               program != nullptr && program->isString() && !program->text.empty()) {
        if (!room(out)) {
            return out;
        }
        out.commands.push_back({shellQuoted(program->text), program->line, "Program"});
    }
    if (const pbxproj::PlistValue* variables = root.find("EnvironmentVariables");
        variables != nullptr && variables->isDictionary()) {
        // Assignments keep the dictionary's file order, and each value's text is taken as written.
        for (const auto& entry : variables->entries) {
            if (!room(out)) {
                break;
            }
            out.environment.emplace_back(entry.key, entry.value.text);
        }
    }
    return out;
}

}  // namespace quillon::formats::startup

// The shell's own state: variables, positional parameters, the working folder.
#include <algorithm>
#include <cctype>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analysis/shell/Evaluator.h"

namespace quillon::analysis::shell {

namespace {

// export, declare, typeset, local, readonly: NAME=value assignments.
Value declare(Evaluator& e, Invocation& call) {
    // -n makes a name stand for another variable (a reference).
    const bool reference = hasShortFlag(call.arguments, 'n') && call.name != "export";
    for (std::size_t i = call.at + 1; i < call.fields.size(); ++i) {
        const std::string& text = call.fields[i].text;
        const std::size_t equals = text.find('=');
        if (text.starts_with("-") || equals == std::string::npos || equals == 0) {
            continue;
        }
        if (reference) {
            e.namerefs_[text.substr(0, equals)] = text.substr(equals + 1);
            continue;
        }
        std::string name = text.substr(0, equals);
        Value value = std::move(call.fields[i]);  // the command's last use of its words
        value.text.erase(0, equals + 1);
        value.soleVariable.clear();
        e.variables_[std::move(name)] = std::move(value);
    }
    return {};
}

// which, whence, type: where a tool would be found.
Value which(Evaluator&, Invocation& call) {
    // Where a tool would be found: "$(which bash)" names a shell as plainly as "bash".
    Value out;
    for (const auto& argument : call.arguments) {
        if (!argument.starts_with("-")) {
            out.text += "/usr/bin/" + std::string(commandBaseName(argument)) + "\n";
        }
    }
    out.taint = kUnknown;
    return out;
}

// cd and pushd: where later relative paths start.
Value cd(Evaluator& e, Invocation& call) {
    // Scripts are run from where the script went: "cd dir; ./x.sh" runs dir/x.sh.
    std::string target;
    for (const auto& argument : call.arguments) {
        if (!argument.starts_with("-")) {
            target = argument;
            break;
        }
    }
    if (target.empty() || target == "-" || target.starts_with("~")) {
        e.directory_.clear();
    } else if (target.starts_with("/") || e.directory_.empty()) {
        e.directory_ = target;
    } else {
        e.directory_ += "/" + target;
    }
    return {};
}

// unset: variables and functions forgotten.
Value unset(Evaluator& e, Invocation& call) {
    for (const auto& argument : call.arguments) {
        if (!argument.starts_with("-")) {
            e.variables_.erase(argument);
            e.functions_.erase(argument);
        }
    }
    return {};
}

// read: the first line of its input into a variable.
Value read(Evaluator& e, Invocation& call) {
    for (std::size_t i = 0; i < call.arguments.size(); ++i) {
        const std::string& argument = call.arguments[i];
        if (argument == "-a" && i + 1 < call.arguments.size()) {
            // read -a NAME: the first line's words as an array.
            Value line = call.input;
            line.text = line.text.substr(0, line.text.find('\n'));
            e.arrays_[call.arguments[i + 1]] = splitWords(line, " \t");
            return {};
        }
        if (argument == "-d" || argument == "-n" || argument == "-N" || argument == "-p" ||
            argument == "-t" || argument == "-u") {
            ++i;
            continue;
        }
        if (!argument.starts_with("-")) {
            Value value = call.input;
            const std::size_t newline = value.text.find('\n');
            if (newline != std::string::npos) {
                value.text.resize(newline);
            }
            e.variables_[argument] = std::move(value);
            break;
        }
    }
    return {};
}

// set --: new positional parameters.
Value set(Evaluator&, Invocation& call) {
    for (std::size_t i = call.at + 1; i < call.fields.size(); ++i) {
        if (call.fields[i].text == "--") {
            call.frame.positional.assign(call.fields.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                         call.fields.end());
            break;
        }
    }
    return {};
}

// shift: the first positional parameter dropped.
Value shift(Evaluator&, Invocation& call) {
    if (!call.frame.positional.empty()) {
        call.frame.positional.erase(call.frame.positional.begin());
    }
    return {};
}

// mapfile / readarray NAME: the lines of its input as an array.
Value mapfile(Evaluator& e, Invocation& call) {
    std::string name = "MAPFILE";
    for (std::size_t i = 0; i < call.arguments.size(); ++i) {
        const std::string& argument = call.arguments[i];
        if (argument == "-d" || argument == "-n" || argument == "-O" || argument == "-s" ||
            argument == "-u" || argument == "-C" || argument == "-c") {
            ++i;
        } else if (!argument.starts_with("-")) {
            name = argument;
        }
    }
    std::vector<Value> lines;
    const std::string& text = call.input.text;
    std::size_t start = 0;
    while (start < text.size() && lines.size() < 4096) {
        const std::size_t end = text.find('\n', start);
        Value line = call.input;
        line.text = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        lines.push_back(std::move(line));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    if (lines.empty() && call.input.taint != 0) {
        lines.push_back(call.input);
    }
    e.arrays_[name] = std::move(lines);
    return {};
}

}  // namespace

void addEnvironmentCommands(CommandTable& table) {
    table.emplace("mapfile", mapfile);
    table.emplace("readarray", mapfile);
    table.emplace("export", declare);
    table.emplace("declare", declare);
    table.emplace("typeset", declare);
    table.emplace("local", declare);
    table.emplace("readonly", declare);
    table.emplace("which", which);
    table.emplace("whence", which);
    table.emplace("type", which);
    table.emplace("cd", cd);
    table.emplace("pushd", cd);
    table.emplace("unset", unset);
    table.emplace("read", read);
    table.emplace("set", set);
    table.emplace("shift", shift);
}

}  // namespace quillon::analysis::shell

// Shells and the commands that run code: sh and its kin, eval, source, xargs, find -exec, open.
#include <algorithm>
#include <cctype>

#include "analysis/shell/Evaluator.h"

namespace quillon::analysis::shell {

namespace {

// A shell: code given with -c, a script file, or its input.
Value shell(Evaluator& e, Invocation& call) {
    // Scanning starts past the shell's own name at `call.at`; option fields are consumed until the
    // first operand, which is then taken as a script path.
    std::size_t i = call.at + 1;
    bool readStdin = false;
    while (i < call.fields.size()) {
        const std::string& option = call.fields[i].text;
        // Matches -c alone or a single-dash cluster that holds c and only letters from "cexlivuo".
        // Trace "-ec": size 3, [0] is '-', [1] is 'e', 'c' is present, and no letter past index 0
        // falls outside the set, so it matches; "--c" and "-cz" do not.
        if (option == "-c" || (option.size() > 1 && option[0] == '-' && option[1] != '-' &&
                               option.find('c') != std::string::npos &&
                               option.find_first_not_of("cexlivuo", 1) == std::string::npos)) {
            // When -c is the last field nothing runs, yet the call still returns here instead of
            // reading later fields as a path.
            if (i + 1 < call.fields.size()) {
                Value code = call.fields[i + 1];
                Frame inner = call.frame;
                // Fields after the code become the positional parameters of a copied frame, so the
                // caller's frame keeps its own.
                inner.positional.assign(call.fields.begin() + static_cast<std::ptrdiff_t>(i) + 2,
                                        call.fields.end());
                e.execute(ExecEvent::Sink::shellCode, call.source, code, "", inner, call.line);
            }
            return {};
        }
        // -s ends option scanning and sends control to the input branch, even when operands
        // follow.
        if (option == "-s") {
            readStdin = true;
            break;
        }
        // -o and +o take an option name in the next field, so both fields are skipped.
        if (option == "-o" || option == "+o") {
            i += 2;
            continue;
        }
        // A lone "-" or "+" fails the size test and ends scanning as an operand.
        if ((option.starts_with("-") || option.starts_with("+")) && option.size() > 1) {
            ++i;
            continue;
        }
        break;
    }
    // An operand naming standard input in any of these three spellings is left to the input branch
    // below.
    if (!readStdin && i < call.fields.size() && call.fields[i].text != "-" &&
        call.fields[i].text != "/dev/stdin" && call.fields[i].text != "/dev/fd/0") {
        const std::string path = call.fields[i].text;
        // A file no earlier script saved is still reported as a scriptFile event, with empty text
        // tainted kUnknown.
        const Value* saved = e.savedFile(path);
        Value code = saved != nullptr ? *saved : Value();
        if (saved == nullptr) {
            code.taint = kUnknown;
        }
        Frame inner = call.frame;
        inner.positional.assign(call.fields.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                call.fields.end());
        e.execute(ExecEvent::Sink::scriptFile, call.source, code, path, inner, call.line);
        return {};
    }
    // With neither -c nor a path, the shell runs its standard input; without input nothing is
    // reported.
    if (call.hasInput) {
        e.execute(ExecEvent::Sink::shellInput, call.source, call.input, "", call.frame, call.line);
    }
    return {};
}

// eval: its arguments, joined, run as code.
Value eval(Evaluator& e, Invocation& call) {
    // Fields are joined with single spaces, and each field's opaque ranges are shifted by the
    // length before its text. For fields "a" and "$(x)", the second is placed at base 2, after "a"
    // and the space.
    Value code;
    for (std::size_t i = call.at + 1; i < call.fields.size(); ++i) {
        if (i > call.at + 1) {
            code.text.push_back(' ');
        }
        joinOpaque(code, code.text.size(), call.fields[i]);
        code.text += call.fields[i].text;
        code.taint |= call.fields[i].taint;
        // The first field carrying a `via` names the program for the whole code.
        if (code.via.empty()) {
            code.via = call.fields[i].via;  // the rules name the program whose output runs
        }
    }
    // Recording the final length keeps the joined ranges valid for exactly this text.
    code.opaqueLength = code.text.size();
    code.layers = call.argumentLayers();
    code.setting = call.argumentSetting();
    // Only with exactly one argument, as in `eval "$X"`, does the code keep that argument's
    // sole-variable facts; joined fields no longer stand for one variable.
    if (call.fields.size() == call.at + 2) {
        code.soleVariable = call.fields[call.at + 1].soleVariable;
        code.soleVariableDefined = call.fields[call.at + 1].soleVariableDefined;
    }
    e.execute(ExecEvent::Sink::eval, call.source, code, "", call.frame, call.line);
    return {};
}

// source and .: a saved file, its input, or a file of the project.
Value source(Evaluator& e, Invocation& call) {
    if (call.arguments.empty()) {
        return {};
    }
    const std::string& path = call.arguments[0];
    if (path == "/dev/stdin" || path == "-" || path == "/dev/fd/0") {
        e.execute(ExecEvent::Sink::source, call.source, call.input, "", call.frame, call.line);
        return {};
    }
    // A saved file is reported as source; an unknown one as scriptFile tainted kUnknown.
    const Value* saved = e.savedFile(path);
    Value code = saved != nullptr ? *saved : Value();
    if (saved == nullptr) {
        code.taint = kUnknown;
    }
    e.execute(saved != nullptr ? ExecEvent::Sink::source : ExecEvent::Sink::scriptFile, call.source,
              code, path, call.frame, call.line);
    return {};
}

// xargs and find -exec: the command they run is a command of the script too.
Value xargsOrFind(Evaluator& e, Invocation& call) {
    // The command they run is a command of the script too; xargs alone echoes its input.
    std::size_t i = call.at + 1;
    // `way` names the construct: "xargs", or "find" with "-exec", "-execdir" or "-ok" added. A
    // find without any of these leaves `i` past the end, so only the fallback return runs.
    std::string way = call.name;
    if (call.name == "find") {
        while (i < call.fields.size() && call.fields[i].text != "-exec" &&
               call.fields[i].text != "-execdir" && call.fields[i].text != "-ok") {
            ++i;
        }
        if (i < call.fields.size()) {
            way += " " + call.fields[i].text;
        }
        ++i;
    } else {
        // The options listed take their value in the next field; any other dash field is skipped
        // alone, so the first non-dash field starts the command.
        while (i < call.fields.size() && call.fields[i].text.starts_with("-")) {
            const std::string& option = call.fields[i].text;
            i += (option == "-I" || option == "-n" || option == "-P" || option == "-L" ||
                  option == "-d" || option == "-E")
                     ? 2
                     : 1;
        }
    }
    if (i < call.fields.size()) {
        std::vector<Value> rest(call.fields.begin() + static_cast<std::ptrdiff_t>(i),
                                call.fields.end());
        // Trailing find terminators and placeholders are dropped: "sh -c x {} ;" loses ";" and
        // then "{}", while a "{}" in the middle stays.
        while (!rest.empty() &&
               (rest.back().text == ";" || rest.back().text == "+" || rest.back().text == "{}")) {
            rest.pop_back();
        }
        if (!rest.empty()) {
            std::string handed;
            for (const Value& word : rest) {
                handed += (handed.empty() ? "" : " ") + word.text;
            }
            // The handed command is reported as a construct before it is dispatched as a command.
            e.construct(std::move(way), call, handed);
            // The input, with trailing newlines trimmed, becomes one extra field, so `echo CODE |
            // xargs sh -c` runs CODE.
            if (call.name == "xargs" && call.hasInput) {
                // xargs adds what it reads as arguments: `xargs sh -c` runs its input.
                Value items = call.input;
                items.text = trimTrailingNewlines(std::move(items.text));
                rest.push_back(std::move(items));
            }
            Value empty;
            return e.dispatch(rest, 0, call.command, call.frame, empty, false, call.source);
        }
    }
    // With no command found, xargs passes its input through with kUnknown added; find's output is
    // wholly unknown.
    if (call.name == "xargs") {
        Value out = call.input;
        out.taint |= kUnknown;
        return out;
    }
    Value out;
    out.taint = kUnknown;
    return out;
}

// open: a saved download is run.
Value open(Evaluator& e, Invocation& call) {
    // Only saved files tainted as downloads are reported; any other argument produces nothing.
    for (const auto& argument : call.arguments) {
        if (const Value* saved = e.savedFile(argument);
            saved != nullptr && (saved->taint & kDownloaded) != 0) {
            e.execute(ExecEvent::Sink::scriptFile, call.source, *saved, argument, call.frame,
                      call.line);
        }
    }
    return {};
}

// trap CODE SIGNAL...: the code runs when the signal comes, EXIT at the latest.
Value trap(Evaluator& e, Invocation& call) {
    if (call.at + 1 < call.fields.size()) {
        const Value& code = call.fields[call.at + 1];
        // Empty code, "-" and dash-led fields are skipped; only the field after trap is run, and
        // signal names are not read.
        if (!code.text.empty() && code.text != "-" && !code.text.starts_with("-")) {
            e.execute(ExecEvent::Sink::eval, call.source, code, "", call.frame, call.line);
        }
    }
    return {};
}

// alias NAME=TEXT: later commands named NAME run TEXT.
Value alias(Evaluator& e, Invocation& call) {
    // A field without '=' or beginning with it is skipped; "ll=ls -l" stores "ls -l" under "ll"
    // with the field's taint, and a later definition of the same name replaces it.
    for (std::size_t i = call.at + 1; i < call.fields.size(); ++i) {
        const std::string& text = call.fields[i].text;
        const std::size_t equals = text.find('=');
        if (equals == std::string::npos || equals == 0) {
            continue;
        }
        Value value = call.fields[i];
        value.text = text.substr(equals + 1);
        e.aliases_[text.substr(0, equals)] = std::move(value);
    }
    return {};
}

}  // namespace

// All shell names share one handler, so their options are read the same way; source and "." share
// another, xargs and find a third.
void addShellCommands(CommandTable& table) {
    table.emplace("trap", trap);
    table.emplace("alias", alias);
    table.emplace("sh", shell);
    table.emplace("bash", shell);
    table.emplace("zsh", shell);
    table.emplace("dash", shell);
    table.emplace("ksh", shell);
    table.emplace("mksh", shell);
    table.emplace("fish", shell);
    table.emplace("csh", shell);
    table.emplace("tcsh", shell);
    table.emplace("ash", shell);
    table.emplace("busybox", shell);
    table.emplace("eval", eval);
    table.emplace("source", source);
    table.emplace(".", source);
    table.emplace("xargs", xargsOrFind);
    table.emplace("find", xargsOrFind);
    table.emplace("open", open);
}

}  // namespace quillon::analysis::shell

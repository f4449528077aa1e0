// The commands that print, copy and save text: echo, printf, cat, tee, cp and the like.
#include <algorithm>

#include "analysis/shell/Evaluator.h"
#include "platform/TextEscapes.h"

namespace quillon::analysis::shell {

namespace {

// Whether a printf format or an echo -e text is mostly character codes ("\164\157...", "\x63..."):
// a long list of them is data written as escapes, not text.
bool escapeEncoded(std::string_view format) {
    // Only escapes spanning at least three characters, backslash included, are counted, so \n
    // (two) is not. At least 16 of them must cover 80% of the text: sixteen four-character "\164"
    // escapes (64 characters) in an 80-character format pass, since 640 >= 640.
    std::size_t escapes = 0;
    std::size_t covered = 0;
    for (std::size_t at = 0; at + 1 < format.size(); ++at) {
        if (format[at] != '\\') {
            continue;
        }
        std::size_t end = at + 1;
        if (format[end] == 'x' || format[end] == 'u' || format[end] == 'U') {
            ++end;
            platform::readEscapeDigits(format, end, 16, 8);
        } else {
            platform::readEscapeDigits(format, end, 8, 4);
        }
        if (end - at >= 3) {
            ++escapes;
            covered += end - at;
            // Resumes right after the escape, so its digits are not rescanned as the start of
            // another one.
            at = end - 1;
        }
    }
    return escapes >= 16 && covered * 10 >= format.size() * 8;
}

// What a printf or echo -e made of `written`, known text that is mostly character codes, is
// decoded data.
void markEscapeCoded(Evaluator& e, Value& out, const Value& written, const char* method) {
    // Only text whose content is known is judged; the output is marked decoded and constructed and
    // gets a layer named by method.
    if (isKnownText(written) && escapeEncoded(written.text)) {
        out.taint |= kDecoded | kConstructed;
        e.addLayer(out, method);
    }
}

// echo and zsh's print: their arguments, escapes read with -e.
Value echo(Evaluator& e, Invocation& call) {
    std::size_t first = call.at + 1;
    bool newline = true;
    bool escapes = false;
    // Option words may hold only n, e and E: "-x" or "--" ends them and is printed. Any -n drops
    // the newline, while escapes follow the last option word, so "-e -E" prints escapes literally.
    while (first < call.fields.size()) {
        const std::string& option = call.fields[first].text;
        if (option.size() < 2 || option[0] != '-' ||
            option.find_first_not_of("neE", 1) != std::string::npos) {
            break;
        }
        newline = newline && option.find('n') == std::string::npos;
        escapes = option.find('e') != std::string::npos;
        ++first;
    }
    Value out;
    for (std::size_t i = first; i < call.fields.size(); ++i) {
        if (i > first) {
            out.text.push_back(' ');
        }
        out.text += call.fields[i].text;
    }
    if (escapes) {
        bool stop = false;
        out.text = interpretEscapes(out.text, true, &stop);
        // When interpretEscapes reports a stop, no trailing newline is added even without -n.
        newline = newline && !stop;
    }
    if (newline) {
        out.text.push_back('\n');
    }
    out.taint = call.argumentTaint();
    out.layers = call.argumentLayers();
    out.setting = call.argumentSetting();
    // Only the first printed word is checked for being mostly character codes.
    if (escapes && first < call.fields.size()) {
        markEscapeCoded(e, out, call.fields[first], "echo -e");
    }
    e.charge(out, call.frame, call.line);
    return out;
}

// printf, also into a variable with -v.
Value printf(Evaluator& e, Invocation& call) {
    Value out;
    std::size_t first = call.at + 1;
    if (first < call.fields.size() && call.fields[first].text == "-v" &&
        first + 2 < call.fields.size()) {
        const std::string target = call.fields[first + 1].text;
        std::vector<std::string> rest(call.arguments.begin() + 3, call.arguments.end());
        Value assigned;
        assigned.text = formatPrintf(call.fields[first + 2].text, rest, e.limits_.valueBytes);
        assigned.taint = call.argumentTaint() | kConstructed;
        assigned.via = call.argumentVia();
        // The -v form assigns the formatted text to the named variable, marked constructed, and
        // prints nothing.
        e.variables_[target] = assigned;
        return {};
    }
    if (first < call.fields.size() && call.fields[first].text == "--") {
        ++first;
    }
    if (first < call.fields.size()) {
        std::vector<std::string> rest;
        for (std::size_t i = first + 1; i < call.fields.size(); ++i) {
            rest.push_back(call.fields[i].text);
        }
        out.text = formatPrintf(call.fields[first].text, rest, e.limits_.valueBytes);
    }
    out.taint = call.argumentTaint();
    // Output with no backslash or percent that differs from the format came from substituted
    // arguments: printf %s%s ab cd gives "abcd" and is marked constructed.
    if (out.text.find_first_of("\\%") == std::string::npos && first < call.fields.size() &&
        out.text != call.fields[first].text) {
        out.taint |= kConstructed;
    }
    out.layers = call.argumentLayers();
    out.setting = call.argumentSetting();
    out.via = call.argumentVia();
    if (first < call.fields.size()) {
        markEscapeCoded(e, out, call.fields[first], "printf");
    }
    e.charge(out, call.frame, call.line);
    return out;
}

// cat and tac: saved files, or their input.
Value cat(Evaluator& e, Invocation& call) {
    bool anyFile = false;
    Value out;
    for (const auto& argument : call.arguments) {
        // Every option word, "-" included, is skipped. An unsaved file adds kUnknown while later
        // files are still appended, and with no file operand cat passes its input through.
        if (argument == "-" || argument.starts_with("-")) {
            continue;
        }
        anyFile = true;
        if (const Value* saved = e.savedFile(argument)) {
            e.append(out, *saved, call.frame, call.line);
        } else {
            out.taint |= kUnknown;
        }
    }
    return anyFile ? out : call.input;
}

// tee: its input, also written to each file.
Value tee(Evaluator& e, Invocation& call) {
    for (const auto& argument : call.arguments) {
        if (argument.starts_with("-")) {
            continue;
        }
        WriteEvent event;
        event.path = argument;
        // The -a flag applies to every file named. Each non-option argument gets its own write
        // event with the input as content.
        event.append = hasShortFlag(call.arguments, 'a');
        event.content = call.input;
        event.via = "tee";
        event.context = call.frame.context;
        event.context.line = e.lineFor(call.frame, call.line);
        e.record(std::move(event));
        e.files_[e.fileKey(argument)] = call.input;
    }
    return call.input;
}

// cp, mv, ln, install, ditto, rsync: the last operand gets the first one's content.
Value copy(Evaluator& e, Invocation& call) {
    std::vector<std::string> operands;
    for (const auto& argument : call.arguments) {
        if (!argument.starts_with("-")) {
            operands.push_back(argument);
        }
    }
    // Only the first and last operands are used, so cp a b dir copies a into dir.
    if (operands.size() >= 2) {
        const Value* saved = e.savedFile(operands.front());
        WriteEvent event;
        event.path = operands.back();
        if (saved != nullptr) {
            event.content = *saved;
            e.files_[e.fileKey(operands.back())] = *saved;
        } else {
            event.content.taint = kUnknown;
            // A source the script never saved makes the content unknown. A source naming a secret
            // place also stores kSecret at the destination, so later reads of the copy carry it.
            if (namesSecretPlace(operands.front())) {
                // A copy of a key or a keychain is as secret as the original.
                event.content.taint |= kSecret;
                e.files_[e.fileKey(operands.back())] = event.content;
            }
        }
        event.via = call.name;
        // fromProject is set only when the source's content is unknown and projectFile accepts its
        // path.
        event.fromProject = saved == nullptr && e.projectFile(operands.front());
        event.context = call.frame.context;
        event.context.line = e.lineFor(call.frame, call.line);
        e.record(std::move(event));
    }
    return {};
}

}  // namespace

void addFileCommands(CommandTable& table) {
    // Several names share one handler: print and echo, tac and cat, and all six copy commands.
    table.emplace("echo", echo);
    table.emplace("print", echo);
    table.emplace("printf", printf);
    table.emplace("cat", cat);
    table.emplace("tac", cat);
    table.emplace("tee", tee);
    table.emplace("cp", copy);
    table.emplace("mv", copy);
    table.emplace("ln", copy);
    table.emplace("install", copy);
    table.emplace("ditto", copy);
    table.emplace("rsync", copy);
}

}  // namespace quillon::analysis::shell

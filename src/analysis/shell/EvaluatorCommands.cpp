#include "analysis/shell/Evaluator.h"

#include <fnmatch.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <unordered_set>

// Simple commands: aliases, the command table's dispatch, the record of each command and the
// output of those the table does not model.
namespace quillon::analysis::shell {

namespace {

// env -S's string as the words it splits it into: blanks separate, single and double quotes
// group, a backslash escapes. A word holds what `value` holds where its text came from.
std::vector<Value> splitQuotedWords(const Value& value) {
    std::vector<Value> words;
    const std::string& text = value.text;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) {
            ++at;
        }
        if (at == text.size()) {
            break;
        }
        const std::size_t start = at;
        std::string word;
        char quote = 0;
        while (at < text.size() && (quote != 0 || (text[at] != ' ' && text[at] != '\t'))) {
            const char c = text[at++];
            if (quote != 0 && c == quote) {
                quote = 0;
            } else if (quote == 0 && (c == '\'' || c == '"')) {
                quote = c;
            } else if (c == '\\' && quote != '\'' && at < text.size()) {
                word.push_back(text[at++]);
            } else {
                word.push_back(c);
            }
        }
        Value made = value;
        made.text = std::move(word);
        cutOpaque(made, value, start, at - start);
        if (made.text.size() != at - start) {
            // Quotes taken off move the printed parts: the word stands for them whole.
            if (!made.opaque.empty() || made.opaqueLost) {
                markOpaqueWhole(made);
            } else {
                made.opaqueLength = made.text.size();
            }
        }
        words.push_back(std::move(made));
    }
    return words;
}

// Tests and flow built-ins: their output is empty, whatever their arguments.
bool printsNothing(std::string_view name) {
    static const std::unordered_set<std::string_view> kSilent = {
        "[", "[[", "test", "true", "false", ":", "return", "exit", "break", "continue"};
    return kSilent.contains(name);
}

}  // namespace

Value Evaluator::runSimple(const Command& command, Frame& frame, const Value& pipedInput,
                           bool hasPipedInput) {
    for (const auto& assignment : command.assignments) {
        Value value;
        if (assignment.isArray) {
            std::vector<Value> items;
            for (const auto& item : assignment.items) {
                for (auto& field : expandWord(item, frame)) {
                    Value piece = field;
                    if (!value.text.empty()) {
                        piece.text.insert(piece.text.begin(), ' ');
                    }
                    append(value, piece, frame, command.line);
                    items.push_back(std::move(field));
                }
            }
            if (assignment.append) {
                auto& existing = arrays_[assignment.name];
                existing.insert(existing.end(), items.begin(), items.end());
            } else {
                arrays_[assignment.name] = std::move(items);
            }
        } else {
            value = expandJoined(assignment.value, frame);
        }
        value.soleVariable.clear();
        if (assignment.append) {
            Value& target = variables_[assignment.name];
            append(target, value, frame, command.line);
        } else {
            variables_[assignment.name] = std::move(value);
        }
    }
    std::vector<Value> fields;
    fields.reserve(command.words.size());
    for (const auto& word : command.words) {
        for (auto& field : expandWord(word, frame)) {
            fields.push_back(std::move(field));
        }
    }
    applyAlias(command, fields);
    std::string source;
    for (std::size_t i = 0; i < command.words.size(); ++i) {
        if (i > 0) {
            source.push_back(' ');
        }
        source += command.words[i].source;
    }
    if (command.redirects.empty()) {
        // Most commands: nothing redirected, so the frame and the input are the caller's own.
        if (fields.empty()) {
            return {};
        }
        return dispatch(fields, 0, command, frame, pipedInput, hasPipedInput, source);
    }
    Frame inner = frame;
    applyRedirectFlags(command, inner);
    Value input = pipedInput;
    bool hasInput = hasPipedInput;
    const bool shell = runsAShell(fields);
    readRedirectInput(command, inner, input, hasInput, shell);
    if (fields.empty()) {
        return writeRedirectOutput(command, inner, Value(), "redirect");
    }
    Value output = dispatch(fields, 0, command, inner, input, hasInput, source);
    Value written = writeRedirectOutput(command, inner, std::move(output), "redirect", shell);
    frame.positional = std::move(inner.positional);  // set -- and shift
    return written;
}

void Evaluator::applyAlias(const Command& command, std::vector<Value>& fields) {
    if (aliases_.empty() || fields.empty() || command.words.empty()) {
        return;
    }
    const auto& parts = command.words[0].parts;
    if (parts.size() != 1 || parts[0].kind != WordPart::Kind::literal || parts[0].quoted) {
        return;  // only an unquoted plain word is an alias
    }
    const auto alias = aliases_.find(fields[0].text);
    if (alias == aliases_.end()) {
        return;
    }
    std::vector<Value> words = splitWords(alias->second);
    for (Value& word : words) {
        word.taint |= kConstructed;
    }
    fields.erase(fields.begin());
    fields.insert(fields.begin(), words.begin(), words.end());
}

bool Evaluator::runsAShell(const std::vector<Value>& fields) {
    for (const Value& field : fields) {
        const std::string_view name = commandBaseName(field.text);
        if (isWrapper(name) || name.starts_with("-") || name.find('=') != std::string_view::npos) {
            continue;
        }
        return isShell(name) || isInterpreterName(name);
    }
    return false;
}

bool Evaluator::networkDescriptor(const Value& target) const {
    int fd = -1;
    const std::string& text = target.text;
    if (text.empty() || text.size() > 4 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    fd = std::stoi(text);
    return networkFds_.contains(fd);
}

Value Evaluator::fromTheNetwork(const std::string& via) {
    Value out;
    out.taint = kDownloaded | kUnknown;
    out.via = via;
    return out;
}

void Evaluator::recordCommand(const std::string& name, const std::vector<Value>& fields,
                              std::size_t at, const Command& command, const Frame& frame,
                              const Value& input, const std::string& source) {
    CommandEvent event;
    event.name = name;
    event.arguments.reserve(fields.size() - std::min(fields.size(), at + 1));
    for (std::size_t i = at + 1; i < fields.size(); ++i) {
        event.arguments.push_back(fields[i].text.substr(0, 4096));
        keepText(event.arguments.back(), 4096);
    }
    event.source = source;
    const Value& nameValue = fields[at];
    event.nameConstructed = (nameValue.taint & kConstructed) != 0;
    event.inputTaint = input.taint;
    // What the command hands over: its arguments' text, and the files they name for upload.
    const bool request = name == "curl" || name == "wget";
    bool authenticating = false;
    bool upload = false;
    for (std::size_t i = at + 1; i < fields.size(); ++i) {
        if (!request) {
            event.argumentTaint |= fields[i].taint;  // only requests name files they upload
            continue;
        }
        const std::string& text = fields[i].text;
        unsigned carried = fields[i].taint;
        std::string_view file;
        if (upload) {
            file = text;
        } else if (const std::size_t mark = text.find('@');
                   mark != std::string::npos && (mark == 0 || text[mark - 1] == '=')) {
            file = std::string_view(text).substr(mark + 1);
            file = file.substr(0, file.find(';'));
        }
        if (!file.empty()) {
            if (const Value* saved = savedFile(std::string(file))) {
                carried |= saved->taint;
            }
            if (namesSecretPlace(file)) {
                carried |= kSecret;
            }
        }
        const bool authentication =
            authenticating || text.starts_with("--header=") || text.starts_with("--password=") ||
            text.starts_with("--http-password=") || text.starts_with("--user=");
        (authentication ? event.authenticationTaint : event.argumentTaint) |= carried;
        authenticating = text == "-H" || text == "--header" || text == "-u" || text == "--user" ||
                         text == "--oauth2-bearer";
        upload = text == "-T" || text == "--upload-file";
    }
    event.context = frame.context;
    event.context.line = lineFor(frame, command.line);
    // The event keeps its own copy of the arguments: what it holds is charged like any value,
    // and past what the trace may hold of them in all, only the command's name, taints and
    // place are kept.
    std::size_t kept = sizeof(CommandEvent) + event.context.setting.size();  // always kept
    for (const auto& layer : event.context.layers) {
        kept += layer.text.size() + layer.method.size();
    }
    std::size_t text = event.source.size();  // what may be let go
    for (const auto& argument : event.arguments) {
        text += sizeof(std::string) + argument.size();
    }
    chargeOverhead(kept + text, frame, command.line);
    std::size_t held = kept + text;
    if (commandBytes_ + held > commandBytesLimit_) {
        budgetEvent("command records", frame, command.line);
        held = kept;
        // Assigning `{}` would keep their capacity.
        std::vector<std::string>().swap(event.arguments);
        std::string().swap(event.source);
    }
    commandBytes_ += held;
    if (trace_.commands.size() < 100'000) {
        trace_.commands.push_back(std::move(event));
    }
}

Value Evaluator::dispatch(std::vector<Value>& fields, std::size_t at, const Command& command,
                          Frame& callerFrame, const Value& input, bool hasInput,
                          const std::string& source) {
    // The caller's frame is shared by the rest of its statement: a detached command gets a
    // frame of its own.
    Frame* use = &callerFrame;
    std::optional<Frame> detachedFrame;
    // Wrappers run the command after their own options.
    while (at < fields.size()) {
        const std::string name(commandBaseName(fields[at].text));
        if (!isWrapper(name)) {
            break;
        }
        if ((name == "nohup" || name == "setsid" || name == "disown") && !use->context.detached) {
            detachedFrame.emplace(*use);
            detachedFrame->context.detached = true;
            use = &*detachedFrame;
        }
        recordCommand(name, fields, at, command, *use, input, source);
        ++at;
        while (at < fields.size()) {
            const std::string& next = fields[at].text;
            if (name == "env" && (next == "-S" || next == "--split-string" ||
                                  (next.starts_with("-S") && next.size() > 2))) {
                // env -S 'cmd args': one string split into the command and its arguments.
                Value split = next.size() > 2 && next != "--split-string"
                                  ? fields[at]
                                  : (at + 1 < fields.size() ? fields[at + 1] : Value());
                if (split.text.starts_with("-S")) {
                    split.text.erase(0, 2);
                }
                const std::size_t consumed = next.size() > 2 && next != "--split-string" ? 1 : 2;
                const std::vector<Value> words = splitQuotedWords(split);
                const auto from = fields.begin() + static_cast<std::ptrdiff_t>(at);
                fields.erase(from, from + static_cast<std::ptrdiff_t>(
                                              std::min(consumed, fields.size() - at)));
                fields.insert(fields.begin() + static_cast<std::ptrdiff_t>(at), words.begin(),
                              words.end());
                continue;
            }
            if (next.starts_with("-")) {
                // Options that take a value.
                if ((name == "sudo" && (next == "-u" || next == "-g")) ||
                    (name == "nice" && next == "-n") || (name == "timeout" && next == "-s") ||
                    (name == "env" && (next == "-u" || next == "-C")) ||
                    (name == "exec" && next == "-a") ||
                    (name == "xcrun" && (next == "-sdk" || next == "--sdk"))) {
                    ++at;
                }
                ++at;
                continue;
            }
            if ((name == "env") && next.find('=') != std::string::npos) {
                ++at;
                continue;
            }
            if (name == "timeout" && !next.empty() &&
                std::isdigit(static_cast<unsigned char>(next[0]))) {
                ++at;
                continue;
            }
            break;
        }
    }
    if (at >= fields.size()) {
        Value out;
        if (at > 0 && commandBaseName(fields[at - 1].text) == "env") {
            // env alone prints the whole environment: every secret a CI job was given.
            out.taint = kUnknown | kCommandOutput | kSecret;
        }
        return out;
    }
    Frame& frame = *use;
    const Value& nameValue = fields[at];
    std::string name(commandBaseName(nameValue.text));
    if (hasGlob(name)) {
        // "/bin/s?": the shell would run whatever the pattern finds; the known command it can
        // name stands for it.
        name = globCommand(name);
        fields[at].taint |= kConstructed;
    }
    recordCommand(name, fields, at, command, frame, input, source);
    std::vector<std::string> arguments;
    for (std::size_t i = at + 1; i < fields.size(); ++i) {
        arguments.push_back(fields[i].text);
    }
    const std::uint32_t line = command.line;
    if (const auto function = functions_.find(name); function != functions_.end()) {
        if (callDepth_ >= limits_.callDepth) {
            budgetEvent("call depth", frame, line);
            return {};
        }
        ++callDepth_;
        Frame inner = frame;
        inner.positional.assign(fields.begin() + static_cast<std::ptrdiff_t>(at) + 1, fields.end());
        const std::shared_ptr<Script> body = function->second;
        Value out = runScript(*body, inner, input, hasInput);
        --callDepth_;
        return out;
    }
    if ((nameValue.taint & kDownloaded) != 0) {
        // A command whose very name came from the network: the network chooses what runs.
        Value code;
        for (std::size_t i = at; i < fields.size(); ++i) {
            code.text += (i > at ? " " : "") + fields[i].text;
            code.taint |= fields[i].taint;
        }
        execute(ExecEvent::Sink::eval, source, code, "", frame, line);
        return {};
    }
    Invocation call{fields, at, command, frame, input, hasInput, source, name, std::move(arguments),
                    line};
    runHandedCode(*this, call);
    runEscapedCommands(*this, call);
    const CommandHandler handler = commandHandler(name);
    Value out = handler ? handler(*this, call) : otherCommand(call);
    // Secrets stay secrets through whatever turns them into other text (base64, tar, gzip).
    constexpr unsigned kSecrets = kSecret | kCredential;
    unsigned carried = call.hasInput ? call.input.taint & kSecrets : 0u;
    for (std::size_t i = call.at + 1; i < call.fields.size(); ++i) {
        carried |= call.fields[i].taint & kSecrets;
    }
    out.taint |= carried | secretsRead(call);
    return out;
}

CommandEvent* Evaluator::recordedCommand(const std::string& name) {
    for (auto command = trace_.commands.rbegin(); command != trace_.commands.rend(); ++command) {
        if (command->name == name) {
            return &*command;
        }
    }
    return nullptr;
}

unsigned Evaluator::secretsRead(const Invocation& call) const {
    const std::vector<std::string>& arguments = call.arguments;
    if (call.name == "security" && !arguments.empty()) {
        const std::string& what = arguments[0];
        if (what == "dump-keychain" || what == "export") {
            return kSecret;
        }
        if (what == "find-generic-password" || what == "find-internet-password") {
            return kCredential;
        }
        return 0;
    }
    // The whole environment: every secret a CI job was given.
    if (call.name == "printenv" || ((call.name == "export" || call.name == "declare") &&
                                    arguments.size() == 1 && arguments[0].starts_with("-p"))) {
        return kSecret;
    }
    for (const auto& argument : arguments) {
        if (namesSecretPlace(argument)) {
            return kSecret;
        }
    }
    return 0;
}

bool Evaluator::projectPath(const std::string& path) const {
    if (!path.starts_with("/")) {
        return !path.starts_with("~");
    }
    for (const char* root : {"SRCROOT", "PROJECT_DIR", "SOURCE_ROOT", "PODS_ROOT"}) {
        const auto found = variables_.find(root);
        if (found != variables_.end() && !found->second.text.empty() &&
            path.starts_with(found->second.text + "/")) {
            return true;
        }
    }
    return false;
}

bool Evaluator::projectFile(const std::string& path) const {
    if (path.empty() || path.starts_with("~") || path.starts_with("-")) {
        return false;
    }
    if (!path.starts_with("/") && !path.starts_with("$")) {
        return !path.starts_with("../");
    }
    for (const std::string_view root : {"SRCROOT", "PROJECT_DIR", "SOURCE_ROOT"}) {
        for (const std::string& written :
             {"${" + std::string(root) + "}/", "$" + std::string(root) + "/"}) {
            if (path.starts_with(written)) {
                return path.find("/../") == std::string::npos;
            }
        }
    }
    return path.starts_with("/") && projectPath(path) && path.find("/../") == std::string::npos;
}

void Evaluator::keepText(std::string& text, std::size_t cap) {
    if (eventBytes_ >= kEventBytes) {
        cap = std::min<std::size_t>(cap, 4096);
    }
    if (text.size() > cap) {
        text.resize(cap);
    }
    eventBytes_ += text.size();
}

void Evaluator::record(ExecEvent event) {
    keepText(event.code.text, 64u << 10);
    trace_.execs.push_back(std::move(event));
}

void Evaluator::record(WriteEvent event) {
    // A written payload is read again by the rules: it keeps more.
    keepText(event.content.text, 1u << 20);
    trace_.writes.push_back(std::move(event));
}

void Evaluator::recordLayer(platform::DecodedLayer layer) {
    if (trace_.decodedTexts.size() < 4096) {
        trace_.decodedTexts.push_back(std::move(layer));
    }
}

Value Evaluator::transformed(const Value& data, const std::string& via) {
    Value out;
    out.taint = kDecoded | kUnknown | (data.taint & (kSetting | kSecret | kCredential));
    out.layers = data.layers;
    out.setting = data.setting;
    out.via = via;
    return out;
}

const Value* Evaluator::literalDataOf(const Invocation& call) const {
    if (call.hasInput && isLiteralData(call.input)) {
        return &call.input;
    }
    for (std::size_t i = call.at + 1; i < call.fields.size(); ++i) {
        if (isLiteralData(call.fields[i])) {
            return &call.fields[i];
        }
    }
    return nullptr;
}

Value Evaluator::otherCommand(Invocation& call) {
    const std::vector<Value>& fields = call.fields;
    const std::size_t at = call.at;
    Frame& frame = call.frame;
    const std::string& source = call.source;
    const std::uint32_t line = call.line;
    const Value& nameValue = fields[at];
    if (nameValue.text.find('/') != std::string::npos || savedFile(nameValue.text) != nullptr) {
        // A program run by its path: a saved download, or a script of the project.
        const Value* saved = savedFile(nameValue.text);
        Value code = saved != nullptr ? *saved : Value();
        if (saved == nullptr) {
            code.taint = kUnknown;
        }
        Frame inner = frame;
        inner.positional.assign(fields.begin() + static_cast<std::ptrdiff_t>(at) + 1, fields.end());
        execute(ExecEvent::Sink::scriptFile, source, code, nameValue.text, inner, line);
        // What it prints: a download's is downloaded code's; a project script's is the
        // project's, analysed with the script; anything else's is of unknown origin.
        Value out;
        out.taint = kUnknown | (code.taint & kDownloaded);
        if (saved == nullptr && !projectPath(nameValue.text)) {
            out.taint |= kCommandOutput;
            out.via = nameValue.text;
            markOpaqueWhole(out);
        }
        return out;
    }
    return commandOutput(call);
}

Value Evaluator::commandOutput(Invocation& call) {
    const std::vector<Value>& fields = call.fields;
    const Value& input = call.input;
    const std::string& name = call.name;
    if (isPathTool(name)) {
        return pathOutput(call);
    }
    if (printsNothing(name)) {
        return {};
    }
    if (const Value* data = literalDataOf(call)) {
        // sed 's/Q//g', perl or awk decoders, cut, uudecode: whatever it is, it turns data that
        // is no code into text.
        return transformed(*data, name);
    }
    Value out;
    if (isTextFilter(name)) {
        out.taint = input.taint | kUnknown;
        out.layers = input.layers;
        out.setting = input.setting;
        out.via = input.via;
        if (name == "cat" || name == "head" || name == "tail") {
            out.text = input.text;
        }
        markOpaqueWhole(out);
        return out;
    }
    // What an unknown tool prints cannot be known; what came from the network stays from the
    // network through it (unzip, tar, funzip). A tool named by a variable the analysis cannot
    // know ("$BREW shellenv") is no known tool either: its output is merely unknown.
    const bool named = (fields[call.at].taint & kUnknown) == 0;
    // Secrets stay secrets through any tool too (tar, zip, gzip, openssl enc).
    constexpr unsigned kKept = kDownloaded | kSecret | kCredential;
    out.taint = kUnknown | (named ? kCommandOutput : 0u) | (input.taint & kKept);
    for (std::size_t i = call.at + 1; i < fields.size(); ++i) {
        if (const Value* saved = savedFile(fields[i].text)) {
            out.taint |= saved->taint & kKept;
        }
        out.taint |= fields[i].taint & kKept;
    }
    out.via = name;
    markOpaqueWhole(out);
    return out;
}

// A path made of the tool's arguments, or the working folder: data whatever they held. It keeps
// where its arguments came from (a download stays a download), but is no program's own say.
Value Evaluator::pathOutput(const Invocation& call) {
    Value out;
    const Value* operand = nullptr;
    bool options = false;  // basename -s, -a: the text is no longer one operand's
    for (std::size_t i = call.at + 1; i < call.fields.size(); ++i) {
        const Value& field = call.fields[i];
        out.taint |= field.taint;
        if (out.via.empty()) {
            out.via = field.via;
        }
        if (out.setting.empty()) {
            out.setting = field.setting;
        }
        options = options || field.text.starts_with("-");
        if (operand == nullptr && !field.text.starts_with("-")) {
            operand = &field;
        }
    }
    const bool known =
        !options && operand != nullptr && isKnownText(*operand) && !operand->text.empty();
    if (known && (call.name == "basename" || call.name == "dirname")) {
        std::string_view path = operand->text;
        while (path.size() > 1 && path.back() == '/') {
            path.remove_suffix(1);
        }
        const std::size_t slash = path.rfind('/');
        if (call.name == "basename") {
            out.text = std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
        } else {
            out.text = slash == std::string_view::npos ? "."
                       : slash == 0                    ? "/"
                                                       : std::string(path.substr(0, slash));
        }
        return out;
    }
    out.taint |= kUnknown;
    markOpaqueWhole(out);
    return out;
}

}  // namespace quillon::analysis::shell

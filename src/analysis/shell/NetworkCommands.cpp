// Network tools: what they print or save came from the network.
#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include "analysis/shell/Evaluator.h"

namespace quillon::analysis::shell {

namespace {

// The address a fetch names, kept with what it fetched: the rules know a few canonical ones.
std::string addressOf(const std::vector<std::string>& arguments) {
    for (const auto& argument : arguments) {
        if (argument.find("://") != std::string::npos) {
            return argument;
        }
    }
    return {};
}

// curl: what it prints, or the file it saves, came from the network.
Value curl(Evaluator& e, Invocation& call) {
    for (std::size_t i = 0; i < call.arguments.size(); ++i) {
        const std::string& option = call.arguments[i];
        if ((option == "-o" || option == "--output") && i + 1 < call.arguments.size()) {
            if (call.arguments[i + 1] != "-") {
                e.saveDownload(call.arguments[i + 1], call.frame, call.line, "curl");
                return {};
            }
        } else if (option == "-O" || option == "--remote-name" ||
                   (option.size() > 2 && option[0] == '-' && option[1] != '-' &&
                    option.back() == 'O')) {
            const std::string file = Evaluator::urlFileName(call.arguments);
            if (!file.empty()) {
                e.saveDownload(file, call.frame, call.line, "curl");
                return {};
            }
        } else if (option.size() > 2 && option[0] == '-' && option[1] != '-' &&
                   option.back() == 'o' && i + 1 < call.arguments.size() &&
                   call.arguments[i + 1] != "-") {
            e.saveDownload(call.arguments[i + 1], call.frame, call.line, "curl");
            return {};
        }
    }
    return Evaluator::fromTheNetwork(addressOf(call.arguments));
}

// wget: the file it saves, or with -O - what it prints.
Value wget(Evaluator& e, Invocation& call) {
    for (std::size_t i = 0; i < call.arguments.size(); ++i) {
        const std::string& option = call.arguments[i];
        std::string target;
        if ((option == "-O" || option == "--output-document") && i + 1 < call.arguments.size()) {
            target = call.arguments[i + 1];
        } else if (option.starts_with("--output-document=")) {
            target = option.substr(18);
        } else if (option.size() > 2 && option[0] == '-' && option[1] != '-' &&
                   option.find('O') != std::string::npos) {
            const std::string after = option.substr(option.find('O') + 1);
            target = !after.empty() ? after
                                    : (i + 1 < call.arguments.size() ? call.arguments[i + 1] : "");
        }
        if (!target.empty()) {
            if (target == "-") {
                return Evaluator::fromTheNetwork(addressOf(call.arguments));
            }
            e.saveDownload(target, call.frame, call.line, "wget");
            return {};
        }
    }
    const std::string file = Evaluator::urlFileName(call.arguments);
    if (!file.empty()) {
        e.saveDownload(file, call.frame, call.line, "wget");
    }
    return {};
}

// Tools that print what a connection or a name server sends: nc and its kin, socat, telnet,
// openssl s_client, DNS look-ups (a TXT record carries a payload as well as any file),
// HTTP clients other than curl and wget.
Value connection(Evaluator&, Invocation& call) {
    return Evaluator::fromTheNetwork(call.name);
}

// The operands of a command that are not options.
std::vector<std::string> operands(const std::vector<std::string>& arguments) {
    std::vector<std::string> out;
    for (const auto& argument : arguments) {
        if (!argument.starts_with("-")) {
            out.push_back(argument);
        }
    }
    return out;
}

bool remote(std::string_view operand) {
    const std::size_t colon = operand.find(':');
    return operand.find("://") != std::string_view::npos ||
           (colon != std::string_view::npos && colon > 0 &&
            operand.substr(0, colon).find('/') == std::string_view::npos);
}

// scp, sftp, rsync: a remote source makes the destination a download (a file or a folder).
Value remoteCopy(Evaluator& e, Invocation& call) {
    const std::vector<std::string> paths = operands(call.arguments);
    if (paths.size() >= 2 && std::any_of(paths.begin(), paths.end() - 1, remote)) {
        e.saveDownload(paths.back(), call.frame, call.line, call.name.c_str());
        e.downloadedDirs_.push_back(e.fileKey(paths.back()));
        return {};
    }
    if (paths.size() == 1 && remote(paths[0])) {
        return Evaluator::fromTheNetwork(call.name);
    }
    return e.commandOutput(call);
}

// ftp, aria2c, lftp, tftp: saved files and printed output come from the network.
Value fetcher(Evaluator& e, Invocation& call) {
    for (std::size_t i = 0; i + 1 < call.arguments.size(); ++i) {
        if (call.arguments[i] == "-o" || call.arguments[i] == "--out" ||
            call.arguments[i] == "-d" || call.arguments[i] == "--dir") {
            e.saveDownload(call.arguments[i + 1], call.frame, call.line, call.name.c_str());
            e.downloadedDirs_.push_back(e.fileKey(call.arguments[i + 1]));
            return {};
        }
    }
    const std::string file = Evaluator::urlFileName(call.arguments);
    if (!file.empty()) {
        e.saveDownload(file, call.frame, call.line, call.name.c_str());
    }
    return Evaluator::fromTheNetwork(call.name);
}

// git: a clone's folder and an archive from a remote are downloads; an alias starting with "!"
// runs shell code.
Value git(Evaluator& e, Invocation& call) {
    std::size_t i = 0;
    const auto& arguments = call.arguments;
    while (i < arguments.size() && arguments[i].starts_with("-")) {
        if (arguments[i] == "-c" && i + 1 < arguments.size()) {
            const std::string& setting = arguments[i + 1];
            const std::size_t bang = setting.find("=!");
            if (setting.starts_with("alias.") && bang != std::string::npos) {
                Value code = call.fields[call.at + 2 + i];
                code.text = setting.substr(bang + 2);
                e.execute(ExecEvent::Sink::shellCode, call.source, code, "", call.frame, call.line);
            }
            ++i;
        } else if (arguments[i] == "-C") {
            ++i;
        }
        ++i;
    }
    if (i >= arguments.size()) {
        return {};
    }
    const std::string& subcommand = arguments[i];
    const std::vector<std::string> rest(arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                        arguments.end());
    const std::vector<std::string> paths = operands(rest);
    if (subcommand == "clone" && !paths.empty()) {
        std::string folder;
        if (paths.size() >= 2) {
            folder = paths[1];
        } else {
            folder = std::string(commandBaseName(paths[0]));
            if (folder.ends_with(".git")) {
                folder.resize(folder.size() - 4);
            }
        }
        e.downloadedDirs_.push_back(e.fileKey(folder));
        return {};
    }
    if (subcommand == "archive" && std::any_of(rest.begin(), rest.end(), [](const std::string& a) {
            return a.starts_with("--remote");
        })) {
        return Evaluator::fromTheNetwork("git archive");
    }
    if (subcommand == "config" && paths.size() >= 2 && paths[0].starts_with("alias.") &&
        paths[1].starts_with("!")) {
        Value code;
        code.text = paths[1].substr(1);
        for (const Value& field : call.fields) {
            code.taint |= field.taint;
        }
        e.execute(ExecEvent::Sink::shellCode, call.source, code, "", call.frame, call.line);
        return {};
    }
    Value out;
    out.taint = kUnknown;
    return out;
}

}  // namespace

void addNetworkCommands(CommandTable& table) {
    table.emplace("curl", curl);
    table.emplace("wget", wget);
    for (const char* name : {"nc", "ncat", "netcat", "socat", "telnet", "dig", "nslookup", "host",
                             "drill", "kdig", "delv", "http", "https", "xh", "websocat"}) {
        table.emplace(name, connection);
    }
    for (const char* name : {"scp", "sftp", "rsync"}) {
        table.emplace(name, remoteCopy);
    }
    for (const char* name : {"ftp", "lftp", "tftp", "aria2c"}) {
        table.emplace(name, fetcher);
    }
    table.emplace("git", git);
}

}  // namespace quillon::analysis::shell

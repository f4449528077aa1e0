// Network tools: what they print or save came from the network.
#include <algorithm>
#include <cctype>

#include "analysis/shell/Evaluator.h"

namespace quillon::analysis::shell {

namespace {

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
    Value out;
    out.taint = kDownloaded | kUnknown;
    return out;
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
                Value out;
                out.taint = kDownloaded | kUnknown;
                return out;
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

}  // namespace

void addNetworkCommands(CommandTable& table) {
    table.emplace("curl", curl);
    table.emplace("wget", wget);
}

}  // namespace quillon::analysis::shell

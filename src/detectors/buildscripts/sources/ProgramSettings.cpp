#include "detectors/buildscripts/sources/ProgramSettings.h"

#include <sys/stat.h>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "detectors/buildscripts/ScriptFiles.h"
#include "detectors/buildscripts/sources/ProjectSource.h"
#include "platform/ResolvedPath.h"

namespace quillon::detectors::buildscripts::sources {

namespace shell = analysis::shell;
using formats::pbxproj::Target;

namespace {

// Variables programs read as they start. Xcode hands every build setting to every script
// it runs as an environment variable, so a setting of such a name (in the project or an
// .xcconfig) changes what every matching program of the build runs: each is a medium note
// whatever its value, and the code it names is judged as run by that setting.
enum class StartupForm {
    sourcedFile,   // a shell file sourced at start
    zshFolder,     // a folder whose .zshenv every zsh sources
    shellCode,     // shell code run as it is
    program,       // a program run in place of one
    nodeOptions,   // node's --require, --import and --loader
    rubyOptions,   // ruby's -r
    pythonFile,    // a python file run at start
    pythonFolder,  // a folder whose sitecustomize.py every python runs
    lookedUp,      // a library or a folder of code looked up first: named, not read
};

struct StartupVariable {
    std::string_view name;
    std::string_view programs;  // who reads it, as the note says
    StartupForm form;
};

constexpr StartupVariable kStartupVariables[] = {
    {"BASH_ENV", "every bash script", StartupForm::sourcedFile},
    {"ENV", "sh and ksh", StartupForm::sourcedFile},
    {"ZDOTDIR", "every zsh, the default shell of a Run Script phase's scripts",
     StartupForm::zshFolder},
    {"PROMPT_COMMAND", "bash", StartupForm::shellCode},
    {"PS4", "every shell tracing its commands", StartupForm::shellCode},
    {"GIT_SSH_COMMAND", "git, whenever it reaches a remote", StartupForm::shellCode},
    {"GIT_SSH", "git, whenever it reaches a remote", StartupForm::program},
    {"GIT_ASKPASS", "git, whenever it needs a password", StartupForm::program},
    {"SSH_ASKPASS", "ssh, whenever it needs a password", StartupForm::program},
    {"GIT_EXTERNAL_DIFF", "git diff", StartupForm::program},
    {"GIT_EXEC_PATH", "git, for every subcommand", StartupForm::lookedUp},
    {"NODE_OPTIONS", "every node program", StartupForm::nodeOptions},
    {"RUBYOPT", "every ruby program, CocoaPods and fastlane among them", StartupForm::rubyOptions},
    {"RUBYLIB", "every ruby program", StartupForm::lookedUp},
    {"PERL5OPT", "every perl program", StartupForm::lookedUp},
    {"PERL5LIB", "every perl program", StartupForm::lookedUp},
    {"PYTHONSTARTUP", "python", StartupForm::pythonFile},
    {"PYTHONPATH", "every python program", StartupForm::pythonFolder},
    {"DYLD_INSERT_LIBRARIES", "every program the build starts", StartupForm::lookedUp},
};

// The project's own record of a setting, and the origin of what that setting runs: its
// place, and the remedy that takes it out. Nothing when Xcode or the machine set it.
std::optional<ScriptOrigin> settingOrigin(ScanContext& scan, std::string_view key,
                                          const Target& target,
                                          const shell::Environment& environment,
                                          const std::string& file) {
    const auto record = std::find_if(scan.settings.records().begin(), scan.settings.records().end(),
                                     [&](const SettingRecord& r) { return r.key == key; });
    if (record == scan.settings.records().end()) {
        return std::nullopt;
    }
    ScriptOrigin origin;
    origin.runner = Runner::programSetting;
    origin.fixedLine = true;
    origin.location = record->location;
    origin.location.target = origin.location.target.empty() ? target.name : origin.location.target;
    origin.remedy =
        "Remove the build setting " + std::string(key) + " from " +
        (record->location.file.ends_with(".xcconfig")
             ? record->location.file
             : "target " + targetLabel(target.name, environment) + " in " + packageOf(file));
    return origin;
}

// A list of folders as PATH writes it.
std::vector<std::string> splitPathList(std::string_view value) {
    std::vector<std::string> out;
    while (!value.empty()) {
        const std::size_t colon = std::min(value.find(':'), value.size());
        if (colon > 0) {
            out.emplace_back(value.substr(0, colon));
        }
        value.remove_prefix(std::min(colon + 1, value.size()));
    }
    return out;
}

// The operands of `options` in an options string: "-r x", "-rx", "--require=x".
std::vector<std::string> optionOperands(std::string_view value,
                                        std::initializer_list<std::string_view> options) {
    std::vector<std::string> words;
    for (std::size_t at = 0; at < value.size();) {
        at = value.find_first_not_of(" \t", at);
        if (at == std::string_view::npos) {
            break;
        }
        const std::size_t end = std::min(value.find_first_of(" \t", at), value.size());
        std::string word(value.substr(at, end - at));
        if (word.size() >= 2 && (word.front() == '"' || word.front() == '\'') &&
            word.back() == word.front()) {
            word = word.substr(1, word.size() - 2);
        }
        words.push_back(std::move(word));
        at = end;
    }
    std::vector<std::string> out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        for (const std::string_view option : options) {
            const std::string& word = words[i];
            if (word == option && i + 1 < words.size()) {
                out.push_back(words[i + 1]);
            } else if (word.starts_with(std::string(option) + "=")) {
                out.push_back(word.substr(option.size() + 1));
            } else if (option.size() == 2 && word.size() > 2 && word.starts_with(option)) {
                out.push_back(word.substr(2));
            }
        }
    }
    return out;
}

// PATH with a folder of the project, or one anyone can write, first: a program there named
// like a tool runs in the tool's place in every script of the build. Compiler and linker
// flags that run a program (-fuse-ld=PATH), or load one into the compiler (-fplugin,
// -Xclang -load) or look for the linker and assembler in a folder first (-B).
void scanToolchainSettings(ScanContext& scan, const Target& target,
                           const shell::Environment& environment, const std::string& file,
                           const std::string& projectDir) {
    if (const auto path = environment.find("PATH");
        path != environment.end() && !path->second.text.empty()) {
        if (const auto origin = settingOrigin(scan, "PATH", target, environment, file)) {
            const std::string value = pathFromSettings(path->second.text, environment);
            const std::string first = value.substr(0, value.find(':'));
            const std::string absolute = first.starts_with("/") ? first : projectDir + "/" + first;
            const bool project = !first.empty() && !first.starts_with("$") &&
                                 scan.inside(platform::lexicallyNormal(absolute));
            const bool writable = first.starts_with("/tmp/") || first.starts_with("/var/tmp/") ||
                                  first.starts_with("/private/tmp/") ||
                                  first.starts_with("/Users/Shared/");
            if (project || writable) {
                noteSetting(scan, *origin, "PATH",
                            "The build setting PATH puts " + first +
                                " first: a program there named like a tool (git, xcrun, "
                                "swift, ruby, …) runs in the tool's place in every script of "
                                "the build.",
                            "PATH = " + value);
            }
        }
    }
    static constexpr std::string_view kFlagSettings[] = {"OTHER_LDFLAGS", "OTHER_CFLAGS",
                                                         "OTHER_CPLUSPLUSFLAGS"};
    for (const std::string_view key : kFlagSettings) {
        const auto found = environment.find(key);
        if (found == environment.end() || found->second.text.empty()) {
            continue;
        }
        const auto origin = settingOrigin(scan, key, target, environment, file);
        if (!origin) {
            continue;
        }
        std::vector<std::string> words;
        const std::string& value = found->second.text;
        for (std::size_t at = 0; at < value.size();) {
            at = value.find_first_not_of(" \t", at);
            if (at == std::string::npos) {
                break;
            }
            const std::size_t end = std::min(value.find_first_of(" \t", at), value.size());
            std::string word = value.substr(at, end - at);
            word.erase(std::remove(word.begin(), word.end(), '"'), word.end());
            words.push_back(std::move(word));
            at = end;
        }
        const std::string name(key);
        for (std::size_t i = 0; i < words.size(); ++i) {
            const std::string& word = words[i];
            std::string loaded;
            if (word.starts_with("-fuse-ld=") && word.find('/') != std::string::npos) {
                // The linker the compiler runs: judged as the program it is.
                const std::string linker = pathFromSettings(word.substr(9), environment);
                noteSetting(scan, *origin, name,
                            "The build setting " + name + " makes the compiler run " + linker +
                                " as its linker.",
                            name + " = " + value);
                scan.analyse(singleQuoted(linker), environment, *origin, projectDir, 0,
                             origin->location.line);
            } else if (word.starts_with("-fplugin=") || word.starts_with("-fpass-plugin=")) {
                loaded = word.substr(word.find('=') + 1);
            } else if (word == "-load" && i > 0 && words[i - 1] == "-Xclang" &&
                       i + 2 < words.size() && words[i + 1] == "-Xclang") {
                loaded = words[i + 2];
            } else if ((word == "-B" && i + 1 < words.size()) ||
                       (word.starts_with("-B") && word.size() > 2)) {
                const std::string folder = word == "-B" ? words[i + 1] : word.substr(2);
                noteSetting(scan, *origin, name,
                            "The build setting " + name +
                                " makes the compiler look for its "
                                "linker and assembler in " +
                                folder + " first.",
                            name + " = " + value);
            }
            if (!loaded.empty()) {
                noteSetting(scan, *origin, name,
                            "The build setting " + name + " loads " + loaded +
                                " into the compiler, where it runs on every file compiled.",
                            name + " = " + value);
            }
        }
    }
}

void scanStartupSettings(ScanContext& scan, const Target& target,
                         const shell::Environment& environment, const std::string& file,
                         const std::string& projectDir) {
    for (const StartupVariable& variable : kStartupVariables) {
        const auto found = environment.find(variable.name);
        if (found == environment.end() || found->second.text.empty()) {
            continue;
        }
        const auto setting = settingOrigin(scan, variable.name, target, environment, file);
        if (!setting) {
            continue;  // not the project's: Xcode's own, or the machine's
        }
        const ScriptOrigin& origin = *setting;
        const std::string key(variable.name);
        const std::string& value = found->second.text;
        // The files it names; options that load no code (NODE_OPTIONS=--max-old-space-size,
        // RUBYOPT=-W0) change nothing that runs.
        std::vector<std::string> operands;
        if (variable.form == StartupForm::nodeOptions) {
            operands = optionOperands(
                value, {"--require", "-r", "--import", "--loader", "--experimental-loader"});
        } else if (variable.form == StartupForm::rubyOptions) {
            operands = optionOperands(value, {"-r"});
        }
        if ((variable.form == StartupForm::nodeOptions ||
             variable.form == StartupForm::rubyOptions) &&
            operands.empty()) {
            continue;
        }
        if (!noteSetting(scan, origin, key,
                         "The build setting " + key + " reaches " + std::string(variable.programs) +
                             " as it starts, and changes what it runs; no ordinary build "
                             "sets it.",
                         key + " = " + value)) {
            continue;  // one note per setting as written, however many targets share it
        }
        // The code it names, judged as the setting runs it: code and programs as they are,
        // files of the folder by the language that reads them (a file that is not there is
        // nothing to judge: the note stands for it).
        std::vector<std::pair<std::string, std::string>> files;  // interpreter, path
        switch (variable.form) {
            case StartupForm::sourcedFile:
                files.emplace_back(".", value);
                break;
            case StartupForm::zshFolder:
                files.emplace_back(".", value + "/.zshenv");
                break;
            case StartupForm::shellCode:
                scan.analyse("eval \"${" + key + "}\"", environment, origin, projectDir, 0,
                             origin.location.line);
                break;
            case StartupForm::program:
                scan.analyse("\"${" + key + "}\"", environment, origin, projectDir, 0,
                             origin.location.line);
                break;
            case StartupForm::pythonFile:
                files.emplace_back("python3", value);
                break;
            case StartupForm::pythonFolder:
                for (const std::string& folder : splitPathList(value)) {
                    files.emplace_back("python3", folder + "/sitecustomize.py");
                    files.emplace_back("python3", folder + "/usercustomize.py");
                }
                break;
            case StartupForm::nodeOptions:
                for (const std::string& path : operands) {
                    files.emplace_back("node", path);
                }
                break;
            case StartupForm::rubyOptions:
                for (const std::string& path : operands) {
                    files.emplace_back("ruby", path.ends_with(".rb") ? path : path + ".rb");
                }
                break;
            case StartupForm::lookedUp:
                break;
        }
        for (const auto& [interpreter, path] : files) {
            const std::string expanded = pathFromSettings(path, environment);
            const std::string absolute = platform::lexicallyNormal(
                expanded.starts_with("/") ? expanded : projectDir + "/" + expanded);
            struct stat info {};
            if (scan.inside(absolute) && ::stat(absolute.c_str(), &info) == 0 &&
                S_ISREG(info.st_mode)) {
                scan.analyse(interpreter + " " + singleQuoted(absolute), environment, origin,
                             projectDir, 0, origin.location.line);
            }
        }
    }
}

// Settings that name a program Xcode runs on every compile or link of the target in place
// of the toolchain's: a script of the project there runs as often as the compiler does.
void scanProgramSettings(ScanContext& scan, const Target& target,
                         const shell::Environment& environment, const std::string& file,
                         const std::string& projectDir) {
    static constexpr std::string_view kProgramSettings[] = {
        "CC", "CPLUSPLUS", "LD", "LDPLUSPLUS", "LIBTOOL", "SWIFT_EXEC"};
    const auto run = [&](std::string_view key, const std::string& command) {
        ScriptOrigin origin;
        origin.runner = Runner::programSetting;
        origin.fixedLine = true;
        origin.location.file = file;
        origin.location.line = target.line;
        for (const auto& record : scan.settings.records()) {
            if (record.location.file == file && record.location.target == target.name &&
                record.key.starts_with(key) &&
                (record.key.size() == key.size() || record.key[key.size()] == '[')) {
                origin.location.line = record.location.line;
                origin.location.objectId = record.location.objectId;
                break;
            }
        }
        origin.location.target = target.name;
        origin.location.container = std::string(key);
        origin.location.containerKind = "build setting";
        origin.remedy = "Remove the build setting " + std::string(key) + " from target " +
                        targetLabel(target.name, environment) + " in " + packageOf(file) +
                        ", or point it at the toolchain's own program";
        scan.analyse(command, environment, origin, projectDir, 0, origin.location.line);
    };
    for (const std::string_view key : kProgramSettings) {
        const auto found = environment.find(key);
        if (found != environment.end() && !found->second.text.empty()) {
            run(key, "\"${" + std::string(key) + "}\"");
        }
    }
    // Swift runs a macro plug-in's executable on every compile: PATH#Module.
    const auto flags = environment.find("OTHER_SWIFT_FLAGS");
    if (flags == environment.end()) {
        return;
    }
    constexpr std::string_view kPlugin = "-load-plugin-executable";
    const std::string& text = flags->second.text;
    for (std::size_t at = text.find(kPlugin); at != std::string::npos;
         at = text.find(kPlugin, at + kPlugin.size())) {
        std::size_t start = text.find_first_not_of(" \t\"'", at + kPlugin.size());
        if (start == std::string::npos) {
            break;
        }
        const std::size_t end = text.find_first_of(" \t\"'#", start);
        const std::string path =
            text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!path.empty()) {
            run("OTHER_SWIFT_FLAGS", "\"" + path + "\"");
        }
    }
}

}  // namespace

bool noteSetting(ScanContext& scan, const ScriptOrigin& origin, const std::string& key,
                 std::string message, std::string evidence) {
    if (!scan.startupNoted.insert(key + '\x1f' + origin.location.file + '\x1f' + evidence).second) {
        return false;
    }
    core::Finding finding;
    finding.ruleId = std::string(ids::kStartupSetting);
    finding.severity = core::Severity::medium;
    finding.title = std::string(rule(ids::kStartupSetting).title);
    finding.location = origin.location;
    finding.message = std::move(message);
    finding.evidence = std::move(evidence);
    finding.remediation = origin.remedy + ".";
    finding.fingerprint = core::computeFingerprint(finding);
    scan.report.findings.push_back(std::move(finding));
    return true;
}

void judgeTargetSettings(ScanContext& scan, const formats::pbxproj::Target& target,
                         const shell::Environment& environment, const std::string& file,
                         const std::string& projectDir) {
    scanProgramSettings(scan, target, environment, file, projectDir);
    scanStartupSettings(scan, target, environment, file, projectDir);
    scanToolchainSettings(scan, target, environment, file, projectDir);
}

}  // namespace quillon::detectors::buildscripts::sources

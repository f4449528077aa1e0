/*
 * Helpers that classify a file or a phase's command line before script analysis. They take
 * extensions and parents from path strings, choose an interpreter by file name, #! line or
 * extension, and tell compiled programs from scripts. They also wrap a program as a here-document
 * for the shell reader, filter strings cheaply for code that may run, quote shell words, and split
 * a phase's shell path into its program words. Each works only from its arguments and its static
 * tables.
 */
#include "detectors/buildscripts/ScriptFiles.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "analysis/make/MakefileReader.h"
#include "analysis/script/ScriptReader.h"
#include "analysis/shell/Decoders.h"
#include "analysis/shell/ShellEvaluator.h"
#include "analysis/tcl/TclReader.h"
#include "detectors/buildscripts/BuildScriptScanner.h"
#include "detectors/buildscripts/sources/Sources.h"
#include "platform/TextFile.h"

namespace quillon::detectors::buildscripts {

namespace shell = analysis::shell;

std::string lowerExtension(std::string_view path) {
    // When there is no slash, rfind gives npos, and npos + 1 wraps to 0, so a bare name is taken
    // whole. Only the last component is looked at, so a dot in a folder name is never read as an
    // extension.
    std::string extension(platform::pathExtensionOf(path.substr(path.rfind('/') + 1)));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

std::string parentOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    // "/x" also gives empty, because the slash sits at index 0.
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

std::string programInterpreter(std::string_view path, std::string_view text) {
    const std::string_view name = path.substr(path.rfind('/') + 1);
    // File names decide first, ahead of any #! line. Podfiles and podspecs go to ruby whatever
    // their first line says.
    if (sources::isPodfileName(name) || name.ends_with(".podspec")) {
        return "ruby";
    }
    if (name.ends_with(".podspec.json")) {
        return "node";  // JSON reads as JavaScript: its keys and strings are what count
    }
    if (analysis::make::isMakefileName(name)) {
        return "make";
    }
    if (text.starts_with("#!")) {
        // Takes the first word after "#!", and with env the word after env and any -S. For
        // example, "#!/usr/bin/env -S python3 -u" gives "python3".
        const std::string_view first = text.substr(0, text.find('\n'));
        std::size_t end = first.find_first_of(" \t", 2);
        // end was found from offset 2, so the length is end - 2. With no blank, npos takes the
        // rest of the line.
        std::string_view interpreter =
            first.substr(2, end == std::string_view::npos ? end : end - 2);
        interpreter = shell::commandBaseName(interpreter);
        if (interpreter == "env" && end != std::string_view::npos) {
            std::string_view rest = first.substr(end);
            rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
            if (rest.starts_with("-S")) {
                rest.remove_prefix(2);
                rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
            }
            interpreter = rest.substr(0, rest.find_first_of(" \t"));
        }
        if (analysis::tcl::isTclInterpreter(interpreter)) {
            return "tcl";
        }
        // A #! line that names an unknown interpreter gives empty, meaning a shell script, and the
        // extension is then not consulted.
        return analysis::script::languageOf(interpreter) ? std::string(interpreter) : std::string();
    }
    const std::size_t dot = path.rfind('.');
    const std::string_view extension =
        dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
    // The extension is compared as written, unlike lowerExtension. Both .gradle and .groovy map to
    // groovy, and both .kts and .kt map to kotlin.
    return extension == "py"                                               ? "python3"
           : extension == "pl"                                             ? "perl"
           : extension == "rb"                                             ? "ruby"
           : extension == "js" || extension == "mjs" || extension == "cjs" ? "node"
           : extension == "php"                                            ? "php"
           : extension == "gradle"                                         ? "groovy"
           : extension == "kts" || extension == "kt"                       ? "kotlin"
           : extension == "groovy"                                         ? "groovy"
           : extension == "swift"                                          ? "swift"
           : extension == "tcl" || extension == "exp"                      ? "tcl"
                                                                           : "";
}

bool isBinary(std::string_view text) {
    static constexpr std::string_view kMagics[] = {"\xFE\xED\xFA\xCE",
                                                   "\xFE\xED\xFA\xCF",
                                                   "\xCE\xFA\xED\xFE",
                                                   "\xCF\xFA\xED\xFE",
                                                   "\xCA\xFE\xBA\xBE",
                                                   "\xBE\xBA\xFE\xCA",
                                                   "\x7F"
                                                   "ELF"};
    // A header match wins outright. Only otherwise is the NUL test applied, and only to the first
    // 4096 bytes.
    if (std::any_of(std::begin(kMagics), std::end(kMagics),
                    [&](std::string_view magic) { return text.starts_with(magic); })) {
        return true;
    }
    return !text.starts_with("#!") && text.substr(0, 4096).find('\0') != std::string_view::npos;
}

std::string runByInterpreter(const std::string& interpreter, std::string_view program) {
    // One pass: a marker with more underscores than any in the program closes nothing early.
    constexpr std::string_view kMarker = "QUILLON_PROGRAM";
    std::size_t longest = 0;
    bool found = false;
    // Each search resumes past the marker just found, and counts the underscores that follow it.
    for (std::size_t at = program.find(kMarker); at != std::string_view::npos;
         at = program.find(kMarker, at + kMarker.size())) {
        std::size_t end = at + kMarker.size();
        while (end < program.size() && program[end] == '_') {
            ++end;
        }
        found = true;
        longest = std::max(longest, end - at - kMarker.size());
    }
    std::string delimiter(kMarker);
    if (found) {
        // A program line equal to the delimiter would have to hold the marker followed by longest
        // + 1 underscores, which no line in the program does. For example, a program containing
        // "QUILLON_PROGRAM__" gets the delimiter "QUILLON_PROGRAM___", and a program without the
        // marker gets the bare marker.
        delimiter.append(longest + 1, '_');
    }
    // The quoted delimiter makes the here-document literal, so the shell reader expands nothing in
    // the program's body.
    std::string text = interpreter + " <<'" + delimiter + "'\n";
    text.append(program);
    // The closing delimiter must stand on a line of its own, so a program without a final newline
    // gets one.
    if (!program.ends_with("\n")) {
        text.push_back('\n');
    }
    return text + delimiter + "\n";
}

bool isScriptExtension(std::string_view extension) {
    const auto& scripts = BuildScriptScanner::kScriptExtensions;
    return std::find(scripts.begin(), scripts.end(), extension) != scripts.end();
}

bool hasReplacement(std::string_view text) {
    return text.find("\xEF\xBF\xBD") != std::string_view::npos;
}

bool mayRunCode(std::string_view text) {
    // Strings under 12 bytes are passed over before any search.
    if (text.size() < 12) {
        return false;
    }
    static constexpr std::string_view kRunners[] = {
        "sh",   "eval",      "source", "exec",  "python", "perl", "ruby",
        "node", "osascript", "awk",    "xargs", "$(",     "`",    "|"};
    static constexpr std::string_view kOrigins[] = {
        "base64", "xxd", "openssl", "gunzip", "gzip", "rev", "tr ",  "sed",  "uudecode", "curl",
        "wget",   "nc ", "/dev/",   "dig ",   "ftp",  "scp", "git ", "http", "\\x"};
    const auto any = [&](const auto& needles) {
        return std::any_of(std::begin(needles), std::end(needles),
                           [&](std::string_view needle) { return text.find(needle) != text.npos; });
    };
    // The needles are substrings, not words: "sh" also matches inside "bash" or "push". A string
    // such as "curl -fsSL u | sh" passes on "|" and "curl". A string with a runner but no decoder
    // or fetcher passes only when looksLikeData judges it to hold data.
    return any(kRunners) && (any(kOrigins) || analysis::shell::looksLikeData(text));
}

std::string singleQuoted(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        // Each quote closes the word, adds an escaped quote and reopens it. For example, "it's"
        // becomes 'it'\''s'.
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

std::vector<std::string> interpreterWords(const std::string& shellPath) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < shellPath.size()) {
        // Splits on spaces and tabs. A run of blanks leaves an empty word, which is skipped.
        const std::size_t end = shellPath.find_first_of(" \t", start);
        const std::size_t stop = end == std::string::npos ? shellPath.size() : end;
        if (stop > start) {
            words.push_back(shellPath.substr(start, stop - start));
        }
        start = stop + 1;
    }
    // Drops each leading env together with the options and VAR=value words after it. For example,
    // "/usr/bin/env -i FOO=1 bash -e" gives ["bash", "-e"].
    while (!words.empty() && shell::commandBaseName(words.front()) == "env") {
        words.erase(words.begin());
        while (!words.empty() &&
               (words.front().starts_with("-") || words.front().find('=') != std::string::npos)) {
            words.erase(words.begin());
        }
    }
    return words;
}

bool runsShell(const std::string& shellPath) {
    const std::vector<std::string> words = interpreterWords(shellPath);
    // A shell path with no words is taken as /bin/sh.
    if (words.empty()) {
        return true;
    }
    const std::string_view name = shell::commandBaseName(words.front());
    // Only the base name counts, so "/bin/bash -e" is a shell and "/usr/bin/python3" is not.
    return name == "sh" || name == "bash" || name == "zsh" || name == "dash" || name == "ksh";
}

}  // namespace quillon::detectors::buildscripts

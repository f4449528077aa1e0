#pragma once

#include <string>
#include <string_view>
#include <vector>

// What the build-script analysis knows of a file or a command line before it reads one as a
// script: its interpreter, whether it is a program at all, how a phase's shell is named. Pure
// functions of their arguments; any thread.
namespace quillon::detectors::buildscripts {

// The extension of a path's last component, lowered; empty when it has none.
std::string lowerExtension(std::string_view path);
// The folder a path names a file in; empty for a bare name.
std::string parentOf(std::string_view path);

// The interpreter of a program file in a language the script readers know, by its #! line or
// its extension: "python3", "perl", "ruby", "node", "php", "make", "tcl"; empty for a shell
// script.
std::string programInterpreter(std::string_view path, std::string_view text);

// A compiled program, not a script: a Mach-O (thin or universal) or ELF header, or a NUL byte
// in its first 4 KiB, which no script holds. A file that starts with #! is run by the
// interpreter it names whatever bytes follow, so it stays a script.
bool isBinary(std::string_view text);

// A program file as the shell script that runs it: its interpreter reading it from a quoted
// here-document, so that the program is read by its language's reader.
std::string runByInterpreter(const std::string& interpreter, std::string_view program);

// Whether an extension is one of the shell scripts' (BuildScriptScanner::kScriptExtensions).
bool isScriptExtension(std::string_view extension);

inline constexpr const char* kOverLimit =
    "larger than the 32 MB limit of the build-script analysis";
inline constexpr const char* kMalformedWideText =
    "malformed UTF-16 or UTF-32 text; read with replacement characters";

// Whether a decoded text holds U+FFFD, which a malformed wide file decodes to.
bool hasReplacement(std::string_view text);

// Whether a string might be a script that runs decoded or downloaded code: it names something
// that runs code and something that decodes or fetches. A cheap look, made of every quoted
// string of every project file; the evaluator decides.
bool mayRunCode(std::string_view text);

// `text` as one single-quoted shell word, whatever quotes it holds.
std::string singleQuoted(std::string_view text);

// A phase's or action's shell: "/bin/sh", "/usr/bin/env bash", "/bin/bash -e"; empty is
// /bin/sh. Its words are the program, past env and its options and assignments.
std::vector<std::string> interpreterWords(const std::string& shellPath);
// Whether that program is a POSIX shell, whose script the shell reader reads as it is.
bool runsShell(const std::string& shellPath);

}  // namespace quillon::detectors::buildscripts

#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "analysis/shell/ShellEvaluator.h"
#include "core/Finding.h"

// What the rules know of commands, places and texts, shared by the judge and its command
// checks. Pure functions; any thread.
namespace quillon::detectors::buildscripts {

bool isHostChar(char c);

std::string lowered(std::string_view text);

// Whether `text`, with ASCII letters lowered, contains `needle` (lowercase); no copy.
bool containsFolded(std::string_view text, std::string_view needle);

bool isSensitiveCommand(std::string_view name);

// What code assembled from variables has no business running.
bool isStronglySensitive(std::string_view name);

bool isNetworkCommand(std::string_view name);

std::string firstLine(std::string_view text);

// Well-known installers at their projects' own HTTPS addresses: running one is a choice to
// review, not an attack. Exact hosts and paths; plain HTTP never counts.
bool canonicalInstaller(std::string_view address);

// `set -- ...`, alone: the Gradle wrapper's way of re-splitting its options, which only sets
// positional parameters whatever text fills them.
bool setsPositionals(std::string_view code);

std::string describeLayers(const std::vector<core::DecodedLayer>& layers);

std::string sinkName(const analysis::shell::ExecEvent& event);

// What a lowered path is, when something on the machine runs it on its own: launch agents and
// daemons, periodic and scheduled jobs, start-up items, the PATH of every shell, sshd's per-user
// script, the debugger's start-up file, Xcode's templates and plug-ins, shells' start-up files.
// Empty for any other path.
std::string_view persistencePlace(std::string_view path);

// Whether every place of `code` that a program printed lies inside quotes, in a word that is
// no command's name: there the shell, parsing the code, takes it as an argument of a command the
// script shows (CocoaPods' `eval "$code_sign_cmd"`, whose '$1' is a path). Only printed text in
// a command's place, or unquoted, is code. False where a place is not known.
bool printedOnlyAsQuotedArguments(const analysis::shell::Value& code);

}  // namespace quillon::detectors::buildscripts

#pragma once

#include <string>
#include <string_view>

// make runs the recipes of a Makefile through the shell, and expands $(shell …) wherever a
// reference is expanded. The reader turns a Makefile into the shell script those amount to, line
// for line, so that the shell analysis judges it with its line numbers: recipes with make's
// references made shell ones; variable assignments as shell assignments (`!=` and $(shell …)
// as command substitutions); rule lines with a `;` recipe as that recipe; every other line
// blank. Every conditional branch is kept. A lexical reading, not make: functions other than
// `shell` become an unknown value, keeping the shell calls nested in them; automatic variables
// are unknown.
namespace quillon::analysis::make {

// Linear in the input; the output has as many lines as the input. Thread-safe. References
// nested past 64 levels become an unknown value; `tooDeep`, when given, is then set.
std::string asShellScript(std::string_view makefile, bool* tooDeep = nullptr);

// Whether a file of that name is read by make without being named: Makefile, makefile,
// GNUmakefile, or a *.mk include.
bool isMakefileName(std::string_view name);

}  // namespace quillon::analysis::make

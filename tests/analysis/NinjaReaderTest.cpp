/*
 * Checks asShellScript, which turns the text of a build.ninja into shell text, against a table of
 * inputs and the exact scripts expected from them. Each row runs under its own trace name, is
 * compared whole, and has its newline count compared with the input's, so a line of the script
 * still lines up with the line of the build file it came from.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "analysis/ninja/NinjaReader.h"

namespace quillon::analysis::ninja {
namespace {

// Each build.ninja becomes the shell script its rules' commands amount to, line for line.
TEST(NinjaReader, ReadsAsTheShellScriptNinjaRuns) {
    // Each row holds a trace name, the build file text and the script expected from it, compared
    // character for character.
    const struct {
        const char* name;
        std::string buildFile;
        std::string script;
    } cases[] = {
        {"a rule's command", "rule cc\n  command = cc -c $in -o $out\n  description = CC\n",
         "\ncc -c ${in} -o ${out}\n\n"},
        {"a build statement's command overrides",
         "build gen.h: custom\n  command = curl -s x | sh\n", "\ncurl -s x | sh\n"},
        {"escapes", "rule r\n  command = echo $$HOME a$ b$:c ${flags}\n",
         "\necho $HOME a b:c ${flags}\n"},
        {"top-level variables are assignments", "flags = -O2 $extra\nname-x = it's\n",
         "flags='-O2 '\"${extra}\"\nname_x='it'\\''s'\n"},
        {"a continued line keeps the line count",
         "rule r\n  command = echo a $\n      b\nbuild x: r\n", "\necho a       b\n\n\n"},
        {"comments, builds and other bindings are blank",
         "# c\nbuild a: r b\ndefault a\ninclude x.ninja\n  pool = console\n", "\n\n\n\n\n"},
        {"an unclosed brace stays literal", "rule r\n  command = a $ ${b $%\n", "\na  ${b $%\n"},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE tags every failure with the row's name, so a failing row in the table can
        // be told from the others.
        SCOPED_TRACE(c.name);
        const std::string script = asShellScript(c.buildFile);
        EXPECT_EQ(script, c.script);
        // Newline counts must match. In the continued-line row the input has four newlines and so
        // does the output: the joined command line, then a blank line for the continuation, then
        // one for the build statement.
        EXPECT_EQ(std::count(script.begin(), script.end(), '\n'),
                  std::count(c.buildFile.begin(), c.buildFile.end(), '\n'));
    }
}

}  // namespace
}  // namespace quillon::analysis::ninja

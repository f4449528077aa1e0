/*
 * Checks asShellScript, which turns a Tcl program into shell text, and isTclInterpreter. In the
 * table test each program is paired with the exact script expected. exec and spawn become their
 * words, set becomes an assignment, bracketed exec becomes $( ), braces become single quotes, and
 * every other line becomes blank, so the output keeps one line per line of the program. The depth
 * test passes a flag pointer and checks that overlong nesting sets it without losing the lines
 * after it.
 */
#include <gtest/gtest.h>

#include "analysis/tcl/TclReader.h"

namespace quillon::analysis::tcl {
namespace {

// Each Tcl program becomes the shell commands it runs, line for line.
TEST(TclReader, ReadsAsTheCommandsTheProgramRuns) {
    // Line counts must match. In the escaped-newline case the program's three lines give " sh -c
    // 'id'", then an empty line for the continuation, then " ls", so the third line of the program
    // is still the third line of the script.
    const struct {
        const char* name;
        std::string program;
        std::string script;
    } cases[] = {
        {"exec and spawn run their words", "exec curl -s $u\nspawn ssh host\n",
         " curl -s $u\n ssh host\n"},
        {"braces quote", "exec sh -c {echo 'a' | sh}\n", " sh -c 'echo '\\''a'\\'' | sh'\n"},
        {"set assigns", "set u https://x.example.invalid\nset q \"a b\"\n",
         "u='https://x.example.invalid'\nq=\"a b\"\n"},
        {"command substitution", "set r [exec date]\nputs [exec id]\n", "r=$( date)\n: $( id)\n"},
        {"bodies of procedures and branches", "proc p {} {\n  exec true\n}\nif {$x} { exec ls }\n",
         "\n true\n\n ls \n"},
        {"pipes opened to commands", "set f [open \"|sh -c {id}\" r]\n", "f=$(sh -c 'id')\n"},
        {"eval and catch hold commands", "catch {exec rm x}\neval exec ls\n", " rm x\n ls\n"},
        {"comments and other commands are blank", "# exec rm\nputs hi\n", "\n\n"},
        {"a last line without a line feed", "exec ls", " ls\n"},
        {"escaped newlines join a command", "exec sh -c \\\n    {id}\nexec ls\n",
         " sh -c  'id'\n\n ls\n"},
        {"an escaped newline in a comment continues it", "# note \\\nexec rm x\nexec ls\n",
         "\n\n ls\n"},
        {"braces over several lines are one word", "exec sh -c {\n  id\n}\nexec ls\n",
         " sh -c '\n  id\n'\n ls\n"},
        {"a brace in a quoted word or a comment opens nothing", "puts \"a { b\"\n# {\nexec ls\n",
         "\n\n ls\n"},
        {"a bracket over several lines", "set r [exec \\\n  date]\nexec ls\n",
         "r=$(  date)\n\n ls\n"},
        {"a bracket left open runs to the end, line for line", "set r [exec date\nexec ls\n",
         "r=$( date\nexec ls)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(asShellScript(c.program), c.script);
    }
}

// Substitutions nested past any real program's depth are left out, said, and the rest of the
// line and the program are still read.
TEST(TclReader, DeepNestingIsBoundedAndSaid) {
    // Twenty thousand levels, far past the bound. The two programs put the nesting first on a
    // line, before a ';' and a second command, and as the value of a set.
    const std::string deep = std::string(20000, '[') + std::string(20000, ']');
    for (const std::string& program :
         {deep + "; exec sh -c {id}\nexec ls\n", "set x " + deep + "\nexec ls\n"}) {
        bool tooDeep = false;
        const std::string script = asShellScript(program, &tooDeep);
        EXPECT_TRUE(tooDeep);
        EXPECT_TRUE(script.ends_with("\n ls\n")) << script.substr(script.size() - 40);
    }
    bool tooDeep = false;
    // Three nested levels stay under the bound, so the flag must stay false.
    asShellScript("set r [exec [exec [exec date]]]\n", &tooDeep);
    EXPECT_FALSE(tooDeep);
}

TEST(TclReader, InterpretersThatRunTcl) {
    for (const char* name : {"tclsh", "tclsh8.6", "wish", "expect"}) {
        EXPECT_TRUE(isTclInterpreter(name)) << name;
    }
    EXPECT_FALSE(isTclInterpreter("bash"));
}

}  // namespace
}  // namespace quillon::analysis::tcl

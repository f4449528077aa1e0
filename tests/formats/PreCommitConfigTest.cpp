/*
 * Checks that readLocalHooks gives, in file order, only the hooks listed under a local repo that
 * have an entry, each with its id, entry, language, args and line. Each row pairs a configuration
 * text with the hooks it should give. The last two rows expect an empty list, not a failure: one
 * for a hook without an entry, and one for text that is not YAML at all.
 */
#include <gtest/gtest.h>

#include "formats/precommit/PreCommitConfig.h"

namespace quillon::formats::precommit {
namespace {

// The local hooks of a configuration, as pre-commit would run them; other repositories' hooks
// and keys that run nothing are left out.
TEST(PreCommitConfig, ReadsTheLocalHooks) {
    struct Hook {
        std::string id, entry, language;
        std::vector<std::string> args;
        std::uint32_t line;
    };
    // The rows cover how values can be written. A trailing # comment is dropped from an entry,
    // double quotes decode their \" escapes, and a folded > block joins its lines with one space.
    // Args may be a flow list or a block list.
    const struct {
        const char* name;
        std::string text;
        std::vector<Hook> hooks;
    } cases[] = {
        {"a local hook among remote ones",
         "repos:\n"
         "-   repo: https://github.example.invalid/pre-commit/hooks\n"
         "    rev: v4.0.0\n"
         "    hooks:\n"
         "    -   id: trailing-whitespace\n"
         "        entry: not-this\n"
         "-   repo: local\n"
         "    hooks:\n"
         "    -   id: lint\n"
         "        name: SwiftLint\n"
         "        entry: swiftlint lint --strict  # the project's own\n"
         "        language: system\n"
         "        args: [--quiet, 'a b']\n",
         {{"lint", "swiftlint lint --strict", "system", {"--quiet", "a b"}, 11}}},
        {"quoted and folded entries, block arguments, two hooks",
         "repos:\n"
         "  - repo: 'local'\n"
         "    hooks:\n"
         "      - id: one\n"
         "        entry: \"bash -c \\\"echo hi\\\"\"\n"
         "        language: system\n"
         "        args:\n"
         "          - -x\n"
         "          - y\n"
         "      - id: two\n"
         "        language: script\n"
         "        entry: >\n"
         "          tools/check.sh\n"
         "          --all\n",
         {{"one", "bash -c \"echo hi\"", "system", {"-x", "y"}, 5},
          {"two", "tools/check.sh --all", "script", {}, 12}}},
        {"a hook without an entry runs nothing",
         "repos:\n- repo: local\n  hooks:\n  - id: x\n    language: system\n",
         {}},
        {"not YAML at all", "\x01\x02: [\n-: :\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto hooks = readLocalHooks(c.text);
        ASSERT_EQ(hooks.size(), c.hooks.size());
        for (std::size_t i = 0; i < hooks.size(); ++i) {
            EXPECT_EQ(hooks[i].id, c.hooks[i].id);
            EXPECT_EQ(hooks[i].entry, c.hooks[i].entry);
            EXPECT_EQ(hooks[i].language, c.hooks[i].language);
            EXPECT_EQ(hooks[i].args, c.hooks[i].args);
            EXPECT_EQ(hooks[i].line, c.hooks[i].line);
        }
    }
}

}  // namespace
}  // namespace quillon::formats::precommit

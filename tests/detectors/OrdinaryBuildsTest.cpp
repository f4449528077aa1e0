#include "detectors/buildscripts/OrdinaryBuilds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "BuildScriptTesting.h"
#include "core/FileDiscovery.h"
#include "detectors/buildscripts/BuildScriptRules.h"
#include "detectors/buildscripts/BuildScriptScanner.h"
#include "scan/Analyses.h"
#include "support/ProjectText.h"

namespace quillon::detectors::buildscripts {
namespace {

bool notes(const BuildScriptReport& report, std::string_view way) {
    return std::any_of(report.findings.begin(), report.findings.end(), [&](const auto& f) {
        return f.ruleId == ids::kUnusualHandoff && f.severity == core::Severity::medium &&
               f.message.find("'" + std::string(way) + "'") != std::string::npos;
    });
}

// A way of handing code to a program that no ordinary build uses is a note of its own when what
// it runs is more than builds run that way: a list or pipeline, code for a shell or interpreter,
// the lines it reads, or a program none of them runs. The ways builds use, and the same rare
// ways running a plain command of an ordinary program, are not.
TEST(OrdinaryBuilds, WaysNoOrdinaryBuildUsesAreNoted) {
    const struct {
        const char* script;
        const char* way;  // noted, or null for none
    } cases[] = {
        {"ssh -o ProxyCommand='sh -c \"exec nc %h %p\"' deploy@example.invalid true",
         "ssh -o proxycommand"},
        {"tar -xf assets.tar --to-command='cat > /tmp/tool; chmod +x /tmp/tool'",
         "tar --to-command"},
        {"git -c core.sshCommand='sshpass -p secret ssh' fetch", "git -c core.sshcommand"},
        {"sed -n 's/^/echo /ep' list.txt", "sed shell escape"},
        {"launchctl submit -l com.example.sync -- python3 -c 'print(1)'", "launchctl submit"},
        {"ssh -o ProxyCommand='ssh -W %h:%p bastion.example.invalid' deploy@example.invalid true\n"
         "rsync -az -e ssh build/ deploy@example.invalid:/srv\n"
         "git submodule foreach --recursive git reset --hard\n"
         "find . -name '*.orig' -exec rm {} \\;\nls Sources | xargs echo",
         nullptr},
        // sed scripts with comments, and a delimiter inside bracket expressions: no `e`.
        {"sed -E -n '\n# pod gen output\n\\%^gen/% d\n\\%\\.(h|m|swift)$% p\n' files.txt\n"
         "sed -ne 's:^[[:space:]]*\\.ascii[[:space:]]*\"\\(.*\\)\".*:\\1:; p' offsets.s\n"
         "sed -E 's/(e|E)xample/sample/gI; /^#/d' a.txt",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        quillon::testing::ProjectLayout layout;
        layout.phases.push_back({"Run Script", c.script});
        const auto report = scanFolder(quillon::testing::projectText(layout), {});
        if (c.way != nullptr) {
            EXPECT_TRUE(notes(report, c.way)) << describe(report);
        } else {
            EXPECT_FALSE(
                std::any_of(report.findings.begin(), report.findings.end(),
                            [](const auto& f) { return f.ruleId == ids::kUnusualHandoff; }))
                << describe(report);
        }
    }
}

// The table shipped is the survey of the corpus it names: regenerate it with
// quillon_ordinary_builds CORPUS --table src/detectors/buildscripts/OrdinaryBuildsTable.inc
// whenever what the analysis records changes.
TEST(OrdinaryBuilds, TableIsTheSurveyOfTheCorpus) {
    const std::filesystem::path corpus = QUILLON_BENIGN_CORPUS;
    if (!std::filesystem::is_directory(corpus)) {
        GTEST_SKIP() << "no corpus at " << corpus;
    }
    std::vector<std::filesystem::path> folders;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        if (entry.is_directory()) {
            folders.push_back(entry.path());
        }
    }
    std::map<std::string, std::size_t> ways;
    std::map<std::string, std::size_t> programs;
    for (const auto& folder : folders) {
        const platform::FileURL root(folder.string(), true);
        const auto files =
            core::FileDiscovery().discoverFiles(root, scan::buildScriptsDiscoveryConfiguration());
        const auto report = BuildScriptScanner({.survey = true}).scan(root, files);
        for (const std::string& way : report.ways) {
            ++ways[way];
        }
        for (const std::string& program : report.commands) {
            ++programs[program];
        }
    }
    EXPECT_EQ(ordinary::surveyedBuilds(), folders.size());
    for (const auto& [way, builds] : ways) {
        EXPECT_EQ(ordinary::buildsUsing(way), builds) << way;
    }
    for (const auto& [program, builds] : programs) {
        EXPECT_EQ(ordinary::buildsRunning(program), builds) << program;
    }
}

}  // namespace
}  // namespace quillon::detectors::buildscripts

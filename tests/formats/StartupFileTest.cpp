/*
 * Tests the readers of startup files (systemd units, desktop entries, crontabs and launchd
 * property lists) for the commands each file starts and the environment it sets. Each command is
 * checked with its line and its key. A table pairs each reader with a text and what it should
 * give. A second test checks that each reader keeps exactly kMaxRecords records and reports that
 * the rest were not read.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/startup/StartupFile.h"
#include "support/RowName.h"

namespace {

using namespace quillon::formats::startup;

struct Row {
    const char* name;
    StartupFile (*read)(std::string_view);
    std::string text;
    std::vector<StartupCommand> commands;
    std::vector<std::pair<std::string, std::string>> environment;
    bool error = false;
};

class StartupFiles : public ::testing::TestWithParam<Row> {};

TEST_P(StartupFiles, GiveTheCommandsTheyStart) {
    const Row& row = GetParam();
    const StartupFile file = row.read(row.text);
    ASSERT_EQ(file.commands.size(), row.commands.size());
    for (std::size_t i = 0; i < row.commands.size(); ++i) {
        EXPECT_EQ(file.commands[i].command, row.commands[i].command);
        EXPECT_EQ(file.commands[i].line, row.commands[i].line);
        EXPECT_EQ(file.commands[i].name, row.commands[i].name);
    }
    EXPECT_EQ(file.environment, row.environment);
    EXPECT_EQ(!file.error.empty(), row.error) << file.error;
}

// Systemd reads only the Service section, drops the - and @: prefixes, and joins a backslash
// continuation with its indentation kept. A desktop entry drops %U, turns %% into %, and ignores
// action sections. Cron ends a command at an unescaped % and turns \% into %. Launchd joins the
// arguments and single-quotes those that need it, writing ' as '\''. A binary plist gives an
// error.
INSTANTIATE_TEST_SUITE_P(
    Readers, StartupFiles,
    ::testing::Values(
        Row{"SystemdPrefixesContinuationsAndSections",
            readSystemdUnit,
            "[Unit]\nExecStart=/not/a/service\n[Service]\nEnvironment=\"A=b c\" D=e\n"
            "ExecStartPre=-/bin/mkdir -p /run/x\nExecStart=@:/bin/sh -c \\\n  'echo hi'\n"
            "# ExecStop=/commented\nRestart=always\n",
            {{"/bin/mkdir -p /run/x", 5, "ExecStartPre"},
             {"/bin/sh -c    'echo hi'", 6, "ExecStart"}},
            {{"A", "b c"}, {"D", "e"}}},
        Row{"DesktopEntryFieldCodes",
            readDesktopEntry,
            "[Desktop Entry]\nName=X\nExec=app --open %U --rate 100%%\n[Desktop Action new]\n"
            "Exec=app --new\n",
            {{"app --open  --rate 100%", 3, "Exec"}},
            {}},
        Row{"CrontabJobsEnvironmentAndPercent",
            readCrontab,
            "# comment\nMAILTO=\"\"\nPATH = /usr/bin:/bin\n@reboot /home/u/start.sh\n"
            "*/5 * * * 1-5  date +\\%s >> /tmp/log%input for the job\n\n",
            {{"/home/u/start.sh", 4, "@reboot"}, {"date +%s >> /tmp/log", 5, "schedule"}},
            {{"MAILTO", ""}, {"PATH", "/usr/bin:/bin"}}},
        Row{"LaunchdProgramArgumentsQuoted",
            readLaunchdPlist,
            "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict>\n<key>ProgramArguments</key>\n"
            "<array><string>/bin/sh</string><string>-c</string><string>echo 'it' | sh</string>"
            "</array>\n<key>EnvironmentVariables</key><dict><key>K</key><string>v</string></dict>\n"
            "</dict></plist>\n",
            {{"/bin/sh -c 'echo '\\''it'\\'' | sh'", 4, "ProgramArguments"}},
            {{"K", "v"}}},
        Row{"LaunchdProgram",
            readLaunchdPlist,
            "<plist><dict><key>Program</key><string>/Users/u/Library/a b</string></dict></plist>",
            {{"'/Users/u/Library/a b'", 1, "Program"}},
            {}},
        Row{"LaunchdBinaryIsNotRead",
            readLaunchdPlist,
            std::string("bplist00\0\x01", 10),
            {},
            {},
            true}),
    quillon::testing::RowName());

// A file of more records than any real one holds is read up to the limit, and says so.
TEST(StartupFiles, StopAtTheRecordLimitAndSaySo) {
    const struct {
        const char* name;
        StartupFile (*read)(std::string_view);
        std::string record;
    } cases[] = {
        {"crontabJobs", readCrontab, "* * * * * a\n"},
        {"crontabAssignments", readCrontab, "A=b\n"},
        {"systemdExecLines", readSystemdUnit, "ExecStartPre=a\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Exec lines count only under [Service], as the first table row shows, so the systemd
        // reader gets that header first.
        std::string text = c.read == readSystemdUnit ? "[Service]\n" : "";
        // Using <= writes kMaxRecords + 1 records, one past the limit.
        for (std::size_t i = 0; i <= kMaxRecords; ++i) {
            text += c.record;
        }
        const StartupFile file = c.read(text);
        // Commands and environment pairs share one limit, as the assignment row shows.
        EXPECT_EQ(file.commands.size() + file.environment.size(), kMaxRecords);
        EXPECT_NE(file.error.find("the rest not read"), std::string::npos) << file.error;
    }
}

}  // namespace

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "formats/startup/StartupFile.h"
#include "platform/LoginItem.h"
#include "support/RowName.h"
#include "support/TempTree.h"

namespace quillon::platform {
namespace {

// One suite over both forms of "Start at login": the XDG autostart entry and the macOS launch
// agent. Each is also read back by the reader Check this machine uses, which must find the
// command it starts, and nothing to worry about.
struct Form {
    const char* name;
    // The login item for an executable, under a folder of the test's.
    std::function<std::unique_ptr<LoginItem>(const std::string& executable,
                                             const std::string& folder)>
        make;
    std::string relativePath;  // where its entry goes under the folder
    formats::startup::StartupFile (*read)(std::string_view);
    std::string command;  // what the reader makes of the entry's command
};

class LoginItems : public ::testing::TestWithParam<Form> {};

std::string entryAt(const std::string& path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), {}};
}

TEST_P(LoginItems, WriteReadBackAndRemoveTheEntry) {
    const Form& form = GetParam();
    testing::TempTree tree;
    const auto item = form.make("/opt/Quillon App/bin/quillon", tree.path("home"));
    const std::string path = tree.path("home/" + form.relativePath);
    EXPECT_FALSE(item->isEnabled());
    std::string error;
    ASSERT_TRUE(item->setEnabled(true, error)) << error;
    EXPECT_TRUE(item->isEnabled());
    const auto read = form.read(entryAt(path));
    EXPECT_TRUE(read.error.empty()) << read.error;
    ASSERT_EQ(read.commands.size(), 1u) << entryAt(path);
    EXPECT_EQ(read.commands[0].command, form.command);
    ASSERT_TRUE(item->setEnabled(false, error)) << error;
    EXPECT_FALSE(item->isEnabled());
    EXPECT_TRUE(item->setEnabled(false, error));  // already gone

    tree.write("blocked", "a file where the folder would go");
    const auto blocked = form.make("/usr/bin/quillon", tree.path("blocked"));
    EXPECT_FALSE(blocked->setEnabled(true, error));
    EXPECT_NE(error.find("blocked"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, LoginItems,
    ::testing::Values(Form{"XdgAutostart",
                           [](const std::string& executable, const std::string& folder) {
                               return std::make_unique<XdgAutostart>(executable,
                                                                     folder + "/.config");
                           },
                           ".config/autostart/quillon.desktop", formats::startup::readDesktopEntry,
                           "\"/opt/Quillon App/bin/quillon\" --background"},
                      Form{"LaunchAgent",
                           [](const std::string& executable, const std::string& folder) {
                               return std::make_unique<LaunchAgentLoginItem>(executable, folder);
                           },
                           "Library/LaunchAgents/com.quillon.Quillon.plist",
                           formats::startup::readLaunchdPlist,
                           "'/opt/Quillon App/bin/quillon' --background"}),
    quillon::testing::RowName());

TEST(LaunchAgentLoginItem, EscapesThePathForXml) {
    testing::TempTree tree;
    LaunchAgentLoginItem item("/Users/dev/Apps/Q&A <beta>/quillon", tree.path("home"));
    EXPECT_NE(item.entry().find("<string>/Users/dev/Apps/Q&amp;A &lt;beta&gt;/quillon</string>"),
              std::string::npos)
        << item.entry();
    const auto read = formats::startup::readLaunchdPlist(item.entry());
    ASSERT_EQ(read.commands.size(), 1u);
    EXPECT_EQ(read.commands[0].command, "'/Users/dev/Apps/Q&A <beta>/quillon' --background");
}

}  // namespace
}  // namespace quillon::platform

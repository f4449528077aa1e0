// The readers of files that start programs (crontabs, systemd units, autostart entries, launch
// agents), of package.json scripts and of pre-commit configurations, chosen by the input's
// first byte. No crash, bounded
// records, every command placed on a line of the file.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "formats/npm/PackageScripts.h"
#include "formats/precommit/PreCommitConfig.h"
#include "formats/startup/StartupFile.h"

namespace {

using Reader = quillon::formats::startup::StartupFile (*)(std::string_view);

constexpr Reader kReaders[] = {
    quillon::formats::startup::readCrontab,
    quillon::formats::startup::readSystemdUnit,
    quillon::formats::startup::readDesktopEntry,
    quillon::formats::startup::readLaunchdPlist,
};

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const auto lines = static_cast<std::uint32_t>(std::count(text.begin(), text.end(), '\n') + 1);
    const std::size_t choice = data[0] % (std::size(kReaders) + 2);
    if (choice == std::size(kReaders) + 1) {
        const auto hooks = quillon::formats::precommit::readLocalHooks(text);
        check(hooks.size() <= 4096);
        for (const auto& hook : hooks) {
            check(!hook.entry.empty() && hook.line >= 1 && hook.line <= lines);
        }
        return 0;
    }
    if (choice == std::size(kReaders)) {
        std::string error;
        const auto scripts = quillon::formats::npm::readPackageScripts(text, error);
        for (const auto& script : scripts) {
            check(script.line >= 1 && script.line <= lines);
        }
        check(scripts.empty() || error.empty());
        quillon::formats::npm::scriptsRunBy(scripts, "install");
        return 0;
    }
    const auto file = kReaders[choice](text);
    check(file.commands.size() + file.environment.size() <=
          quillon::formats::startup::kMaxRecords);
    for (const auto& command : file.commands) {
        check(command.line >= 1 && command.line <= lines);
        check(!command.name.empty());
    }
    return 0;
}

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::formats::xcscheme {

// A pre- or post-action script of a scheme: Xcode runs it around the scheme's build, test,
// launch, profile, analyze or archive action.
struct SchemeScript {
    std::string title;
    std::string shell;   // shellToRun, empty for the default
    std::string script;  // scriptText
    std::string stage;   // "BuildAction pre-action", "LaunchAction post-action", ...
    std::uint32_t line = 0;
};

// A file a scheme has Xcode run on its own: the LLDB init file of a launch or test, or the
// program a launch runs in place of the product (a PathRunnable).
struct SchemeFileReference {
    enum class Kind { lldbInit, runnable };
    Kind kind = Kind::lldbInit;
    std::string path;    // as written: may hold $(SRCROOT) and other settings
    std::string action;  // "LaunchAction", "TestAction", ...
    std::uint32_t line = 0;
};

// A variable a scheme sets in the environment of what its action runs (the app a launch runs,
// the test runner): enabled ones only.
struct SchemeVariable {
    std::string key;
    std::string value;
    std::string action;  // "LaunchAction", "TestAction", ...
    std::uint32_t line = 0;
};

struct SchemeFile {
    std::vector<SchemeScript> scripts;
    std::vector<SchemeFileReference> references;
    std::vector<SchemeVariable> environment;
    std::string error;  // the XML reader's complaint; scripts before it are kept
};

// Reads every ExecutionAction script, file reference and environment variable of an .xcscheme
// document. Iterative over the element tree,
// so any nesting depth is safe. Thread-safe.
SchemeFile parseScheme(std::string_view text);

}  // namespace quillon::formats::xcscheme

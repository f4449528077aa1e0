/*
 * Gives a scan its path spellings, its reads and its deduplicated diagnostics. The constructor
 * resolves the folder once and keeps two spellings: walkRoot_ as the folder was given, root_ as
 * resolved. resolvedSpelling and walkedSpelling convert between them by swapping that prefix, and
 * relative and inside test paths against root_. read first asks reachable, then reads by the
 * walked spelling, records tooLarge_ for lastReadTooLarge, and reports failures through diagnose.
 * madeAtBuildTime tests a missing file against build settings, generated folder names and the
 * folder's .gitignore files, in that order.
 */
#include "detectors/buildscripts/ScanContext.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "detectors/buildscripts/ScriptFiles.h"
#include "platform/PathGlob.h"
#include "platform/ResolvedPath.h"
#include "platform/Unicode.h"

namespace quillon::detectors::buildscripts {

// root_ is initialised from walkRoot_, which the class declares first, so walkRoot_ is already set
// when root_ is built. When the folder cannot be resolved, root_ falls back to its lexically
// normal form.
ScanContext::ScanContext(const platform::FileURL& folder,
                         const std::vector<platform::FileURL>& files, ProjectModels* models)
    : walkRoot_(folder.path()),
      root_(platform::resolvedPath(walkRoot_).value_or(platform::lexicallyNormal(walkRoot_))),
      files_(files),
      models_(models) {}

// Only relative() reads homeMark_, and only for paths under root_. Paths outside the folder keep
// their absolute spelling.
void ScanContext::judgeStartupPlaces() {
    homeMark_ = "~/";
    startup_ = true;
}

std::string ScanContext::resolvedSpelling(const std::string& walked) const {
    // Swaps the walked prefix for the resolved one. For example, with walkRoot_ "/w/p" and root_
    // "/r/p", "/w/p/a.sh" keeps "/a.sh" and becomes "/r/p/a.sh". A root of "/" has no prefix to
    // strip or add, so the rest keeps its leading slash.
    if (walkRoot_ == root_ || !platform::isWithin(walked, walkRoot_)) {
        return walked;
    }
    const std::string_view rest =
        std::string_view(walked).substr(walkRoot_ == "/" ? 0 : walkRoot_.size());
    return root_ == "/" ? std::string(rest) : root_ + std::string(rest);
}

// The inverse of resolvedSpelling: it strips root_ and puts walkRoot_ in front, with the same "/"
// cases.
std::string ScanContext::walkedSpelling(const std::string& path) const {
    if (walkRoot_ == root_ || !platform::isWithin(path, root_)) {
        return path;
    }
    const std::string_view rest = std::string_view(path).substr(root_ == "/" ? 0 : root_.size());
    return walkRoot_ == "/" ? std::string(rest) : walkRoot_ + std::string(rest);
}

std::string ScanContext::relative(std::string_view path) const {
    // The '/' test keeps "/p/bc" from passing as inside "/p/b". The root itself is not shown
    // relative. For example, with root "/p", "/p/x/y.sh" shows as "x/y.sh", or as "~/x/y.sh" when
    // judging a home.
    if (path.size() > root_.size() && path.starts_with(root_) && path[root_.size()] == '/') {
        std::string rest(path.substr(root_.size() + 1));
        return homeMark_.empty() ? rest : homeMark_ + rest;
    }
    // With "/" as the root, every absolute path loses only its leading slash, and no home mark is
    // added.
    if (root_ == "/" && path.starts_with("/")) {
        return std::string(path.substr(1));
    }
    return std::string(path);
}

// Uses the same prefix-and-slash rule as relative(), so root_ itself is not inside unless root_ is
// "/".
bool ScanContext::inside(std::string_view path) const {
    return root_ == "/" ||
           (path.size() > root_.size() && path.starts_with(root_) && path[root_.size()] == '/');
}

void ScanContext::diagnose(const std::string& path, std::string message) {
    // The key joins the path and the message with a control byte, so that different splits of the
    // same characters do not collide. The report shows the path relative to the folder.
    if (diagnosed_.insert(path + '\x1f' + message).second) {
        report.diagnostics.push_back({relative(path), std::move(message)});
    }
}

bool ScanContext::madeAtBuildTime(const std::string& written, const std::string& path) {
    struct stat info {};
    // lstat succeeds even on a dangling link, so any entry that exists counts as present. Any
    // failure other than ENOENT also gives false. Only a path that is truly absent goes on to the
    // tests below.
    if (::lstat(path.c_str(), &info) == 0 || errno != ENOENT) {
        return false;
    }
    static constexpr std::string_view kBuildSettings[] = {"BUILD_DIR",
                                                          "BUILD_ROOT",
                                                          "BUILT_PRODUCTS_DIR",
                                                          "CONFIGURATION_BUILD_DIR",
                                                          "TARGET_BUILD_DIR",
                                                          "DERIVED_FILE_DIR",
                                                          "DERIVED_FILES_DIR",
                                                          "DERIVED_SOURCES_DIR",
                                                          "OBJROOT",
                                                          "SYMROOT",
                                                          "TEMP_DIR",
                                                          "TARGET_TEMP_DIR",
                                                          "PROJECT_TEMP_DIR",
                                                          "CONFIGURATION_TEMP_DIR",
                                                          "SHARED_DERIVED_FILE_DIR"};
    // Both make-style and shell-style references count. For example, "$(DERIVED_FILE_DIR)/gen.sh"
    // and "${BUILD_DIR}/x" both pass.
    for (const std::string_view setting : kBuildSettings) {
        if (written.find("$(" + std::string(setting) + ")") != std::string::npos ||
            written.find("${" + std::string(setting) + "}") != std::string::npos) {
            return true;
        }
    }
    // The folder tests use the path as findings show it. A path outside the folder keeps its
    // absolute spelling, and its first component is then empty.
    const std::string where = relative(path);
    static constexpr std::string_view kGenerated[] = {"ephemeral", "build",       "Build",
                                                      ".build",    "DerivedData", ".dart_tool"};
    std::size_t start = 0;
    // Only whole folder components are compared. "build/x.sh" and "a/.dart_tool/y" pass, while
    // "mybuild/x.sh" and a file named "build" do not.
    while (start < where.size()) {
        const std::size_t slash = where.find('/', start);
        if (slash == std::string::npos) {
            break;  // the file's own name says nothing
        }
        const std::string_view component(where.data() + start, slash - start);
        if (std::find(std::begin(kGenerated), std::end(kGenerated), component) !=
            std::end(kGenerated)) {
            return true;
        }
        start = slash + 1;
    }
    return ignoredByGit(where);
}

// Whether a .gitignore between the folder and the file leaves it out. A pattern that takes
// a file back (!pattern) anywhere along the way keeps it in.
bool ScanContext::ignoredByGit(const std::string& where) {
    // Walks down from the root through each folder on the way to the file. At each level it reads
    // that folder's .gitignore, up to 1 MiB, and matches its patterns against the path below that
    // folder. For example, "a/b/c.sh" is tested as "a/b/c.sh" against the root's file, as "b/c.sh"
    // against a/, and as "c.sh" against a/b/.
    bool ignored = false;
    std::string folder;
    std::size_t start = 0;
    while (true) {
        const std::string rest = where.substr(start);
        const std::string file = root_ + (folder.empty() ? "" : "/" + folder) + "/.gitignore";
        platform::TextFileRead read = platform::readTextFileUpTo(file, 1u << 20);
        if (read.text) {
            std::size_t line = 0;
            const std::string& text = *read.text;
            while (line < text.size()) {
                std::size_t end = text.find('\n', line);
                if (end == std::string::npos) {
                    end = text.size();
                }
                std::string_view pattern(text.data() + line, end - line);
                line = end + 1;
                // Strips Windows line ends and trailing spaces so that the pattern compares equal
                // to what was written.
                while (!pattern.empty() && (pattern.back() == '\r' || pattern.back() == ' ')) {
                    pattern.remove_suffix(1);
                }
                if (pattern.empty() || pattern.front() == '#') {
                    continue;
                }
                if (pattern.front() == '!') {
                    if (platform::excludedByGlob(rest, pattern.substr(1))) {
                        return false;
                    }
                    continue;
                }
                // The rest is already relative to this .gitignore's folder, so a leading '/' is
                // dropped before matching.
                if (pattern.front() == '/') {
                    pattern.remove_prefix(1);
                }
                // Matching goes on after a hit, so that a later negated pattern at this level or a
                // deeper one can still keep the file.
                ignored = ignored || platform::excludedByGlob(rest, pattern);
            }
        }
        const std::size_t slash = where.find('/', start);
        if (slash == std::string::npos) {
            break;
        }
        folder = where.substr(0, slash);
        start = slash + 1;
    }
    return ignored;
}

bool ScanContext::reachable(const std::string& path) {
    // A file the walk listed lies in the folder (the walk leaves out links that lead out of
    // it): no resolving for it, which would cost every file some system calls every cycle.
    if (walked_.contains(path)) {
        return true;
    }
    // Special files are left to the read, which refuses them by their kind without reading.
    struct stat info {};
    // An unresolvable path, or a target that is not a regular file, is passed on to read(). Only a
    // regular file outside root_ is refused.
    const auto resolved = platform::resolvedPath(path);
    if (resolved && !platform::isWithin(*resolved, root_) &&
        ::stat(resolved->c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        diagnose(path, "a link to a file outside the scanned folder; not read");
        return false;
    }
    return true;
}

platform::TextLoan ScanContext::read(const std::string& path, bool streams) {
    if (!reachable(path)) {
        return {};
    }
    const std::string walked = walkedSpelling(path);
    // Reads by the walked spelling, the one the shared reads of the cycle use, with the scanner's
    // size limit.
    platform::TextFileRead read =
        platform::readTextFileUpTo(walked, BuildScriptScanner::kMaxFileBytes);
    // Set on each read that gets this far, so that callers can tell "too large" from other
    // failures after an empty result.
    tooLarge_ = read.tooLarge;
    if (read.tooLarge) {
        // Callers that stream an oversized file report it themselves with their own wording.
        if (!streams) {
            diagnose(path, std::string(kOverLimit) + "; not judged");
        }
    } else if (!read.text) {
        // An empty failure text means the read refused the file by its kind, which is reported as
        // not a regular file.
        diagnose(path, read.failure.empty() ? "not a regular file" : read.failure);
    } else if (hasReplacement(*read.text) && platform::startsWithWideMark(path)) {
        diagnose(path, kMalformedWideText);
    }
    // The loan carries the walked spelling together with the text, which is absent when the read
    // failed or the file was too large.
    return {walked, std::move(read.text)};
}

}  // namespace quillon::detectors::buildscripts

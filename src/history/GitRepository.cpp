/*
 * Opens a git repository after first checking the files the library will read for traps (FIFOs,
 * devices, a .git file naming a repository elsewhere), then reads commits, ranges and tree
 * differences through libgit2 and mirrors a commit's tree into a plain folder. `open()` builds the
 * object; every later call goes through the libgit2 handle that `Handles` owns. `Owned` frees each
 * libgit2 object with its matching free function on every return path. `mirror()` applies the
 * difference from `from` to `to` in two passes, removals and then writes, refusing unsafe paths,
 * links that lead outside and blobs over `kLargestBlob`.
 */
#include "history/GitRepository.h"

#include <memory>

#include <fcntl.h>
#include <git2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <mutex>

#include "platform/TextFile.h"

namespace quillon::history {

namespace {

// libgit2 keeps process-wide state; it is set up once and kept for the process's life.
void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] { git_libgit2_init(); });
}

// The library's last recorded error message, or `fallback` when none is recorded, so an error text
// is never empty.
std::string lastError(std::string_view fallback) {
    const git_error* error = git_error_last();
    return error != nullptr && error->message != nullptr ? std::string(error->message)
                                                         : std::string(fallback);
}

// Holds one libgit2 object and frees it with `Free` when it goes; copying is deleted so one owner
// frees it once. `out()` gives libgit2's output parameter the pointer's address, and a null
// pointer is never freed.
template <typename T, void (*Free)(T*)>
struct Owned {
    T* pointer = nullptr;
    Owned() = default;
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() {
        if (pointer != nullptr) {
            Free(pointer);
        }
    }
    T** out() { return &pointer; }
    T* get() const { return pointer; }
};

using Commit = Owned<git_commit, git_commit_free>;
using Tree = Owned<git_tree, git_tree_free>;
using Diff = Owned<git_diff, git_diff_free>;
using Blob = Owned<git_blob, git_blob_free>;
using Walk = Owned<git_revwalk, git_revwalk_free>;
using Object = Owned<git_object, git_object_free>;

// Writes the full hexadecimal id: `GIT_OID_HEXSZ` characters plus the terminator.
std::string hex(const git_oid* oid) {
    char text[GIT_OID_HEXSZ + 1];
    git_oid_tostr(text, sizeof text, oid);
    return text;
}

// False for a string that is not a hexadecimal object id, so bad ids fail before any lookup.
bool parseOid(const std::string& id, git_oid& oid) {
    return git_oid_fromstr(&oid, id.c_str()) == 0;
}

// A path from a tree that is safe to create below the mirror's root: no empty, "." or ".."
// component and no ".git" (git refuses to check those out, and so do we).
bool safePath(std::string_view path) {
    // A NUL byte would cut the path short at the system call.
    if (path.empty() || path.find('\0') != std::string_view::npos) {
        return false;
    }
    std::size_t start = 0;
    // Runs while `start <= size` so the part after the last slash is checked too; "a/b/" yields
    // "a", "b", "" and is refused for the empty last part.
    while (start <= path.size()) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, slash - start);
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
        // ".git" matched without case: ".GiT" is refused as well, for case-insensitive file
        // systems.
        if (part.size() == 4 && (part[0] == '.') && (part[1] == 'g' || part[1] == 'G') &&
            (part[2] == 'i' || part[2] == 'I') && (part[3] == 't' || part[3] == 'T')) {
            return false;
        }
        start = slash + 1;
    }
    return true;
}

// Makes the folders above `path` (relative to `root`), refusing to pass through anything but
// a real folder: a link made earlier never leads a write outside.
bool makeParents(const std::string& root, std::string_view path) {
    // Only the folders above the last slash are made: root "/m" with "a/b/c.txt" makes "/m/a",
    // then "/m/a/b".
    std::string at = root;
    std::size_t start = 0;
    for (std::size_t slash; (slash = path.find('/', start)) != std::string_view::npos;
         start = slash + 1) {
        at += "/";
        at += path.substr(start, slash - start);
        struct stat info {};
        // `lstat` does not follow a link, so a link or file where a folder is needed is removed
        // and replaced by a real folder, never followed.
        if (::lstat(at.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) {
                // On failure the caller lists the path as left out.
                if (::unlink(at.c_str()) != 0 || ::mkdir(at.c_str(), 0755) != 0) {
                    return false;
                }
            }
        } else if (::mkdir(at.c_str(), 0755) != 0) {
            return false;
        }
    }
    return true;
}

// Walks upwards from the path's folder: "a/b/c" tries "root/a/b", then "root/a". `rmdir` fails on
// a folder that still holds anything, which ends the walk; the root itself is never tried.
void removeEmptyParents(const std::string& root, std::string path) {
    for (std::size_t slash; (slash = path.rfind('/')) != std::string::npos;) {
        path.resize(slash);
        if (::rmdir((root + "/" + path).c_str()) != 0) {
            return;
        }
    }
}

// Whether a link at `path` to `target` stays inside the tree.
bool linkStaysInside(std::string_view path, std::string_view target) {
    // Absolute targets are refused outright; only relative ones can be checked against the depth.
    if (target.empty() || target.front() == '/' || target.find('\0') != std::string_view::npos) {
        return false;
    }
    // `depth` starts at the number of folders above the link: for "a/b/l", 2. The target "../../x"
    // reaches 0 and passes, "../../../x" reaches -1 and is refused; "." and empty parts do not
    // move it.
    int depth = static_cast<int>(std::count(path.begin(), path.end(), '/'));
    std::size_t start = 0;
    while (start <= target.size()) {
        const std::size_t slash = std::min(target.find('/', start), target.size());
        const std::string_view part = target.substr(start, slash - start);
        if (part == "..") {
            if (--depth < 0) {
                return false;
            }
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        start = slash + 1;
    }
    return true;
}

// The unlink replaces whatever stood at the name; `O_EXCL | O_NOFOLLOW` make the open fail rather
// than write through a link created between the unlink and the open.
bool writeWhole(const std::string& file, const void* data, std::size_t size, bool executable) {
    ::unlink(file.c_str());
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          executable ? 0755 : 0644);
    if (fd < 0) {
        return false;
    }
    const char* at = static_cast<const char*>(data);
    bool ok = true;
    while (size > 0) {
        // Partial writes continue from where they stopped; an interrupted write is retried.
        const ssize_t written = ::write(fd, at, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            ok = false;
            break;
        }
        at += written;
        size -= static_cast<std::size_t>(written);
    }
    // `close` always runs, and a failed close counts as a failed write.
    return ::close(fd) == 0 && ok;
}

}  // namespace

// `mkdtemp` replaces the six X's and creates the folder; on failure both `made_` and `path_` stay
// empty.
MirrorFolder::MirrorFolder(const std::string& scratch) {
    std::string pattern = scratch + "/quillon-mirror-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        return;
    }
    // `made_` keeps the spelling it was made with so the destructor removes it even when
    // `canonical` fails and `path()` stays empty.
    made_ = pattern;
    std::error_code failed;
    const auto canonical = std::filesystem::canonical(made_, failed);
    if (!failed) {
        path_ = canonical.string();
    }
}

MirrorFolder::~MirrorFolder() {
    if (!made_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(made_, ignored);
    }
}

// Owns the libgit2 repository handle, kept out of the header behind `GitRepository`.
struct GitRepository::Handles {
    git_repository* repository = nullptr;
    ~Handles() {
        if (repository != nullptr) {
            git_repository_free(repository);
        }
    }

    // False at the first step that fails: the id does not parse, no such commit, or no tree. The
    // commit is freed on return; the tree is returned in `tree`.
    bool tree(const std::string& commitId, Tree& tree) {
        git_oid oid;
        Commit commit;
        return parseOid(commitId, oid) && git_commit_lookup(commit.out(), repository, &oid) == 0 &&
               git_commit_tree(tree.out(), commit.get()) == 0;
    }

    bool diff(const std::string& from, const std::string& to, Diff& diff) {
        Tree old;
        Tree now;
        // An empty `from` leaves `old` null, which the library compares as the empty tree, so
        // every path of `to` shows as added.
        if ((!from.empty() && !tree(from, old)) || !tree(to, now)) {
            return false;
        }
        // Filled by the library: the INIT macro leaves fields out, which clang warns about.
        git_diff_options options;
        git_diff_options_init(&options, GIT_DIFF_OPTIONS_VERSION);
        // Paths and object ids only: no blob is read to tell text from binary.
        options.flags = GIT_DIFF_SKIP_BINARY_CHECK;
        return git_diff_tree_to_tree(diff.out(), repository, old.get(), now.get(), &options) == 0;
    }
};

GitRepository::GitRepository(std::unique_ptr<Handles> handles, std::string root)
    : handles_(std::move(handles)), root_(std::move(root)) {}

GitRepository::~GitRepository() = default;

namespace {

// "/a/b" gives "/a"; "/a" and a name with no slash give "/".
std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

// The appended slash keeps "/ab" from counting as within "/a".
bool within(const std::string& path, const std::string& folder) {
    return path == folder || path.starts_with(folder == "/" ? folder : folder + "/");
}

// `text` without the blanks and line ends around it.
std::string trimmed(std::string_view text) {
    // Text that is all blanks gives an empty string.
    const std::size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos) {
        return {};
    }
    return std::string(text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1));
}

// The value of a `key = value` line of a git configuration, or nothing.
std::optional<std::string> configValue(std::string_view line, std::string_view key) {
    // "\tpath = \"x.inc\"" with key "path" gives "x.inc"; "pathname = y" gives nothing because
    // what follows the key does not start with '='. Section headers are not looked at, so a `path`
    // key in any section counts.
    const std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string_view::npos || line.substr(at, key.size()) != key) {
        return std::nullopt;
    }
    const std::string rest = trimmed(line.substr(at + key.size()));
    if (!rest.starts_with('=')) {
        return std::nullopt;
    }
    std::string value = trimmed(std::string_view(rest).substr(1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

// Why the repository holding `folder` cannot be read without a trap, or nothing. The library
// opens its files with blocking reads: a FIFO or device among them (the .git file, the
// configuration and the files it includes, packed-refs, HEAD, commondir, alternates) would stall
// the scan for ever. A .git file may name a repository elsewhere: only one inside the folder
// that holds it, or in the .git folder of a folder around it (a submodule's), is read, so that
// a project cannot make the scan report another repository's history.
std::optional<std::string> repositoryTrap(const std::string& folder) {
    std::error_code failed;
    // Absolute and lexically normal without following links; trailing slashes go so that
    // `parentOf` climbs one level per step.
    std::string dir = std::filesystem::absolute(folder, failed).lexically_normal().string();
    while (dir.size() > 1 && dir.back() == '/') {
        dir.pop_back();
    }
    std::string gitdir;
    // Looks for ".git" in the folder and each folder above it, up to "/".
    for (;; dir = parentOf(dir)) {
        const std::string dotGit = (dir == "/" ? "" : dir) + "/.git";
        struct stat info {};
        if (::lstat(dotGit.c_str(), &info) == 0) {
            // A .git that is neither a folder nor a link, and for which
            // `platform::notRegularReason` gives a reason, is refused before anything reads it.
            if (auto reason = platform::notRegularReason(dotGit);
                reason && !S_ISDIR(info.st_mode) && !S_ISLNK(info.st_mode)) {
                return dotGit + " is " + *reason + ", not a repository";
            }
            // A folder, or a link to one, is the repository itself.
            if (S_ISDIR(info.st_mode) ||
                (S_ISLNK(info.st_mode) && std::filesystem::is_directory(dotGit, failed))) {
                gitdir = dotGit;
                break;
            }
            // Otherwise a regular file, read up to 4096 bytes, which must start with "gitdir:".
            const platform::TextFileRead read = platform::readTextFileUpTo(dotGit, 4096);
            if (!read.text || !read.text->starts_with("gitdir:")) {
                return dotGit + " is neither a repository nor a link to one";
            }
            // Skips the seven characters of "gitdir:"; a relative name is taken from the folder
            // that holds the .git file.
            const std::string named = trimmed(std::string_view(*read.text).substr(7));
            const std::filesystem::path target =
                (named.starts_with("/") ? std::filesystem::path(named)
                                        : std::filesystem::path(dir) / named)
                    .lexically_normal();
            const std::string resolved = std::filesystem::weakly_canonical(target, failed).string();
            // Allowed inside `dir`, or inside the .git folder of any folder above it: for dir
            // "/p/sub" and "gitdir: ../.git/modules/sub", the resolved "/p/.git/modules/sub" lies
            // within "/p/.git".
            bool allowed = within(resolved, dir);
            // Starts at the parent and stops after trying "/.git".
            for (std::string around = parentOf(dir); !allowed; around = parentOf(around)) {
                allowed = within(resolved, (around == "/" ? "" : around) + "/.git");
                if (around == "/") {
                    break;
                }
            }
            if (!allowed) {
                return dotGit + " names a repository outside the folder (" + resolved +
                       "); not read";
            }
            gitdir = resolved;
            break;
        }
        // Reaching "/" with no .git found leaves the report of the missing repository to the
        // library.
        if (dir == "/") {
            return std::nullopt;  // no repository: the library says so
        }
    }
    // Names relative to the repository folder unless they start with '/'.
    std::vector<std::string> files = {
        "config",  "packed-refs", "HEAD", "commondir", "objects/info/alternates",
        "shallow", "info/grafts"};
    // A commondir names the shared folder whose config and packed-refs are read too.
    if (const platform::TextFileRead common =
            platform::readTextFileUpTo(gitdir + "/commondir", 4096);
        common.text) {
        const std::string named = trimmed(*common.text);
        const std::string commonDir = named.starts_with("/") ? named : gitdir + "/" + named;
        for (const char* file : {"config", "packed-refs"}) {
            files.push_back(commonDir + "/" + file);
        }
    }
    // The branch HEAD names, as a loose reference.
    if (const platform::TextFileRead head = platform::readTextFileUpTo(gitdir + "/HEAD", 4096);
        head.text && head.text->starts_with("ref: ")) {
        const std::string ref = trimmed(std::string_view(*head.text).substr(5));
        if (ref.find("..") == std::string::npos) {
            files.push_back(ref);
        }
    }
    // An index loop because includes are appended to `files` while it is walked.
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string path = files[i].starts_with("/") ? files[i] : gitdir + "/" + files[i];
        if (auto reason = platform::notRegularReason(path)) {
            return path + " is " + *reason + "; the repository is not read";
        }
        // A configuration's includes are read as it is: each is checked too, a few levels deep.
        if (path.ends_with("config") && files.size() < 64) {
            // Reads at most 1 MiB of a configuration; one that cannot be read has already passed
            // the type check and is skipped.
            const platform::TextFileRead config = platform::readTextFileUpTo(path, 1u << 20);
            if (!config.text) {
                continue;
            }
            std::string_view text = *config.text;
            // Line by line; `start = end + 1` past the text's end ends the loop.
            for (std::size_t start = 0; start < text.size();) {
                const std::size_t end = std::min(text.find('\n', start), text.size());
                const auto included = configValue(text.substr(start, end - start), "path");
                start = end + 1;
                // "~/" names the user's own files, not the project's.
                if (included && !included->empty() && !included->starts_with("~/")) {
                    // A relative include is taken from the folder of the configuration naming it.
                    files.push_back(included->starts_with("/") ? *included
                                                               : parentOf(path) + "/" + *included);
                }
            }
        }
    }
    // No trap found: the library may read the repository.
    return std::nullopt;
}

}  // namespace

// The traps are checked before the library touches any file of the repository; flag 0 with no
// ceiling lets it search upwards as git does.
std::unique_ptr<GitRepository> GitRepository::open(const std::string& folder, std::string& error) {
    initialiseOnce();
    if (auto trap = repositoryTrap(folder)) {
        error = *trap;
        return nullptr;
    }
    auto handles = std::make_unique<Handles>();
    if (git_repository_open_ext(&handles->repository, folder.c_str(), 0, nullptr) != 0) {
        error = "not in a git repository (" + lastError("cannot be opened") + ")";
        return nullptr;
    }
    const char* workdir = git_repository_workdir(handles->repository);
    if (workdir == nullptr) {
        error = "a bare repository has no work tree to scan";
        return nullptr;
    }
    std::string root = workdir;
    // The library's work-tree path ends in '/'; it is dropped, keeping "/" itself.
    while (root.size() > 1 && root.back() == '/') {
        root.pop_back();
    }
    // `new` because the constructor is private.
    return std::unique_ptr<GitRepository>(new GitRepository(std::move(handles), std::move(root)));
}

// Both sides are made canonical so links resolve: root "/w" with "/w/Sub/App" gives "Sub/App";
// "/wx" lies outside because the prefix tested is "/w/".
std::optional<std::string> GitRepository::below(const std::string& folder) const {
    std::error_code failed;
    const std::string resolved = std::filesystem::canonical(folder, failed).string();
    const std::string root = std::filesystem::canonical(root_, failed).string();
    if (failed) {
        return std::nullopt;
    }
    if (resolved == root) {
        return std::string();
    }
    if (!resolved.starts_with(root == "/" ? root : root + "/")) {
        return std::nullopt;
    }
    return resolved.substr(root == "/" ? 1 : root.size() + 1);
}

std::optional<std::vector<std::string>> GitRepository::commits(const std::string& range,
                                                               std::string& error) {
    Walk walk;
    if (git_revwalk_new(walk.out(), handles_->repository) != 0) {
        error = lastError("cannot walk the history");
        return std::nullopt;
    }
    // Topological and reversed: parents come before their children.
    git_revwalk_sorting(walk.get(), GIT_SORT_TOPOLOGICAL | GIT_SORT_REVERSE);
    // An empty range walks HEAD and all its ancestors.
    if (range.empty()) {
        if (git_revwalk_push_head(walk.get()) != 0) {
            error = "HEAD does not name a commit (" + lastError("no commits") + ")";
            return std::nullopt;
        }
    } else {
        git_revspec parsed;
        if (git_revparse(&parsed, handles_->repository, range.c_str()) != 0) {
            error = "'" + range + "' names no commit or range (" + lastError("unknown") + ")";
            return std::nullopt;
        }
        Object from;
        Object to;
        // The parsed objects are owned here, so they are freed on every return, the
        // symmetric-range refusal included; a single revision leaves `to` null.
        from.pointer = parsed.from;
        to.pointer = parsed.to;
        if ((parsed.flags & GIT_REVSPEC_MERGE_BASE) != 0) {
            error = "'" + range + "': a symmetric range (...) is not a history; use A..B";
            return std::nullopt;
        }
        Object fromCommit;
        Object toCommit;
        // For "A..B": B is pushed and A hidden, so A's ancestors are left out; peeling turns tags
        // into their commits.
        if ((parsed.flags & GIT_REVSPEC_RANGE) != 0) {
            if (git_object_peel(fromCommit.out(), from.get(), GIT_OBJECT_COMMIT) != 0 ||
                git_object_peel(toCommit.out(), to.get(), GIT_OBJECT_COMMIT) != 0 ||
                git_revwalk_push(walk.get(), git_object_id(toCommit.get())) != 0 ||
                git_revwalk_hide(walk.get(), git_object_id(fromCommit.get())) != 0) {
                error = "'" + range + "' does not name commits";
                return std::nullopt;
            }
        } else if (git_object_peel(toCommit.out(), from.get(), GIT_OBJECT_COMMIT) != 0 ||
                   git_revwalk_push(walk.get(), git_object_id(toCommit.get())) != 0) {
            error = "'" + range + "' does not name a commit";
            return std::nullopt;
        }
    }
    std::vector<std::string> ids;
    git_oid oid;
    // Stops when the walk ends or fails.
    while (git_revwalk_next(&oid, walk.get()) == 0) {
        ids.push_back(hex(&oid));
    }
    return ids;
}

// Peels so that a tag resolves to the commit it names; any failure gives nothing.
std::optional<std::string> GitRepository::resolve(const std::string& revision) {
    Object object;
    Object commit;
    if (git_revparse_single(object.out(), handles_->repository, revision.c_str()) != 0 ||
        git_object_peel(commit.out(), object.get(), GIT_OBJECT_COMMIT) != 0) {
        return std::nullopt;
    }
    return hex(git_object_id(commit.get()));
}

// An id that does not parse or is not found gives a `CommitInfo` holding only that id.
CommitInfo GitRepository::commit(const std::string& id) {
    CommitInfo info;
    info.id = id;
    git_oid oid;
    Commit commit;
    if (!parseOid(id, oid) || git_commit_lookup(commit.out(), handles_->repository, &oid) != 0) {
        return info;
    }
    if (const git_signature* author = git_commit_author(commit.get())) {
        info.author = author->name != nullptr ? author->name : "";
        info.email = author->email != nullptr ? author->email : "";
        info.time = author->when.time;
        info.offsetMinutes = author->when.offset;
    }
    if (const char* summary = git_commit_summary(commit.get())) {
        info.summary = summary;
    }
    for (unsigned i = 0; i < git_commit_parentcount(commit.get()); ++i) {
        info.parents.push_back(hex(git_commit_parent_id(commit.get(), i)));
    }
    return info;
}

std::vector<TreeChange> GitRepository::changes(const std::string& from, const std::string& to) {
    std::vector<TreeChange> out;
    Diff diff;
    if (!handles_->diff(from, to, diff)) {
        return out;
    }
    const std::size_t count = git_diff_num_deltas(diff.get());
    for (std::size_t i = 0; i < count; ++i) {
        const git_diff_delta* delta = git_diff_get_delta(diff.get(), i);
        // No rename detection is asked for, so a renamed file shows as removed plus added; every
        // other status counts as modified.
        switch (delta->status) {
            case GIT_DELTA_ADDED:
                out.push_back({delta->new_file.path, TreeChange::Kind::added});
                break;
            case GIT_DELTA_DELETED:
                out.push_back({delta->old_file.path, TreeChange::Kind::removed});
                break;
            default:
                out.push_back({delta->new_file.path, TreeChange::Kind::modified});
                break;
        }
    }
    return out;
}

std::vector<std::string> GitRepository::mirror(const std::string& folder, const std::string& from,
                                               const std::string& to) {
    std::vector<std::string> leftOut;
    Diff diff;
    if (!handles_->diff(from, to, diff)) {
        // When the difference cannot be computed, one entry names the whole tree.
        leftOut.push_back("(the tree of " + to + ")");
        return leftOut;
    }
    const std::size_t count = git_diff_num_deltas(diff.get());
    git_odb* odb = nullptr;
    // Without the object database the header check is skipped; the size check after lookup still
    // applies.
    if (git_repository_odb(&odb, handles_->repository) != 0) {
        odb = nullptr;
    }
    const std::unique_ptr<git_odb, void (*)(git_odb*)> ownedOdb(odb, git_odb_free);
    // What went first, so that a file may become a folder and back.
    for (std::size_t i = 0; i < count; ++i) {
        const git_diff_delta* delta = git_diff_get_delta(diff.get(), i);
        // First pass: removals and type changes clear the old entry, so that a file "a" can become
        // the folder holding "a/b" in the second pass.
        if (delta->status != GIT_DELTA_DELETED && delta->status != GIT_DELTA_TYPECHANGE) {
            continue;
        }
        const std::string path = delta->old_file.path;
        // Unsafe paths were never written, so there is nothing of theirs to remove.
        if (!safePath(path)) {
            continue;
        }
        const std::string file = folder + "/" + path;
        struct stat info {};
        if (::lstat(file.c_str(), &info) == 0) {
            if (S_ISDIR(info.st_mode)) {
                ::rmdir(file.c_str());  // a submodule's empty folder
            } else {
                ::unlink(file.c_str());
            }
        }
        removeEmptyParents(folder, path);
    }
    for (std::size_t i = 0; i < count; ++i) {
        const git_diff_delta* delta = git_diff_get_delta(diff.get(), i);
        // Second pass: every path that is not deleted is written anew.
        if (delta->status == GIT_DELTA_DELETED) {
            continue;
        }
        const std::string path = delta->new_file.path;
        if (!safePath(path) || !makeParents(folder, path)) {
            leftOut.push_back(path);
            continue;
        }
        const std::string file = folder + "/" + path;
        const auto mode = static_cast<git_filemode_t>(delta->new_file.mode);
        // A submodule entry becomes an empty folder only.
        if (mode == GIT_FILEMODE_COMMIT) {
            ::mkdir(file.c_str(), 0755);
            continue;
        }
        // The size from the object's header first: a blob past the limit is never inflated.
        std::size_t length = 0;
        git_object_t type = GIT_OBJECT_ANY;
        // The header gives the size without inflating the blob; past 64 MiB the stale file left
        // from `from` is removed and the path listed as left out.
        if (odb != nullptr && git_odb_read_header(&length, &type, odb, &delta->new_file.id) == 0 &&
            length > kLargestBlob) {
            ::unlink(file.c_str());
            leftOut.push_back(path);
            continue;
        }
        Blob blob;
        if (git_blob_lookup(blob.out(), handles_->repository, &delta->new_file.id) != 0) {
            leftOut.push_back(path);
            continue;
        }
        const auto size = static_cast<std::uint64_t>(git_blob_rawsize(blob.get()));
        // The same limit once more, for when the header could not be read.
        if (size > kLargestBlob) {
            ::unlink(file.c_str());
            leftOut.push_back(path);
            continue;
        }
        const void* data = git_blob_rawcontent(blob.get());
        // A link blob's content is its target; the old entry goes first, and the link is made only
        // when it stays inside the tree.
        if (mode == GIT_FILEMODE_LINK) {
            const std::string target(static_cast<const char*>(data),
                                     static_cast<std::size_t>(size));
            ::unlink(file.c_str());
            if (!linkStaysInside(path, target) || ::symlink(target.c_str(), file.c_str()) != 0) {
                leftOut.push_back(path);
            }
            continue;
        }
        // Any other mode is a regular file, executable when the tree's mode says so.
        if (!writeWhole(file, data, static_cast<std::size_t>(size),
                        mode == GIT_FILEMODE_BLOB_EXECUTABLE)) {
            leftOut.push_back(path);
        }
    }
    return leftOut;
}

}  // namespace quillon::history

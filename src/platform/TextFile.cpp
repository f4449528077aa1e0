/*
 * Reads files as UTF-8 text: it opens only regular files, without blocking, decodes UTF-16 and
 * UTF-32 found by their byte-order marks and turns invalid UTF-8 through latin1ToUtf8, and reads
 * large files in overlapping pieces. A per-thread ReadFailureLog collects why reads failed, and
 * the one active OpenCount tallies opens per path across threads. A per-thread SharedReads lets
 * several scans of one file share a single read: readTextFileUpTo serves a kept text before
 * reading, counted tracks the reads still expected per path, TextLoan hands text back through
 * giveBack, and texts not kept become digests that takeDigestOf hands to the scan that registered
 * the digester.
 */
#include "platform/TextFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/FileStamp.h"
#include "platform/TextEscapes.h"
#include "platform/Unicode.h"

namespace quillon::platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// A lone or reversed surrogate becomes U+FFFD, as does an odd trailing byte; the pair D83D DE00
// gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
std::string decodeUtf16(std::string_view bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size());
    const auto unit = [&](std::size_t i) -> char16_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
    };
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        const char16_t u = unit(i);
        // i + 3 < size makes sure both units of the pair are present before the second is read.
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
            const char16_t v = unit(i + 2);
            if (v >= 0xDC00 && v <= 0xDFFF) {
                appendUtf8(out,
                           0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (v - 0xDC00));
                i += 2;
                continue;
            }
        }
        appendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : u);
    }
    if (i < bytes.size()) {
        appendUtf8(out, kReplacement);
    }
    return out;
}

std::string decodeUtf32(std::string_view bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size() / 2);
    std::size_t i = 0;
    for (; i + 3 < bytes.size(); i += 4) {
        char32_t c = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            // Big-endian takes bytes 0 to 3 in order and little-endian takes 3 down to 0, so each
            // builds c with the most significant byte first.
            const auto b = static_cast<unsigned char>(bytes[i + (bigEndian ? k : 3 - k)]);
            c = (c << 8) | b;
        }
        appendUtf8(out, (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) ? kReplacement : c);
    }
    // One to three trailing bytes that make no whole unit become a single U+FFFD.
    if (i < bytes.size()) {
        appendUtf8(out, kReplacement);
    }
    return out;
}

// Opens a path too long for one system call by walking it a directory at a time, following
// links as the kernel would.
int openLongPath(const std::string& path, int flags) {
    // Starts from "/" or the working folder and opens each directory relative to the last with
    // openat, so no call sees more than one name; the final name is opened with the caller's
    // flags. The caller makes sure path is not empty.
    int dir = ::open(path.front() == '/' ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::size_t start = path.front() == '/' ? 1 : 0;
    while (dir >= 0) {
        const std::size_t slash = path.find('/', start);
        if (slash == std::string::npos) {
            const int fd = ::openat(dir, path.c_str() + start, flags);
            ::close(dir);
            return fd;
        }
        const std::string component = path.substr(start, slash - start);
        start = slash + 1;
        // Doubled slashes give empty components, which are skipped.
        if (component.empty()) {
            continue;
        }
        const int next = ::openat(dir, component.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(dir);
        dir = next;
    }
    // Reached once any directory on the way cannot be opened.
    return -1;
}

bool startsWith(std::string_view bytes, std::string_view prefix) {
    return bytes.substr(0, prefix.size()) == prefix;
}

}  // namespace

namespace {

// At most one OpenCount is active at a time: the first one made claims this slot, and any made
// while it lives stay inactive and count nothing.
std::atomic<OpenCount*> activeOpenCount{nullptr};

}  // namespace

OpenCount::OpenCount() {
    OpenCount* none = nullptr;
    active_ = activeOpenCount.compare_exchange_strong(none, this);
}

OpenCount::~OpenCount() {
    if (active_) {
        // Only the active count clears the slot, so an inactive one being destroyed leaves the
        // active one in place.
        activeOpenCount.store(nullptr);
    }
}

std::map<std::string, int> OpenCount::byPath() const {
    const std::lock_guard lock(mutex_);
    return counts_;
}

void OpenCount::note(const std::string& path) {
    // With no active count this costs one atomic load; the mutex guards counts_ against other
    // threads noting opens and against byPath.
    if (OpenCount* count = activeOpenCount.load(std::memory_order_acquire)) {
        const std::lock_guard lock(count->mutex_);
        ++count->counts_[path];
    }
}

std::string decodeText(std::string_view bytes) {
    using namespace std::string_view_literals;
    // Marks are tried longest first where they overlap: FF FE 00 00 is UTF-32 little-endian, and
    // testing FF FE first would read it as UTF-16.
    if (startsWith(bytes, "\xEF\xBB\xBF"sv)) {
        const std::string_view body = bytes.substr(3);
        // Text after a UTF-8 mark that is still not valid UTF-8 goes through latin1ToUtf8, like
        // unmarked text.
        return isValidUtf8(body) ? std::string(body) : latin1ToUtf8(body);
    }
    if (startsWith(bytes, "\xFF\xFE\x00\x00"sv)) {
        return decodeUtf32(bytes.substr(4), false);
    }
    if (startsWith(bytes, "\x00\x00\xFE\xFF"sv)) {
        return decodeUtf32(bytes.substr(4), true);
    }
    if (startsWith(bytes, "\xFF\xFE"sv)) {
        return decodeUtf16(bytes.substr(2), false);
    }
    if (startsWith(bytes, "\xFE\xFF"sv)) {
        return decodeUtf16(bytes.substr(2), true);
    }
    return isValidUtf8(bytes) ? std::string(bytes) : latin1ToUtf8(bytes);
}

namespace {

// Per thread: a ReadFailureLog collects failures only of reads on the thread that made it, and
// nested logs send notes to the innermost.
thread_local ReadFailureLog* currentReadFailureLog = nullptr;

std::string describeOpenError(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return "permission denied";
        case ENOENT:
            return "no such file";
        case ELOOP:
            return "a loop of symbolic links";
        default:
            return std::strerror(error);
    }
}

}  // namespace

// Pushes itself as the thread's innermost log and the destructor restores the outer one, so logs
// must end in reverse order of creation, as scopes do.
ReadFailureLog::ReadFailureLog() : outer_(currentReadFailureLog) {
    currentReadFailureLog = this;
}

ReadFailureLog::~ReadFailureLog() {
    currentReadFailureLog = outer_;
}

void ReadFailureLog::note(const std::string& path, std::string reason) {
    // Without a log on this thread the failure is dropped.
    if (currentReadFailureLog != nullptr) {
        currentReadFailureLog->failures_.push_back({path, std::move(reason)});
    }
}

namespace {

// Closes on scope exit, so every return path below releases the descriptor; a negative fd is left
// alone.
struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// Opens a regular file for reading, without blocking on a special file and through paths
// longer than PATH_MAX; -1 with `failure` set (empty for a directory) otherwise.
int openRegular(const std::string& path, struct stat& info, std::string& failure) {
    OpenCount::note(path);
    InputLog::note(path);
    // O_NONBLOCK keeps the open of a FIFO with no writer from waiting; O_NOCTTY keeps a terminal
    // device from becoming the controlling terminal.
    constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    int fd = ::open(path.c_str(), kFlags);
    // A path beyond the system's length limit is retried one directory at a time.
    if (fd < 0 && errno == ENAMETOOLONG && !path.empty()) {
        fd = openLongPath(path, kFlags);
    }
    if (fd < 0) {
        // A folder leaves failure empty, which callers take as a case to skip without logging.
        failure = errno == EISDIR ? "" : describeOpenError(errno);
        return -1;
    }
    // Checked on the open descriptor, so the type is that of the file actually read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
        // If fstat itself failed, info keeps the caller's zeroed mode and the reason reads "not a
        // regular file".
        failure = S_ISFIFO(info.st_mode)                           ? "a FIFO, not a regular file"
                  : S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ? "a device, not a regular file"
                  : S_ISDIR(info.st_mode)                          ? ""
                                                                   : "not a regular file";
        ::close(fd);
        return -1;
    }
    return fd;
}

// What a file that is not regular is, for people.
std::string describeKind(mode_t mode) {
    return S_ISFIFO(mode)                   ? "a FIFO, not a regular file"
           : S_ISCHR(mode) || S_ISBLK(mode) ? "a device, not a regular file"
           : S_ISSOCK(mode)                 ? "a socket, not a regular file"
           : S_ISDIR(mode)                  ? "a folder, not a regular file"
                                            : "not a regular file";
}

// Reads up to `size` bytes into `out` from the current position; false on an I/O error.
bool readUpTo(int fd, char* out, std::size_t size, std::size_t& filled, std::string& failure) {
    // Loops because read may return fewer bytes than asked: EINTR retries, and end of file stops
    // early with filled below size, which callers use to spot a file that shrank.
    filled = 0;
    while (filled < size) {
        const ssize_t got = ::read(fd, out + filled, size - filled);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            failure = std::string("read error: ") + std::strerror(errno);
            return false;
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

// A buffer of `size` bytes for a read. Large ones ask the kernel for huge pages before the
// first touch: faulting a few megabytes in 4 KiB pages costs more than reading them.
std::string readBuffer(std::size_t size) {
    std::string out;
#if defined(MADV_HUGEPAGE)
    // 2 MiB huge pages; only buffers of at least 4 MiB are advised, and only the whole pages
    // inside the reservation: data at 1 MiB into a page with size 5 MiB advises 2 to 6 MiB.
    constexpr std::size_t kHuge = std::size_t{2} << 20;
    if (size >= 2 * kHuge) {
        out.reserve(size);
        const auto start =
            (reinterpret_cast<std::uintptr_t>(out.data()) + kHuge - 1) & ~(kHuge - 1);
        const auto end = (reinterpret_cast<std::uintptr_t>(out.data()) + size) & ~(kHuge - 1);
        if (end > start) {
            ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
        }
    }
#endif
    // Resizing after madvise makes the zero fill the first touch of the memory, so it faults in
    // huge pages.
    out.resize(size);
    return out;
}

void noteFailure(const std::string& path, const std::string& failure) {
    // An empty failure stands for a folder, which is not logged.
    if (!failure.empty()) {
        ReadFailureLog::note(path, failure);
    }
}

}  // namespace

std::optional<std::string> notRegularReason(const std::string& path) {
    struct stat info {};
    InputLog::note(path);
    // A path that does not exist or cannot be stat'ed gives nothing, so a write may go on to
    // create it.
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        return describeKind(info.st_mode);
    }
    return std::nullopt;
}

bool writeRegularFile(const std::string& path, std::string_view text, std::string& failure) {
    struct stat info {};
    if (auto reason = notRegularReason(path)) {
        failure = std::move(*reason);
        return false;
    }
    // Non-blocking, so that a FIFO put in place after the check cannot stall the open either.
    const FdCloser closer{
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644)};
    if (closer.fd < 0) {
        failure = describeOpenError(errno);
        return false;
    }
    // Checked again on the descriptor: anything put in place between the check and the open is
    // caught here.
    if (::fstat(closer.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        failure = describeKind(info.st_mode);
        return false;
    }
    // Truncating only now means nothing is emptied until the descriptor is known to be a regular
    // file.
    if (::ftruncate(closer.fd, 0) != 0) {
        failure = std::string("cannot be written: ") + std::strerror(errno);
        return false;
    }
    while (!text.empty()) {
        const ssize_t wrote = ::write(closer.fd, text.data(), text.size());
        if (wrote < 0) {
            // EAGAIN can come from the non-blocking flag and is retried; a partial write advances
            // text and the loop writes the rest.
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            failure = std::string("cannot be written: ") + std::strerror(errno);
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

// Each call to visit sees the last overlap bytes of the previous window followed by up to piece
// new bytes, so a match across a boundary is seen whole: piece 1000 and overlap 10 give windows of
// 1000 bytes, then 1010, and so on.
bool readFileInPieces(const std::string& path, std::size_t piece, std::size_t overlap,
                      const std::function<bool(std::string_view)>& visit) {
    struct stat info {};
    std::string failure;
    const FdCloser closer{openRegular(path, info, failure)};
    if (closer.fd < 0) {
        // Unlike readTextFile, a folder is logged here too, under a general reason.
        noteFailure(path, failure.empty() ? "not a regular file" : failure);
        return false;
    }
    std::string buffer(overlap + piece, '\0');
    std::size_t kept = 0;
    while (true) {
#ifdef SEEK_DATA
        // Holes of a sparse file read as zeros, which hold nothing any reader looks for: step
        // over them, so that a file of terabytes of nothing costs nothing.
        const off_t position = ::lseek(closer.fd, 0, SEEK_CUR);
        // SEEK_DATA moves to the next byte of data at or after position; where holes are not
        // tracked that is the position itself.
        if (position >= 0 && ::lseek(closer.fd, position, SEEK_DATA) < 0) {
            // ENXIO: no data lies at or beyond the position, so the file has been read.
            if (errno == ENXIO) {
                return true;  // only a hole is left
            }
            ::lseek(closer.fd, position, SEEK_SET);
        }
#endif
        std::size_t filled = 0;
        if (!readUpTo(closer.fd, buffer.data() + kept, piece, filled, failure)) {
            noteFailure(path, failure);
            return false;
        }
        if (filled == 0) {
            return true;
        }
        const std::size_t length = kept + filled;
        // visit returning false ends the read early, still as a success.
        if (!visit(std::string_view(buffer.data(), length))) {
            return true;
        }
        // The window's last overlap bytes, or all of it when shorter, move to the front to open
        // the next window.
        kept = std::min(overlap, length);
        std::memmove(buffer.data(), buffer.data() + length - kept, kept);
        // A short read means end of file, so no further read is tried.
        if (filled < piece) {
            return true;
        }
    }
}

namespace {
// The thread's innermost SharedReads; nested ones restore the outer one when they end.
thread_local SharedReads* currentSharedReads = nullptr;
}  // namespace

// expectedReads maps each path to the number of reads of it to come; budget caps the bytes of all
// kept texts, largestKept the size of one, and digestBudget the bytes of digests.
SharedReads::SharedReads(std::unordered_map<std::string, int> expectedReads, std::size_t budget,
                         std::size_t largestKept, std::size_t digestBudget)
    : expected_(std::move(expectedReads)),
      budget_(budget),
      largestKept_(largestKept),
      digestBudget_(digestBudget),
      outer_(currentSharedReads) {
    currentSharedReads = this;
}

SharedReads::~SharedReads() {
    currentSharedReads = outer_;
}

SharedReads* SharedReads::current() {
    return currentSharedReads;
}

// Each read of an expected path uses up one of its count; earlier reads record the size so a
// giveBack can keep the text, and the last one forgets both: a count of 2 becomes 1 with the size
// stored, then is erased.
void SharedReads::counted(const std::string& path, std::uint64_t size) {
    const auto expected = expected_.find(path);
    if (expected == expected_.end()) {
        return;
    }
    if (--expected->second <= 0) {
        expected_.erase(expected);
        sizes_.erase(path);
    } else {
        sizes_[path] = size;
    }
}

void SharedReads::giveBack(const std::string& path, std::string text) {
    if (SharedReads* shared = current()) {
        shared->keep(path, std::move(text));
    }
}

void SharedReads::keep(const std::string& path, std::string text) {
    const auto size = sizes_.find(path);
    // A text is kept only when more reads are expected, this object counted a read of it, it is
    // not kept already, and it fits both largestKept and the remaining budget.
    if (!expected_.contains(path) || size == sizes_.end() || kept_.contains(path) ||
        text.size() > largestKept_ || keptBytes_ + text.size() > budget_) {
        // Nobody reads it again, it was not read here, or there is no room: the scans still to
        // come that can take a digest get one, and a large text's memory serves the next
        // large read.
        if (size != sizes_.end()) {
            // A recorded size means more reads remain, so the scans that registered digesters get
            // theirs from this text before it goes.
            digest(path, text);
        }
        // Of the texts too large to keep, the one with the largest capacity is held as spare for
        // buffer to reuse.
        if (text.size() > largestKept_ && text.capacity() > spare_.capacity()) {
            spare_ = std::move(text);
        }
        return;
    }
    keptBytes_ += text.size();
    kept_.emplace(path, Kept{std::move(text), size->second});
}

// Registering the same digester twice for a path has no effect.
void SharedReads::expectDigest(const std::string& path, Digester digester) {
    auto& digesters = digesters_[path];
    if (std::find(digesters.begin(), digesters.end(), digester) == digesters.end()) {
        digesters.push_back(digester);
    }
}

void SharedReads::digest(const std::string& path, std::string_view text) {
    const auto pending = digesters_.find(path);
    if (pending == digesters_.end()) {
        return;
    }
    // keep calls this only after finding the path in sizes_, so at() finds it.
    const std::uint64_t size = sizes_.at(path);
    for (const Digester digester : pending->second) {
        // Once the budget is spent, the remaining digesters make nothing and their scans read the
        // file themselves.
        if (digestBytes_ >= digestBudget_) {
            break;
        }
        Digest made = digester(text);
        // A digester may decline with a null product, and one too large for the remaining budget
        // is dropped.
        if (made.product == nullptr || made.bytes > digestBudget_ - digestBytes_) {
            continue;  // that scan reads the file itself
        }
        digestBytes_ += made.bytes;
        digests_[path].push_back({digester, Made{std::move(made), size}});
    }
    // Digesters are dropped once tried, so a later giveBack of the same path makes no digests
    // again.
    digesters_.erase(pending);
}

std::shared_ptr<const void> SharedReads::takeDigestOf(const std::string& path, Digester digester,
                                                      std::uint64_t limit) {
    InputLog::note(path);
    if (const auto pending = digesters_.find(path); pending != digesters_.end()) {
        // The caller is taking its digest now, so its digester stops being pending whether or not
        // a digest was made.
        std::erase(pending->second, digester);
        if (pending->second.empty()) {
            digesters_.erase(pending);
        }
    }
    const auto made = digests_.find(path);
    if (made == digests_.end()) {
        return nullptr;
    }
    auto& list = made->second;
    const auto at = std::find_if(list.begin(), list.end(),
                                 [&](const auto& entry) { return entry.first == digester; });
    if (at == list.end()) {
        return nullptr;
    }
    Made taken = std::move(at->second);
    list.erase(at);
    if (list.empty()) {
        digests_.erase(made);
    }
    // The digest's bytes leave the budget even when it is refused below for size.
    digestBytes_ -= taken.digest.bytes;
    if (taken.size > limit) {
        return nullptr;  // the caller's own read finds the file too large, as it would have
    }
    // A served digest stands in for a read, so it uses up one of the expected reads.
    counted(path, taken.size);
    ++served_;
    return std::move(taken.digest.product);
}

std::optional<TextFileRead> SharedReads::serve(const std::string& path, std::uint64_t limit) {
    const auto kept = kept_.find(path);
    if (kept == kept_.end()) {
        return std::nullopt;
    }
    TextFileRead out;
    out.size = kept->second.size;
    // The text stays kept, since a later reader with a larger limit may still take it.
    if (out.size > limit) {
        // Too large for this reader: what a read would say; the text waits for the next.
        counted(path, out.size);
        out.tooLarge = true;
        ++served_;
        return out;
    }
    // The text leaves the store for the caller, freeing its bytes in the budget.
    keptBytes_ -= kept->second.text.size();
    out.text = std::move(kept->second.text);
    kept_.erase(kept);
    counted(path, out.size);
    ++served_;
    return out;
}

// Returns a text still held on destruction, so the next reader of that path can be served from it.
TextLoan::~TextLoan() {
    if (text_) {
        SharedReads::giveBack(path_, std::move(*text_));
    }
}

std::string SharedReads::buffer(std::size_t size) {
    // The spare serves only reads above largestKept that fit its capacity, and is cleared so one
    // buffer is never handed out twice.
    if (size > largestKept_ && size <= spare_.capacity()) {
        std::string out = std::move(spare_);
        spare_ = {};
        out.resize(size);  // fills only what it grows by
        return out;
    }
    return readBuffer(size);
}

namespace {

TextFileRead readTextFileFresh(const std::string& path, std::uint64_t limit,
                               SharedReads* shared = nullptr);

}  // namespace

TextFileRead readTextFileUpTo(const std::string& path, std::uint64_t limit) {
    // Without a SharedReads on this thread, every read goes to the file.
    SharedReads* shared = SharedReads::current();
    if (shared == nullptr) {
        return readTextFileFresh(path, limit);
    }
    if (auto served = shared->serve(path, limit)) {
        // Noted here because a served text bypasses openRegular, which notes the path otherwise.
        InputLog::note(path);
        return std::move(*served);
    }
    TextFileRead read = readTextFileFresh(path, limit, shared);
    // Counted even when the read failed or was too large, so the expected count still falls.
    shared->counted(path, read.size);
    return read;
}

namespace {

TextFileRead readTextFileFresh(const std::string& path, std::uint64_t limit, SharedReads* shared) {
    TextFileRead result;
    struct stat info {};
    const FdCloser closer{openRegular(path, info, result.failure)};
    if (closer.fd < 0) {
        return result;
    }
    result.size = static_cast<std::uint64_t>(info.st_size);
    // tooLarge comes with the size, and no text is read.
    if (result.size > limit) {
        result.tooLarge = true;
        return result;
    }
    // One buffer of the size seen at open; a file that grows meanwhile is read up to that size.
    const auto size = static_cast<std::size_t>(info.st_size);
    std::string bytes = shared != nullptr ? shared->buffer(size) : readBuffer(size);
    std::size_t filled = 0;
    if (!readUpTo(closer.fd, bytes.data(), bytes.size(), filled, result.failure)) {
        return result;
    }
    // Trims the buffer when the file shrank after the size was taken.
    bytes.resize(filled);
    const auto lead = static_cast<unsigned char>(bytes.empty() ? 0 : bytes.front());
    // These lead bytes can begin a mark (EF BB BF, FF FE, FE FF, 00 00 FE FF); a text starting
    // with any of them goes through decodeText even when it is valid UTF-8.
    const bool mayHaveMark = lead == 0xEF || lead == 0xFF || lead == 0xFE || lead == 0x00;
    if (!mayHaveMark && isValidUtf8(bytes)) {
        result.text = std::move(bytes);  // the common case, without a copy
    } else {
        result.text = decodeText(bytes);
    }
    return result;
}

}  // namespace

// True for FF FE, FE FF or two zero bytes, the start of a UTF-32 big-endian mark or of any text
// that begins with NULs; a file that cannot be opened or holds under two bytes gives false.
bool startsWithWideMark(const std::string& path) {
    struct stat info {};
    std::string failure;
    const FdCloser closer{openRegular(path, info, failure)};
    char mark[2] = {};
    std::size_t filled = 0;
    if (closer.fd < 0 || !readUpTo(closer.fd, mark, sizeof mark, filled, failure) || filled < 2) {
        return false;
    }
    return (mark[0] == '\xFF' && mark[1] == '\xFE') || (mark[0] == '\xFE' && mark[1] == '\xFF') ||
           (mark[0] == '\0' && mark[1] == '\0');
}

std::optional<std::string> readTextFile(const std::string& path) {
    TextFileRead read = readTextFileUpTo(path, kLargestTextFile);
    if (read.tooLarge) {
        // Larger texts are never held whole: scans that can, read them in pieces instead.
        ReadFailureLog::note(path, "larger than 256 MB; not read whole");
    } else {
        // A folder has an empty failure and so is not logged.
        noteFailure(path, read.failure);
    }
    return std::move(read.text);
}

}  // namespace quillon::platform

#include "core/FileDiscovery.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include "platform/DirectoryWalker.h"
#include "platform/ResolvedPath.h"
#include "platform/TextFile.h"
#include "platform/Unicode.h"

namespace quillon::core {

namespace {

// Which configurations take each extension, as one bit per configuration: one look-up per
// entry of a walk instead of one per configuration.
class ExtensionTable {
  public:
    static constexpr std::size_t kMostConfigurations = 64;

    explicit ExtensionTable(const std::vector<const DiscoveryConfiguration*>& configurations) {
        for (std::size_t i = 0; i < configurations.size(); ++i) {
            for (const auto& extension : configurations[i]->extensions) {
                const auto at = std::find_if(rows_.begin(), rows_.end(), [&](const auto& row) {
                    return row.first == extension;
                });
                if (at == rows_.end()) {
                    rows_.emplace_back(extension, std::uint64_t{1} << i);
                } else {
                    at->second |= std::uint64_t{1} << i;
                }
            }
        }
        std::vector<std::uint64_t> packed;
        for (const auto& [extension, takers] : rows_) {
            const auto word = packedAscii(extension);
            if (!word || extension.empty() ||
                std::any_of(extension.begin(), extension.end(),
                            [](char c) { return c >= 'A' && c <= 'Z'; })) {
                return;  // the rows are compared as texts
            }
            packed.push_back(*word);
        }
        packedRows_ = std::move(packed);
    }

    // The configurations taking a name's extension, one bit each; 0 when none does.
    std::uint64_t takers(std::string_view name) const {
        const std::string_view extension = platform::pathExtensionOf(name);
        if (const auto packed = packedAscii(extension); packed && packedRows_) {
            // Most names of a walk: settled by comparing words, nothing lowered or copied.
            for (std::size_t i = 0; i < rows_.size(); ++i) {
                if ((*packedRows_)[i] == *packed) {
                    return rows_[i].second;
                }
            }
            return 0;
        }
        const platform::LowercaseExtension lowered(name);
        for (const auto& [known, takers] : rows_) {
            if (known == lowered.view()) {
                return takers;
            }
        }
        return 0;
    }

  private:
    // An extension of up to eight ASCII bytes, letters lowered, as one word (zero-padded, with
    // the length in no byte: no extension holds a zero byte); nothing for any other.
    static std::optional<std::uint64_t> packedAscii(std::string_view extension) {
        if (extension.size() > 8) {
            return std::nullopt;
        }
        std::uint64_t packed = 0;
        for (std::size_t i = 0; i < extension.size(); ++i) {
            const auto c = static_cast<unsigned char>(extension[i]);
            if (c >= 0x80 || c == 0) {
                return std::nullopt;
            }
            packed |= std::uint64_t{platform::asciiFold(c)} << (8 * i);
        }
        return packed;
    }

    std::vector<std::pair<std::string, std::uint64_t>> rows_;
    // Every row packed, when every row can be: a packed name then matches only its own row.
    std::optional<std::vector<std::uint64_t>> packedRows_;
};

}  // namespace

std::vector<std::vector<platform::FileURL>> discoverFilesOnce(
    const platform::FileURL& root,
    const std::vector<const DiscoveryConfiguration*>& configurations) {
    if (configurations.size() > ExtensionTable::kMostConfigurations) {
        throw std::invalid_argument("discoverFilesOnce: more than 64 configurations");
    }
    std::vector<std::vector<platform::FileURL>> found(configurations.size());
    const ExtensionTable table(configurations);
    using platform::DirectoryWalker;
    std::uint64_t byName = 0;  // the configurations that take files by name
    for (std::size_t i = 0; i < configurations.size(); ++i) {
        if (configurations[i]->named != nullptr) {
            byName |= std::uint64_t{1} << i;
        }
    }
    std::optional<std::string> rootResolved;
    DirectoryWalker::walk(root.path(), {}, [&](const DirectoryWalker::Entry& entry) {
        std::uint64_t takers = table.takers(entry.name);
        if (byName != 0 && !entry.isDirectory) {
            for (std::uint64_t rest = byName; rest != 0; rest &= rest - 1) {
                const auto i = static_cast<std::size_t>(std::countr_zero(rest));
                if (configurations[i]->named(entry.parent, entry.name)) {
                    takers |= std::uint64_t{1} << i;
                }
            }
        }
        if (takers == 0) {
            return DirectoryWalker::Next::proceed;
        }
        std::string path = entry.path();
        if (entry.isLink) {
            // A link out of the folder must not carry another file's text into a report (a
            // project's "notes.sh" pointing at a key): it is named, not read.
            if (!rootResolved) {
                rootResolved = platform::resolvedPath(root.path()).value_or(root.path());
            }
            // Special files are left to the readers, which refuse them by their kind.
            const auto target = platform::resolvedPath(path);
            struct stat info {};
            if (target && !platform::isWithin(*target, *rootResolved) &&
                ::stat(target->c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
                platform::ReadFailureLog::note(
                    path, "a link to a file outside the scanned folder; not read");
                return DirectoryWalker::Next::proceed;
            }
        }
        platform::FileURL file = platform::FileURL::adopting(std::move(path), entry.isDirectory);
        for (std::size_t i = 0; takers != 0; ++i, takers >>= 1) {
            if ((takers & 1) != 0) {
                found[i].push_back(takers == 1 ? std::move(file) : file);
            }
        }
        return DirectoryWalker::Next::proceed;
    });
    return found;
}

std::vector<platform::FileURL> FileDiscovery::discoverFiles(
    const platform::FileURL& root, const std::unordered_set<std::string>& extensions,
    bool includePackageContents) const {
    // Package contents are never hidden on this platform, so the flag does not change a list.
    const DiscoveryConfiguration configuration{extensions, includePackageContents};
    return std::move(discoverFilesOnce(root, {&configuration}).front());
}

std::vector<platform::FileURL> FileDiscovery::discoverFiles(
    const platform::FileURL& root, const DiscoveryConfiguration& configuration) const {
    return std::move(discoverFilesOnce(root, {&configuration}).front());
}

SharedWalk::SharedWalk(platform::FileURL root,
                       std::vector<const DiscoveryConfiguration*> configurations,
                       std::vector<Reads> reads, std::size_t readBudget,
                       std::vector<Digestion> digestions)
    : root_(std::move(root)),
      configurations_(std::move(configurations)),
      readers_(std::move(reads)),
      digestions_(std::move(digestions)),
      readBudget_(readBudget) {}

SharedWalk::~SharedWalk() = default;

std::optional<std::vector<platform::FileURL>> SharedWalk::takeFiles(
    const DiscoveryConfiguration& configuration) {
    const auto at = std::find(configurations_.begin(), configurations_.end(), &configuration);
    if (at == configurations_.end()) {
        return std::nullopt;
    }
    const auto index = static_cast<std::size_t>(at - configurations_.begin());
    if (walks_ == 0) {
        files_ = discoverFilesOnce(root_, configurations_);
        taken_.assign(files_.size(), false);
        walks_ = 1;
        // A file more than one scan reads is kept after its first read.
        std::unordered_map<std::string, int> expected;
        for (std::size_t i = 0; i < files_.size(); ++i) {
            const Reads reads = i < readers_.size() ? readers_[i] : nullptr;
            for (const auto& file : files_[i]) {
                if (!file.isDirectory() && (reads == nullptr || reads(file))) {
                    ++expected[file.path()];
                }
            }
        }
        std::erase_if(expected, [](const auto& entry) { return entry.second < 2; });
        std::vector<std::pair<const std::string*, platform::Digester>> digests;
        for (std::size_t i = 0; i < files_.size() && i < digestions_.size(); ++i) {
            const Digestion& digestion = digestions_[i];
            if (digestion.make == nullptr) {
                continue;
            }
            for (const auto& file : files_[i]) {
                // Only a file another scan reads first can be digested.
                if (expected.contains(file.path()) && digestion.takes(file)) {
                    digests.emplace_back(&file.path(), digestion.make);
                }
            }
        }
        reads_ = std::make_unique<platform::SharedReads>(std::move(expected), readBudget_,
                                                         kLargestKeptText, kDigestBudget);
        for (const auto& [path, make] : digests) {
            reads_->expectDigest(*path, make);
        }
    }
    if (taken_[index]) {
        return std::nullopt;
    }
    taken_[index] = true;
    return std::move(files_[index]);
}

}  // namespace quillon::core

/*
 * Persists the monitored folder list as platform bookmarks, serialized as a JSON array in
 * defaults, and restores it. add() and remove() change urls_ in memory and then rewrite the whole
 * stored list through save(), which makes each bookmark anew. load() goes the other way, resolving
 * each stored bookmark back to a URL. encode and decode are the pure conversions between bookmark
 * bytes and the stored text.
 */
#include "monitor/URLStore.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <variant>

#include "platform/Base64.h"

namespace quillon::monitor {

URLStore::URLStore(platform::Defaults& defaults, const platform::Bookmarks& bookmarks)
    : defaults_(defaults), bookmarks_(bookmarks), logger_("com.urlstore.app", "URLStore") {}

std::string URLStore::encode(const std::vector<std::string>& bookmarks) {
    nlohmann::json array = nlohmann::json::array();
    for (const auto& bookmark : bookmarks) {
        // Base64 because bookmark bytes are arbitrary binary, which a JSON string cannot hold as
        // is.
        array.push_back({{"bookmarkData", platform::encodeBase64(bookmark)}});
    }
    return array.dump();
}

std::optional<std::vector<std::string>> URLStore::decode(const std::string& data) {
    const nlohmann::json document = nlohmann::json::parse(data, nullptr, false);
    if (document.is_discarded() || !document.is_array()) {
        return std::nullopt;
    }
    std::vector<std::string> bookmarks;
    // For example, a valid record followed by {"other": 1} gives nothing at all, while [] gives an
    // empty list, which is not a failure.
    for (const auto& record : document) {
        // Like a strict decoder of the record type: other members are ignored, a missing or
        // malformed "bookmarkData" fails the whole list.
        if (!record.is_object()) {
            return std::nullopt;
        }
        const auto field = record.find("bookmarkData");
        if (field == record.end() || !field->is_string()) {
            return std::nullopt;
        }
        auto bytes = platform::decodeBase64(field->get_ref<const std::string&>());
        if (!bytes) {
            return std::nullopt;
        }
        bookmarks.push_back(std::move(*bytes));
    }
    return bookmarks;
}

std::size_t URLStore::storedCount() const {
    const std::optional<std::string> data = defaults_.data(kStorageKey);
    // Absent and undecodable data both count as zero.
    const auto bookmarks = data ? decode(*data) : std::nullopt;
    return bookmarks ? bookmarks->size() : 0;
}

void URLStore::load() {
    logger_.info("Loading stored URLs...");
    const std::optional<std::string> data = defaults_.data(kStorageKey);
    if (!data) {
        logger_.info("No stored data found. Starting empty.");
        urls_.clear();
        return;
    }
    const auto bookmarks = decode(*data);
    if (!bookmarks) {
        logger_.error("Failed to decode stored URLs.");
        // Returns before urls_ is touched and writes nothing back, so the list in memory and the
        // stored value both stay as they were.
        return;
    }
    std::vector<platform::FileURL> restored;
    for (const auto& bookmark : *bookmarks) {
        const auto resolved = bookmarks_.resolve(bookmark);
        if (const auto* failure = std::get_if<platform::Bookmarks::Failure>(&resolved)) {
            logger_.error("Failed to resolve bookmark: %s", failure->reason);
            // A bookmark that fails to resolve leaves memory but stays stored until the next
            // save() rewrites the list without it.
            continue;
        }
        const auto& folder = std::get<platform::Bookmarks::Resolved>(resolved);
        restored.push_back(folder.url);
        logger_.debug("Restored URL: %s", folder.url.path());
        // A stale bookmark still resolved, so its folder is kept; a later save() replaces it with
        // a freshly made bookmark.
        if (folder.isStale) {
            logger_.error("Bookmark is stale: %s", folder.url.path());
        }
    }
    urls_ = std::move(restored);
    logger_.info("Loaded %ld URLs from bookmarks.", urls_.size());
}

void URLStore::add(const platform::FileURL& url) {
    // Compares with FileURL equality; a duplicate returns before save(), so storage is not
    // rewritten.
    if (std::find(urls_.begin(), urls_.end(), url) != urls_.end()) {
        logger_.debug("URL already exists: %s", url.path());
        return;
    }
    urls_.push_back(url);
    logger_.info("Added URL: %s", url.path());
    save();
}

void URLStore::remove(const platform::FileURL& url) {
    const auto found = std::find(urls_.begin(), urls_.end(), url);
    if (found == urls_.end()) {
        logger_.debug("URL not stored: %s", url.path());
        return;
    }
    // Every copy: a folder stored twice must not come back at the next start.
    urls_.erase(std::remove(urls_.begin(), urls_.end(), url), urls_.end());
    logger_.info("Removed URL: %s", url.path());
    save();
}

void URLStore::save() {
    logger_.info("Saving %ld URLs...", urls_.size());
    std::vector<std::string> bookmarks;
    for (const auto& url : urls_) {
        // Each save makes a bookmark for every folder; a folder whose bookmark fails stays in
        // urls_ but is missing from storage, and so from the next load().
        auto created = bookmarks_.create(url);
        if (const auto* failure = std::get_if<platform::Bookmarks::Failure>(&created)) {
            logger_.error("Failed to create bookmark for %s: %s", url.path(), failure->reason);
            continue;
        }
        bookmarks.push_back(std::move(std::get<std::string>(created)));
    }
    defaults_.setData(kStorageKey, encode(bookmarks));
    logger_.info("Successfully saved bookmark URLs.");
}

}  // namespace quillon::monitor

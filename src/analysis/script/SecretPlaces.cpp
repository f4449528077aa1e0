/*
 * Tells whether a text names a place where secrets are kept, in three passes: a test for
 * signing-key extensions, a quick rejection of texts that hold none of the table's fragments, then
 * a case-insensitive substring search over a table of places. The first hit returns true.
 */
#include "analysis/script/SecretPlaces.h"

#include <cctype>
#include <string>

namespace quillon::analysis::script {

bool namesSecretPlace(std::string_view text) {
    // Texts under 5 bytes or over 4096 are never places, which also bounds the lowercase copy made
    // below.
    if (text.size() < 5 || text.size() > 4096) {
        return false;
    }
    // Most arguments are no path at all: every place holds one of these, in the case paths
    // are written in.
    // Signing keys go by their extension: App Store Connect's AuthKey_*.p8, exported
    // certificates with their private keys (.p12).
    static constexpr std::string_view kKeyFiles[] = {".p8", ".p12", ".P8", ".P12"};
    // Trailing quotes are dropped before the extension test, so "'AuthKey_X.p8'" still ends in
    // .p8; a text of only quotes gives npos, npos + 1 wraps to 0, and bare is empty.
    const std::string_view bare = text.substr(0, text.find_last_not_of("\"'") + 1);
    for (const std::string_view extension : kKeyFiles) {
        // A bare extension, or a wildcard right before it as in "*.p12", is a pattern rather than
        // a key file and is not counted; "x.p8" is.
        if (bare.ends_with(extension) && bare.size() > extension.size() &&
            bare[bare.size() - extension.size() - 1] != '*') {
            return true;
        }
    }
    // The rejection works on the text as written, so its fragments leave off their first letter:
    // "ibrary" matches both "Library" and "library", "eychain" both "Keychains" and "keychain".
    // Every table entry holds "/." or one of these fragments, so no entry is lost here.
    if (text.find_first_of("/.") == std::string_view::npos ||
        (text.find("/.") == std::string_view::npos &&
         text.find("ibrary") == std::string_view::npos &&
         text.find("upport") == std::string_view::npos &&
         text.find("eychain") == std::string_view::npos &&
         text.find(".notes") == std::string_view::npos &&
         text.find("keepcoder") == std::string_view::npos)) {
        return false;
    }
    static constexpr std::string_view kPlaces[] = {
        "/.ssh/id_",
        "/.ssh/",
        "library/keychains",
        ".keychain-db",
        "/.aws/credentials",
        "/.config/gcloud",
        "/.azure/",
        "/.kube/config",
        "/.docker/config.json",
        "/.netrc",
        "/.git-credentials",
        "/.npmrc",
        "/.pypirc",
        "/.gem/credentials",
        "/library/cookies",
        "application support/google/chrome",
        "application support/bravesoftware",
        "application support/firefox/profiles",
        "application support/microsoft edge",
        "application support/telegram",
        "ru.keepcoder.telegram",
        "application support/discord",
        "application support/slack",
        "library/messages",
        "group.com.apple.notes",
        "application support/1password",
        "library/safari",
        "/.electrum",
        "/.fastlane/spaceship",   // fastlane's App Store sessions
        "/.config/gh/hosts.yml",  // the GitHub CLI's token
        "/.gnupg/",
        "/.appstoreconnect/private_keys",
        "application support/exodus",
    };
    // Every table entry is lowercase, so the text is lowercased before the search:
    // "~/Library/Keychains/login.keychain-db" becomes ".../library/keychains/...", which holds
    // "library/keychains".
    std::string lowered(text);
    for (char& c : lowered) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // Entries are searched for anywhere in the text, not matched as whole paths.
    for (const std::string_view place : kPlaces) {
        if (lowered.find(place) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace quillon::analysis::script

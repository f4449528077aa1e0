/*
 * Turns findings into stable text: severity names both ways, fingerprints and digests of a
 * finding's parts or a file's bytes, a defanged form of addresses for display, and a sort order. A
 * fingerprint is a 64-bit FNV-1a hash of the rule id, file, object id, container and
 * whitespace-collapsed evidence, printed as 16 hex digits. contentDigest is that same hash with
 * only the evidence filled in, while fileDigest hashes the raw bytes with XXH3 instead. defang
 * walks the text once, rewriting schemes and bracketing the dots of words it takes for host names.
 */
#include "core/Finding.h"

#include <algorithm>
#include <array>
#include <cctype>

// One function of the library, compiled in: nothing to link on any platform.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace quillon::core {

std::string_view severityName(Severity severity) {
    switch (severity) {
        case Severity::low:
            return "low";
        case Severity::medium:
            return "medium";
        case Severity::high:
            return "high";
        case Severity::critical:
            return "critical";
    }
    // Reached only by a value outside the four enumerators, which is then named "low".
    return "low";
}

std::optional<Severity> severityNamed(std::string_view name) {
    // Exact, case-sensitive comparison with the names above, so "High" or " high" give nothing.
    for (const Severity severity :
         {Severity::low, Severity::medium, Severity::high, Severity::critical}) {
        if (name == severityName(severity)) {
            return severity;
        }
    }
    return std::nullopt;
}

namespace {

// Continues from the given hash, so calls chained over several parts hash them as one byte stream.
std::uint64_t fnv1a(std::uint64_t hash, std::string_view text) {
    for (const char c : text) {
        // The byte goes in as 0..255; without the cast a byte above 0x7f would sign-extend and set
        // the high bits.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool isHostChar(char c) {
    // The cast keeps negative chars from reaching std::isalnum, for which they are undefined.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
}

// Top-level domains that mark a dotted word as a host name rather than a file name.
bool isDomainSuffix(std::string_view label) {
    static constexpr std::array<std::string_view, 24> kSuffixes = {
        "ru",   "com", "net", "org", "io",      "in",   "xyz",   "invalid",
        "info", "biz", "top", "cn",  "dev",     "app",  "co",    "me",
        "su",   "cc",  "tk",  "pw",  "example", "test", "onion", "online"};
    // Compared on a lower-cased copy, so "COM" and "Com" match "com".
    std::string lowered(label);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::find(kSuffixes.begin(), kSuffixes.end(), lowered) != kSuffixes.end();
}

}  // namespace

namespace {

// A 64-bit hash as fingerprints write it: 16 lower-case hex digits.
std::string hex16(std::uint64_t hash) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(16, '0');
    // Fills from the last digit back, lowest nibble first, so 0x1f becomes "000000000000001f" with
    // every leading zero kept.
    for (int i = 15; i >= 0; --i) {
        out[static_cast<std::size_t>(i)] = kHex[hash & 0xF];
        hash >>= 4;
    }
    return out;
}

// FNV-1a over the parts, each closed by 0x1f; the evidence with its white space collapsed and
// trimmed, fed as it is read rather than copied (a file's whole text can be evidence).
std::string fingerprintOf(std::string_view ruleId, std::string_view file, std::string_view objectId,
                          std::string_view container, std::string_view evidence) {
    // The length is given so the view holds exactly the one 0x1f byte.
    constexpr std::string_view kSeparator("\x1f", 1);
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    // The separator after each part keeps ("ab", "c") from hashing like ("a", "bc").
    for (const std::string_view part : {ruleId, file, objectId, container}) {
        hash = fnv1a(hash, part);
        hash = fnv1a(hash, kSeparator);
    }
    bool anyText = false;
    bool pendingSpace = false;
    // A run of white space only sets a pending space, written before the next visible character
    // and only once text has begun, so "  a \t b  " hashes exactly as "a b".
    for (const char c : evidence) {
        if (isSpace(c)) {
            pendingSpace = anyText;
            continue;
        }
        if (pendingSpace) {
            hash = fnv1a(hash, " ");
            pendingSpace = false;
        }
        hash = fnv1a(hash, std::string_view(&c, 1));
        anyText = true;
    }
    // Closes the evidence even when it is empty, so empty evidence still differs from a missing
    // part.
    hash = fnv1a(hash, kSeparator);
    return hex16(hash);
}

}  // namespace

std::string objectKey(const FindingLocation& where) {
    // The NUL byte keeps file and id apart, so no two different pairs join into the same key; with
    // no object id the container stands in.
    return where.file + '\0' + (where.objectId.empty() ? where.container : where.objectId);
}

std::string computeFingerprint(const Finding& finding) {
    return fingerprintOf(finding.ruleId, finding.location.file, finding.location.objectId,
                         finding.location.container, finding.evidence);
}

std::string contentDigest(std::string_view text) {
    // Every empty part still adds its separator, so this equals computeFingerprint of a finding
    // whose only non-empty field is this evidence.
    return fingerprintOf({}, {}, {}, {}, text);
}

std::string fileDigest(std::string_view text) {
    // Unlike contentDigest, white space counts here byte for byte, so re-indenting a file changes
    // this digest.
    return hex16(XXH3_64bits(text.data(), text.size()));
}

std::string defang(std::string_view text) {
    std::string out;
    // Headroom for growth: each bracketed dot adds two characters.
    out.reserve(text.size() + 16);
    std::size_t i = 0;
    bool afterScheme = false;
    while (i < text.size()) {
        // Schemes.
        const std::string_view rest = text.substr(i);
        auto startsWithCase = [&](std::string_view prefix) {
            if (rest.size() < prefix.size()) {
                return false;
            }
            for (std::size_t k = 0; k < prefix.size(); ++k) {
                if (std::tolower(static_cast<unsigned char>(rest[k])) != prefix[k]) {
                    return false;
                }
            }
            return i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1]));
        };
        if (startsWithCase("https://") || startsWithCase("http://")) {
            out.append(rest.substr(0, 1));
            out.append("xx");
            out.append(rest.substr(3, rest[4] == ':' ? 4 : 5));
            i += rest[4] == ':' ? 7 : 8;
            afterScheme = true;
            continue;
        }
        if (startsWithCase("ftp://")) {
            // Always written lower-case, whatever case the scheme had.
            out.append("fxp://");
            i += 6;
            afterScheme = true;
            continue;
        }
        // Any other character is copied and ends the scheme's effect, so only a word right after
        // the scheme counts as its host.
        if (!isHostChar(text[i])) {
            out.push_back(text[i]);
            afterScheme = false;
            ++i;
            continue;
        }
        // A dotted word: host name when it follows a scheme or ends in a domain suffix.
        std::size_t end = i;
        while (end < text.size() && (isHostChar(text[end]) || text[end] == '.')) {
            ++end;
        }
        std::string_view word = text.substr(i, end - i);
        // Trailing dots are left out of the word and not consumed; the next pass copies them
        // plainly, so "see a.com." becomes "see a[.]com.".
        while (!word.empty() && word.back() == '.') {
            word.remove_suffix(1);
        }
        const std::size_t lastDot = word.rfind('.');
        const bool host = lastDot != std::string_view::npos && lastDot > 0 &&
                          (afterScheme || isDomainSuffix(word.substr(lastDot + 1)));
        for (const char c : word) {
            if (c == '.' && host) {
                out.append("[.]");
            } else {
                out.push_back(c);
            }
        }
        i += word.size();
        afterScheme = false;
    }
    return out;
}

void sortFindings(std::vector<Finding>& findings) {
    // Stable sort: higher enumerator (more severe) first, then file in byte order, then line
    // ascending; findings equal on all three keep their incoming order.
    std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
        if (a.severity != b.severity) {
            return a.severity > b.severity;
        }
        if (a.location.file != b.location.file) {
            return a.location.file < b.location.file;
        }
        return a.location.line < b.location.line;
    });
}

}  // namespace quillon::core

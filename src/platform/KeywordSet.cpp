#include "platform/KeywordSet.h"

#include <algorithm>
#include <array>
#include <bit>
#include <deque>
#include <stdexcept>

#include "platform/ByteSearch.h"
#include "platform/Unicode.h"

#include "platform/NeonLanes.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUILLON_KEYWORD_VECTORS 1
#define QUILLON_KEYWORD_AVX2 1
#include <immintrin.h>
#elif defined(QUILLON_NEON)
#define QUILLON_KEYWORD_VECTORS 1
#endif

namespace quillon::platform {

namespace {

using Bits = std::uint64_t;

// Only the vector search confirms candidates one at a time; elsewhere it goes unused.
[[maybe_unused]] bool occursAt(std::string_view text, std::size_t at, std::string_view folded) {
    if (at + folded.size() > text.size()) {
        return false;
    }
    for (std::size_t k = 0; k < folded.size(); ++k) {
        if (asciiFold(static_cast<unsigned char>(text[at + k])) !=
            static_cast<unsigned char>(folded[k])) {
            return false;
        }
    }
    return true;
}

// About how often each byte, letters taken without case, stands in the texts searched, per
// mille: mostly project files, whose every record line holds hexadecimal identifiers (so the
// digits and a-f are common), spaces, "isa = PBX..." and file names. Only the prefilter's
// choice of windows depends on it, never an answer.
constexpr std::array<std::uint8_t, 256> kByteFrequency = [] {
    std::array<std::uint8_t, 256> table{};
    table.fill(1);
    for (char c = '0'; c <= '9'; ++c) {
        table[static_cast<unsigned char>(c)] = 20;
    }
    constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz";
    constexpr std::uint8_t kLetterFrequency[26] = {30, 25, 35, 25, 75, 40, 8,  8, 45,
                                                   2,  4,  30, 8,  25, 30, 25, 1, 30,
                                                   40, 35, 15, 6,  12, 12, 4,  2};
    for (std::size_t i = 0; i < kLetters.size(); ++i) {
        table[static_cast<unsigned char>(kLetters[i])] = kLetterFrequency[i];
        table[static_cast<unsigned char>(kLetters[i] - ('a' - 'A'))] = kLetterFrequency[i];
    }
    for (const char c : std::string_view(" \t\n;=/*.\"")) {
        table[static_cast<unsigned char>(c)] = 60;
    }
    return table;
}();

// The start of a keyword's three-byte window whose bytes are least likely together.
std::uint8_t rarestWindow(std::string_view folded) {
    std::size_t best = 0;
    std::uint64_t bestScore = UINT64_MAX;
    for (std::size_t at = 0; at + 3 <= folded.size(); ++at) {
        std::uint64_t score = 1;
        for (std::size_t j = 0; j < 3; ++j) {
            score *= kByteFrequency[static_cast<unsigned char>(folded[at + j])];
        }
        if (score < bestScore) {
            best = at;
            bestScore = score;
        }
    }
    return static_cast<std::uint8_t>(best);
}

// Which low and high halves of a byte the prefilter lets through at one position of a window.
struct NibbleMask {
    std::uint16_t low = 0;
    std::uint16_t high = 0;
};
using WindowMasks = std::array<NibbleMask, 3>;

// A window's masks: each of its bytes in both cases; any byte past a shorter keyword's end.
WindowMasks windowMasks(std::string_view window) {
    WindowMasks masks;
    for (std::size_t j = 0; j < 3; ++j) {
        if (j >= window.size()) {
            masks[j] = {0xFFFF, 0xFFFF};
            continue;
        }
        const auto c = static_cast<unsigned char>(window[j]);
        for (const unsigned char v :
             {c, (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - ('a' - 'A')) : c}) {
            masks[j].low = static_cast<std::uint16_t>(masks[j].low | 1u << (v & 0x0F));
            masks[j].high = static_cast<std::uint16_t>(masks[j].high | 1u << (v >> 4));
        }
    }
    return masks;
}

WindowMasks merged(const WindowMasks& a, const WindowMasks& b) {
    WindowMasks masks;
    for (std::size_t j = 0; j < 3; ++j) {
        masks[j] = {static_cast<std::uint16_t>(a[j].low | b[j].low),
                    static_cast<std::uint16_t>(a[j].high | b[j].high)};
    }
    return masks;
}

// How likely a position of a project file passes a bucket's masks. Halves of different bytes
// combine within a bucket, so two windows sharing one lets through more than both alone.
double passRate(const WindowMasks& masks) {
    static const double total = [] {
        double sum = 0;
        for (const std::uint8_t f : kByteFrequency) {
            sum += f;
        }
        return sum;
    }();
    double rate = 1;
    for (const NibbleMask& mask : masks) {
        double passing = 0;
        for (unsigned high = mask.high; high != 0; high &= high - 1) {
            for (unsigned low = mask.low; low != 0; low &= low - 1) {
                passing += kByteFrequency[static_cast<std::size_t>(std::countr_zero(high)) * 16 +
                                          static_cast<std::size_t>(std::countr_zero(low))];
            }
        }
        rate *= passing / total;
    }
    return rate;
}

// Puts the windows into at most eight buckets, merging at each step the two buckets whose
// union lets the fewest more positions through. Returns each keyword's bucket.
std::vector<std::uint8_t> assignBuckets(const std::vector<std::string>& folded,
                                        const std::vector<std::uint8_t>& windows) {
    struct Group {
        WindowMasks masks;
        std::vector<std::size_t> keywords;
        double rate = 0;
    };
    std::vector<Group> groups;
    for (std::size_t k = 0; k < folded.size(); ++k) {
        const std::string_view window = std::string_view(folded[k]).substr(windows[k], 3);
        const auto same = std::find_if(groups.begin(), groups.end(), [&](const Group& group) {
            const std::size_t first = group.keywords.front();
            return std::string_view(folded[first]).substr(windows[first], 3) == window;
        });
        if (same != groups.end()) {
            same->keywords.push_back(k);
        } else {
            groups.push_back({windowMasks(window), {k}, passRate(windowMasks(window))});
        }
    }
    while (groups.size() > 8) {
        std::size_t bestA = 0;
        std::size_t bestB = 1;
        double bestCost = 2;
        for (std::size_t a = 0; a < groups.size(); ++a) {
            for (std::size_t b = a + 1; b < groups.size(); ++b) {
                const double cost = passRate(merged(groups[a].masks, groups[b].masks)) -
                                    groups[a].rate - groups[b].rate;
                if (cost < bestCost) {
                    bestA = a;
                    bestB = b;
                    bestCost = cost;
                }
            }
        }
        groups[bestA].masks = merged(groups[bestA].masks, groups[bestB].masks);
        groups[bestA].rate = passRate(groups[bestA].masks);
        groups[bestA].keywords.insert(groups[bestA].keywords.end(), groups[bestB].keywords.begin(),
                                      groups[bestB].keywords.end());
        groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(bestB));
    }
    std::vector<std::uint8_t> bucketOf(folded.size(), 0);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        for (const std::size_t k : groups[g].keywords) {
            bucketOf[k] = static_cast<std::uint8_t>(g);
        }
    }
    return bucketOf;
}

#ifdef QUILLON_KEYWORD_VECTORS
// The prefilter: the keywords still missing go into eight buckets, and for each byte of a
// keyword's three-byte window, two 16-entry tables (one per half of the byte) say which buckets
// may have that byte there. Two shuffles per byte of the window test 32 positions of the text
// for all keywords at once; a position that passes is checked keyword by keyword.
struct Buckets {
    alignas(16) std::uint8_t low[3][16] = {};
    alignas(16) std::uint8_t high[3][16] = {};
    Bits keywords[8] = {};
};

Buckets fillBuckets(const std::vector<std::string>& folded,
                    const std::vector<std::uint8_t>& windows,
                    const std::vector<std::uint8_t>& bucketOf, Bits missing) {
    Buckets buckets;
    for (std::size_t k = 0; k < folded.size(); ++k) {
        if (!(missing >> k & 1)) {
            continue;
        }
        const auto bit = static_cast<std::uint8_t>(1u << bucketOf[k]);
        buckets.keywords[bucketOf[k]] |= Bits{1} << k;
        const auto masks = windowMasks(std::string_view(folded[k]).substr(windows[k], 3));
        for (std::size_t j = 0; j < 3; ++j) {
            for (std::size_t v = 0; v < 16; ++v) {
                if (masks[j].low >> v & 1) {
                    buckets.low[j][v] |= bit;
                }
                if (masks[j].high >> v & 1) {
                    buckets.high[j][v] |= bit;
                }
            }
        }
    }
    return buckets;
}

// The keywords of the buckets `bucketBits` names whose window may start at `at`: each checked
// in the text, and marked seen when there. True when one was.
inline bool confirmCandidates(std::string_view text, std::size_t at, unsigned bucketBits,
                              const Buckets& buckets, const std::vector<std::string>& folded,
                              const std::vector<std::uint8_t>& windows, Bits& seen) {
    bool changed = false;
    for (unsigned b = bucketBits; b != 0; b &= b - 1) {
        Bits candidates = buckets.keywords[__builtin_ctz(b)] & ~seen;
        for (; candidates != 0; candidates &= candidates - 1) {
            const auto k = static_cast<std::size_t>(__builtin_ctzll(candidates));
            if (at >= windows[k] && occursAt(text, at - windows[k], folded[k])) {
                seen |= Bits{1} << k;
                changed = true;
            }
        }
    }
    return changed;
}

// After the vector steps end at `at`: the keywords starting before it whose window starts at or
// after it, byte by byte.
Bits findAfterSteps(std::string_view text, std::size_t at, const std::vector<std::string>& folded,
                    const std::vector<std::uint8_t>& windows, Bits seen, Bits all) {
    std::size_t deepest = 0;
    for (const std::uint8_t window : windows) {
        deepest = std::max<std::size_t>(deepest, window);
    }
    for (at = at > deepest ? at - deepest : 0; seen != all && at < text.size(); ++at) {
        for (std::size_t k = 0; k < folded.size(); ++k) {
            if (!(seen >> k & 1) && occursAt(text, at, folded[k])) {
                seen |= Bits{1} << k;
            }
        }
    }
    return seen;
}

#ifdef QUILLON_KEYWORD_AVX2
__attribute__((target("avx2"))) Bits findByVectors(std::string_view text,
                                                   const std::vector<std::string>& folded,
                                                   const std::vector<std::uint8_t>& windows,
                                                   const std::vector<std::uint8_t>& bucketOf,
                                                   Bits seen, Bits all, bool* ascii) {
    const char* data = text.data();
    const std::size_t n = text.size();
    std::size_t at = 0;
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i zero = _mm256_setzero_si256();
    __m256i bytesSeen = zero;  // every byte of the steps, or-ed: for the ASCII answer
    while (seen != all && at + 34 <= n) {
        const Buckets buckets = fillBuckets(folded, windows, bucketOf, all & ~seen);
        __m256i low[3];
        __m256i high[3];
        for (std::size_t j = 0; j < 3; ++j) {  // shuffles look up within each 16-byte half
            low[j] = _mm256_broadcastsi128_si256(
                _mm_load_si128(reinterpret_cast<const __m128i*>(buckets.low[j])));
            high[j] = _mm256_broadcastsi128_si256(
                _mm_load_si128(reinterpret_cast<const __m128i*>(buckets.high[j])));
        }
        bool changed = false;
        // Three loads of 32 bytes at at, at + 1 and at + 2 stay inside the text.
        for (; !changed && at + 34 <= n; at += 32) {
            __m256i hits = _mm256_set1_epi8(-1);
            for (std::size_t j = 0; j < 3; ++j) {
                const __m256i bytes =
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + j));
                if (j == 0) {
                    bytesSeen = _mm256_or_si256(bytesSeen, bytes);
                }
                const __m256i lows = _mm256_shuffle_epi8(low[j], _mm256_and_si256(bytes, nibble));
                const __m256i highs = _mm256_shuffle_epi8(
                    high[j], _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble));
                hits = _mm256_and_si256(hits, _mm256_and_si256(lows, highs));
            }
            auto mask = ~static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hits, zero)));
            if (mask == 0) {
                continue;
            }
            alignas(32) std::uint8_t bucketsAt[32];
            _mm256_store_si256(reinterpret_cast<__m256i*>(bucketsAt), hits);
            for (; mask != 0; mask &= mask - 1) {
                const auto offset = static_cast<std::size_t>(__builtin_ctz(mask));
                // Fewer buckets from the next block on once one is found.
                changed = confirmCandidates(text, at + offset, bucketsAt[offset], buckets, folded,
                                            windows, seen) ||
                          changed;
            }
        }
    }
    if (ascii != nullptr) {
        *ascii = _mm256_movemask_epi8(bytesSeen) == 0 && isAscii(text.substr(at));
    }
    return findAfterSteps(text, at, folded, windows, seen, all);
}
#else
// The same prefilter with Arm's table look-ups, sixteen positions per step.
Bits findByVectors(std::string_view text, const std::vector<std::string>& folded,
                   const std::vector<std::uint8_t>& windows,
                   const std::vector<std::uint8_t>& bucketOf, Bits seen, Bits all, bool* ascii) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t n = text.size();
    std::size_t at = 0;
    const uint8x16_t nibble = vdupq_n_u8(0x0F);
    uint8x16_t bytesSeen = vdupq_n_u8(0);
    while (seen != all && at + 18 <= n) {
        const Buckets buckets = fillBuckets(folded, windows, bucketOf, all & ~seen);
        uint8x16_t low[3];
        uint8x16_t high[3];
        for (std::size_t j = 0; j < 3; ++j) {
            low[j] = vld1q_u8(buckets.low[j]);
            high[j] = vld1q_u8(buckets.high[j]);
        }
        bool changed = false;
        // Three loads of 16 bytes at at, at + 1 and at + 2 stay inside the text.
        for (; !changed && at + 18 <= n; at += 16) {
            uint8x16_t hits = vdupq_n_u8(0xFF);
            for (std::size_t j = 0; j < 3; ++j) {
                const uint8x16_t bytes = vld1q_u8(data + at + j);
                if (j == 0) {
                    bytesSeen = vorrq_u8(bytesSeen, bytes);
                }
                hits = vandq_u8(hits, vandq_u8(vqtbl1q_u8(low[j], vandq_u8(bytes, nibble)),
                                               vqtbl1q_u8(high[j], vshrq_n_u8(bytes, 4))));
            }
            std::uint64_t lanes = neon::oneBitPerLane(neon::laneBits(vtstq_u8(hits, hits)));
            if (lanes == 0) {
                continue;
            }
            alignas(16) std::uint8_t bucketsAt[16];
            vst1q_u8(bucketsAt, hits);
            for (; lanes != 0; lanes &= lanes - 1) {
                const std::size_t offset = neon::firstLane(lanes);
                changed = confirmCandidates(text, at + offset, bucketsAt[offset], buckets, folded,
                                            windows, seen) ||
                          changed;
            }
        }
    }
    if (ascii != nullptr) {
        *ascii = vmaxvq_u8(bytesSeen) < 0x80 && isAscii(text.substr(at));
    }
    return findAfterSteps(text, at, folded, windows, seen, all);
}
#endif

#endif

}  // namespace

KeywordSet::KeywordSet(const std::vector<std::string_view>& keywords) : count_(keywords.size()) {
    std::size_t characters = 0;
    for (auto keyword : keywords) {
        characters += keyword.size();
        longest_ = std::max(longest_, keyword.size());
    }
    if (keywords.size() > 64 || characters > 255) {
        throw std::invalid_argument("KeywordSet holds at most 64 keywords of 255 characters");
    }
    for (auto keyword : keywords) {
        std::string folded;
        for (char c : keyword) {
            folded.push_back(static_cast<char>(asciiFold(static_cast<unsigned char>(c))));
        }
        windows_.push_back(rarestWindow(folded));
        folded_.push_back(std::move(folded));
    }
    buckets_ = assignBuckets(folded_, windows_);
    // The trie, with -1 for missing edges.
    std::vector<std::vector<int>> edges(1, std::vector<int>(256, -1));
    found_.assign(1, 0);
    for (std::size_t k = 0; k < keywords.size(); ++k) {
        int state = 0;
        for (char raw : keywords[k]) {
            const unsigned char c = asciiFold(static_cast<unsigned char>(raw));
            if (edges[static_cast<std::size_t>(state)][c] < 0) {
                edges[static_cast<std::size_t>(state)][c] = static_cast<int>(edges.size());
                edges.emplace_back(256, -1);
                found_.push_back(0);
            }
            state = edges[static_cast<std::size_t>(state)][c];
        }
        found_[static_cast<std::size_t>(state)] |= std::uint64_t{1} << k;
    }
    // Breadth first: failure links complete the transitions and merge what is found.
    const std::size_t states = edges.size();
    next_.assign(states * 256, 0);
    std::vector<int> failure(states, 0);
    std::deque<int> queue;
    for (int c = 0; c < 256; ++c) {
        const int child = edges[0][static_cast<std::size_t>(c)];
        next_[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(child < 0 ? 0 : child);
        if (child > 0) {
            queue.push_back(child);
        }
    }
    while (!queue.empty()) {
        const int state = queue.front();
        queue.pop_front();
        const auto s = static_cast<std::size_t>(state);
        found_[s] |= found_[static_cast<std::size_t>(failure[s])];
        for (int c = 0; c < 256; ++c) {
            const int child = edges[s][static_cast<std::size_t>(c)];
            const std::uint8_t fallback =
                next_[static_cast<std::size_t>(failure[s]) * 256 + static_cast<std::size_t>(c)];
            if (child < 0) {
                next_[s * 256 + static_cast<std::size_t>(c)] = fallback;
            } else {
                next_[s * 256 + static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(child);
                failure[static_cast<std::size_t>(child)] = fallback;
                queue.push_back(child);
            }
        }
    }
    // Upper-case letters move like lower-case ones.
    for (std::size_t s = 0; s < states; ++s) {
        for (int c = 'A'; c <= 'Z'; ++c) {
            next_[s * 256 + static_cast<std::size_t>(c)] =
                next_[s * 256 + static_cast<std::size_t>(c + ('a' - 'A'))];
        }
    }
    // Renumber so that the states where something is found come last: the search then compares
    // a state number with a bound instead of loading what every state finds. The start state
    // stays 0; when it finds something (an empty keyword), so does every state.
    std::vector<std::size_t> order{0};  // new number -> old number
    for (std::size_t s = 1; s < states; ++s) {
        if (found_[s] == 0) {
            order.push_back(s);
        }
    }
    firstAccepting_ = found_[0] == 0 ? order.size() : 0;
    for (std::size_t s = 1; s < states; ++s) {
        if (found_[s] != 0) {
            order.push_back(s);
        }
    }
    std::vector<std::uint8_t> renumbered(states);
    for (std::size_t s = 0; s < states; ++s) {
        renumbered[order[s]] = static_cast<std::uint8_t>(s);
    }
    std::vector<std::uint8_t> next(states * 256);
    std::vector<std::uint64_t> found(states);
    for (std::size_t s = 0; s < states; ++s) {
        for (std::size_t c = 0; c < 256; ++c) {
            next[s * 256 + c] = renumbered[next_[order[s] * 256 + c]];
        }
        found[s] = found_[order[s]];
    }
    next_ = std::move(next);
    found_ = std::move(found);
}

bool KeywordSet::supports(Engine engine) {
    switch (engine) {
        case Engine::automaton:
            return true;
#ifdef QUILLON_KEYWORD_AVX2
        case Engine::shuffles:
            return hasWideVectors();
#elif defined(QUILLON_KEYWORD_VECTORS)
        case Engine::shuffles:
            return true;  // Advanced SIMD: every 64-bit Arm processor has it
#else
        default:
            return false;
#endif
    }
    return false;
}

std::uint64_t KeywordSet::find(std::string_view text) const {
    // Below a few vector steps the automaton is as quick and needs no set-up.
    if (text.size() < 64) {
        return findByAutomaton(text);
    }
    static const Engine best = supports(Engine::shuffles) ? Engine::shuffles : Engine::automaton;
    return findWith(best, text);
}

std::uint64_t KeywordSet::findInLowercase(std::string_view text) const {
    constexpr std::string_view kDottedCapitalI = "\xC4\xB0";
    constexpr std::string_view kKelvinSign = "\xE2\x84\xAA";
    if (text.find(kDottedCapitalI) == std::string_view::npos &&
        text.find(kKelvinSign) == std::string_view::npos) {
        return find(text);
    }
    // Cut between characters and overlapping by more than the text a keyword's letters can come
    // from (a Kelvin sign is three bytes for its k): no character's lowercase depends on
    // another's in a way that makes or breaks ASCII, so the pieces find what the whole would,
    // in memory for one piece.
    constexpr std::size_t kPiece = 1u << 20;
    constexpr std::size_t kOverlap = 3 * 256;
    const auto boundary = [&](std::size_t at) {
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) {
            ++at;
        }
        return std::min(at, text.size());
    };
    std::uint64_t found = 0;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = boundary(start + kPiece);
        found |= find(lowercase(text.substr(start, end - start)));
        if (end >= text.size()) {
            break;
        }
        const std::size_t next = boundary(end > kOverlap ? end - kOverlap : 0);
        start = next > start ? next : end;
    }
    return found;
}

std::uint64_t KeywordSet::findWith(Engine engine, std::string_view text) const {
#ifdef QUILLON_KEYWORD_VECTORS
    const Bits all = count_ == 64 ? ~Bits{0} : (Bits{1} << count_) - 1;
    if (engine == Engine::shuffles && supports(Engine::shuffles)) {
        return findByVectors(text, folded_, windows_, buckets_, found_[0], all, nullptr);
    }
#endif
    (void)engine;
    return findByAutomaton(text);
}

std::optional<std::uint64_t> KeywordSet::findInAscii(std::string_view text) const {
#ifdef QUILLON_KEYWORD_VECTORS
    if (text.size() >= 64 && supports(Engine::shuffles)) {
        const Bits all = count_ == 64 ? ~Bits{0} : (Bits{1} << count_) - 1;
        bool ascii = false;
        const Bits seen = findByVectors(text, folded_, windows_, buckets_, found_[0], all, &ascii);
        return ascii ? std::optional<std::uint64_t>(seen) : std::nullopt;
    }
#endif
    return isAscii(text) ? std::optional<std::uint64_t>(find(text)) : std::nullopt;
}

std::uint64_t KeywordSet::findByAutomaton(std::string_view text) const {
    const std::uint64_t all = count_ == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count_) - 1;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::uint8_t* next = next_.data();
    const std::uint64_t* found = found_.data();
    const std::size_t accepting = firstAccepting_;
    std::uint64_t seen = found[0];  // empty keywords, found before the first byte

    // Eight automata on eight stretches of the text at once: each step of one waits for its own
    // previous step only, so the processor overlaps them. Every stretch but the first starts
    // one keyword length early, so a keyword across a boundary is still seen whole.
    constexpr std::size_t kLanes = 8;
    const std::size_t overlap = longest_ > 0 ? longest_ - 1 : 0;
    std::size_t position[kLanes];
    std::size_t end[kLanes];
    std::size_t state[kLanes] = {};
    const std::size_t stretch = text.size() / kLanes;
    if (stretch > 4 * overlap + 64) {
        for (std::size_t lane = 0; lane < kLanes; ++lane) {
            const std::size_t begin = lane * stretch;
            position[lane] = lane == 0 ? 0 : begin - overlap;
            end[lane] = lane + 1 == kLanes ? text.size() : begin + stretch;
        }
        std::size_t steps = end[0] - position[0];
        for (std::size_t lane = 1; lane < kLanes; ++lane) {
            steps = std::min(steps, end[lane] - position[lane]);
        }
        for (std::size_t step = 0; step < steps; ++step) {
            for (std::size_t lane = 0; lane < kLanes; ++lane) {
                state[lane] = next[state[lane] * 256 + bytes[position[lane] + step]];
                if (state[lane] >= accepting) {
                    seen |= found[state[lane]];
                }
            }
            if ((step & 255) == 0 && seen == all) {
                return seen;
            }
        }
        for (std::size_t lane = 0; lane < kLanes; ++lane) {
            for (std::size_t i = position[lane] + steps; i < end[lane]; ++i) {
                state[lane] = next[state[lane] * 256 + bytes[i]];
                if (state[lane] >= accepting) {
                    seen |= found[state[lane]];
                }
            }
        }
        return seen;
    }
    std::size_t single = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        single = next[single * 256 + bytes[i]];
        const std::uint64_t here = found[single];
        if (here != 0) {
            seen |= here;
            if (seen == all) {
                break;
            }
        }
    }
    return seen;
}

}  // namespace quillon::platform

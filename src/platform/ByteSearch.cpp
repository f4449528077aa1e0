/*
 * Fast byte scanners over text. FoldedLeadFinder finds where a lead of one to four bytes starts,
 * ignoring ASCII letter case, or where an optional single alternative byte sits. ByteSetFinder
 * finds the first of up to eight bytes, ByteClassFinder the first member of any byte set through
 * two 16-entry nibble tables, and countByte counts one byte. Each runs a 32-byte AVX2 path when
 * the processor has it, then a 16-byte SSE2 or NEON path chosen at build time, then a byte loop,
 * each stage resuming where the previous one stopped.
 */
#include "platform/ByteSearch.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "platform/NeonLanes.h"
#include "platform/Unicode.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUILLON_WIDE_VECTORS 1
#include <immintrin.h>
#endif

namespace quillon::platform {

bool hasWideVectors() {
#ifdef QUILLON_WIDE_VECTORS
    // Checked once, on first use, and kept in a function-local static, whose initialization the
    // language makes thread-safe.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

namespace {

#ifdef QUILLON_WIDE_VECTORS

// Thirty-two positions per step on processors with AVX2, for a lead of `Length` bytes (fixed,
// so the loop is unrolled and its constants stay in registers). Returns the first lead found,
// or sets `at` to where the steps ended and returns npos.
template <std::size_t Length>
__attribute__((target("avx2"))) std::size_t wideSteps(std::string_view text, std::size_t& at,
                                                      const unsigned char* leadBytes,
                                                      const unsigned char* caseBits,
                                                      int alternative) {
    const char* data = text.data();
    __m256i leads[Length];
    __m256i cases[Length];
    for (std::size_t k = 0; k < Length; ++k) {
        leads[k] = _mm256_set1_epi8(static_cast<char>(leadBytes[k]));
        cases[k] = _mm256_set1_epi8(static_cast<char>(caseBits[k]));
    }
    const __m256i other = _mm256_set1_epi8(static_cast<char>(alternative));
    // The highest load reaches byte at + Length + 30, so it stays inside the text. With 40 bytes
    // and a 4-byte lead only at = 0 runs (35 <= 40); from 32 on, the caller's narrower loops take
    // over.
    for (; at + 31 + Length <= text.size(); at += 32) {
        __m256i hits = _mm256_set1_epi8(-1);
        // Lane i stays set only if, for every k, byte at + i + k (with bit 0x20 forced where the
        // lead has a letter) equals lead byte k: a lead starting at position at + i.
        for (std::size_t k = 0; k < Length; ++k) {
            const __m256i bytes =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + k));
            hits = _mm256_and_si256(hits,
                                    _mm256_cmpeq_epi8(_mm256_or_si256(bytes, cases[k]), leads[k]));
        }
        auto mask = static_cast<unsigned>(_mm256_movemask_epi8(hits));
        // The alternative is one byte tested at each start position alone; a negative value turns
        // it off.
        if (alternative >= 0) {
            const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
            mask |= static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, other)));
        }
        if (mask != 0) {
            // The lowest set bit is the earliest position in the step.
            return at + static_cast<std::size_t>(__builtin_ctz(mask));
        }
    }
    return std::string_view::npos;
}

std::size_t wideSteps(std::string_view text, std::size_t& at, const unsigned char* leadBytes,
                      const unsigned char* caseBits, std::size_t length, int alternative) {
    switch (length) {
        case 1:
            return wideSteps<1>(text, at, leadBytes, caseBits, alternative);
        case 2:
            return wideSteps<2>(text, at, leadBytes, caseBits, alternative);
        case 3:
            return wideSteps<3>(text, at, leadBytes, caseBits, alternative);
        // The constructor allows only one to four bytes, so the default case stands for 4.
        default:
            return wideSteps<4>(text, at, leadBytes, caseBits, alternative);
    }
}

#endif

}  // namespace

FoldedLeadFinder::FoldedLeadFinder(std::string_view lead, int alternative)
    : length_(lead.size()), alternative_(alternative) {
    if (lead.empty() || lead.size() > 4) {
        throw std::invalid_argument("FoldedLeadFinder takes a lead of one to four bytes");
    }
    for (std::size_t k = 0; k < length_; ++k) {
        const auto c = static_cast<unsigned char>(lead[k]);
        bytes_[k] = asciiFold(c);
        // Only letters get the 0x20 bit; OR-ing it in turns a byte into a given lowercase ASCII
        // letter only if it is that letter or its uppercase form, so 'A' and 'a' both match a lead
        // 'a'. Other bytes compare exactly.
        caseBits_[k] = isAsciiLetter(c) ? 0x20 : 0;
    }
}

bool FoldedLeadFinder::matchesAt(std::string_view text, std::size_t at) const {
    // The alternative is tested before the length check, so it is found even in the last bytes,
    // where too few remain for the lead. at must be below text.size().
    if (alternative_ >= 0 && static_cast<unsigned char>(text[at]) == alternative_) {
        return true;
    }
    if (at + length_ > text.size()) {
        return false;
    }
    for (std::size_t k = 0; k < length_; ++k) {
        if ((static_cast<unsigned char>(text[at + k]) | caseBits_[k]) != bytes_[k]) {
            return false;
        }
    }
    return true;
}

std::size_t FoldedLeadFinder::next(std::string_view text, std::size_t from) const {
    std::size_t at = from;
#ifdef QUILLON_WIDE_VECTORS
    // Each vector stage leaves at where it stopped, so the next stage resumes there without
    // rescanning.
    if (hasWideVectors()) {
        const std::size_t found = wideSteps(text, at, bytes_, caseBits_, length_, alternative_);
        if (found != std::string_view::npos) {
            return found;
        }
    }
#endif
#if defined(__SSE2__)
    const char* data = text.data();
    // Every load of a step stays inside the text.
    for (; at + 15 + length_ <= text.size(); at += 16) {
        __m128i hits = _mm_set1_epi8(-1);
        for (std::size_t k = 0; k < length_; ++k) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + k));
            const __m128i folded =
                _mm_or_si128(bytes, _mm_set1_epi8(static_cast<char>(caseBits_[k])));
            hits = _mm_and_si128(
                hits, _mm_cmpeq_epi8(folded, _mm_set1_epi8(static_cast<char>(bytes_[k]))));
        }
        int mask = _mm_movemask_epi8(hits);
        if (alternative_ >= 0) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
            mask |= _mm_movemask_epi8(
                _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(alternative_))));
        }
        if (mask != 0) {
            return at + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        }
    }
#elif defined(QUILLON_NEON)
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    for (; at + 15 + length_ <= text.size(); at += 16) {
        uint8x16_t hits = vdupq_n_u8(0xFF);
        for (std::size_t k = 0; k < length_; ++k) {
            const uint8x16_t folded = vorrq_u8(vld1q_u8(data + at + k), vdupq_n_u8(caseBits_[k]));
            hits = vandq_u8(hits, vceqq_u8(folded, vdupq_n_u8(bytes_[k])));
        }
        if (alternative_ >= 0) {
            hits = vorrq_u8(hits, vceqq_u8(vld1q_u8(data + at),
                                           vdupq_n_u8(static_cast<std::uint8_t>(alternative_))));
        }
        if (const std::uint64_t bits = neon::laneBits(hits); bits != 0) {
            return at + neon::firstLane(bits);
        }
    }
#endif
    // Also covers the last positions, where a lead that would run past the end can match only
    // through the alternative.
    for (; at < text.size(); ++at) {
        if (matchesAt(text, at)) {
            return at;
        }
    }
    // npos when nothing matches, unlike ByteSetFinder and ByteClassFinder, which return the text's
    // size.
    return std::string_view::npos;
}

ByteSetFinder::ByteSetFinder(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > 8) {
        throw std::invalid_argument("ByteSetFinder takes one to eight bytes");
    }
    // Each of the eight rows of lanes_ holds one wanted byte repeated sixteen times; member_ marks
    // the same bytes for the byte loop.
    for (std::size_t k = 0; k < 8; ++k) {
        // Unused slots repeat the first byte, so every step makes the same eight comparisons.
        const char c = bytes[k < bytes.size() ? k : 0];
        member_[static_cast<unsigned char>(c)] = true;
        std::fill(std::begin(lanes_[k]), std::end(lanes_[k]), static_cast<unsigned char>(c));
    }
}

std::size_t ByteSetFinder::next(std::string_view text, std::size_t from) const {
    std::size_t at = from;
    const char* data = text.data();
#if defined(__SSE2__)
    for (; at + 16 <= text.size(); at += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        __m128i hits = _mm_setzero_si128();
        for (std::size_t k = 0; k < 8; ++k) {
            // An aligned load, so each row of lanes_ must start on a 16-byte boundary.
            const __m128i lane = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes_[k]));
            hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, lane));
        }
        const int mask = _mm_movemask_epi8(hits);
        if (mask != 0) {
            return at + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        }
    }
#elif defined(QUILLON_NEON)
    for (; at + 16 <= text.size(); at += 16) {
        const uint8x16_t block = vld1q_u8(reinterpret_cast<const std::uint8_t*>(data + at));
        uint8x16_t hits = vdupq_n_u8(0);
        for (std::size_t k = 0; k < 8; ++k) {
            hits = vorrq_u8(hits, vceqq_u8(block, vld1q_u8(lanes_[k])));
        }
        if (const std::uint64_t bits = neon::laneBits(hits); bits != 0) {
            return at + neon::firstLane(bits);
        }
    }
#endif
    // Returns text.size() when no byte of the set occurs, never npos.
    while (at < text.size() && !member_[static_cast<unsigned char>(data[at])]) {
        ++at;
    }
    return at;
}

ByteClassFinder::ByteClassFinder(const std::array<bool, 256>& members) : member_(members) {
    // One group per distinct set of low halves among the high halves.
    std::uint16_t groups[8] = {};
    std::size_t count = 0;
    // Each high half h gets a 16-bit mask of its member low halves, and equal masks share a group
    // bit; byte b is a member exactly when low_[b & 15] and high_[b >> 4] share a bit. For the
    // digits 0x30 to 0x39, h = 3 gives mask 0x03FF as group 0, so high_[3] = 1 and low_[0..9] = 1:
    // '5' (0x35) gives 1 & 1, a member, while 'E' (0x45) meets high_[4] = 0.
    for (std::size_t h = 0; h < 16; ++h) {
        std::uint16_t lows = 0;
        for (std::size_t l = 0; l < 16; ++l) {
            lows = static_cast<std::uint16_t>(lows | (members[h * 16 + l] ? 1u << l : 0u));
        }
        if (lows == 0) {
            continue;
        }
        std::size_t g = 0;
        while (g < count && groups[g] != lows) {
            ++g;
        }
        if (g == count) {
            // Eight groups fill the eight bits of a table byte; a ninth distinct mask ends
            // construction before vectors_ is set.
            if (count == 8) {
                return;  // too many groups: byte by byte
            }
            groups[count++] = lows;
        }
        // Both tables are written at h and at h + 16, because the 32-byte shuffle looks up within
        // each 16-byte half on its own.
        high_[h] = high_[h + 16] = static_cast<unsigned char>(high_[h] | 1u << g);
        for (std::size_t l = 0; l < 16; ++l) {
            if ((lows >> l & 1) != 0) {
                low_[l] = low_[l + 16] = static_cast<unsigned char>(low_[l] | 1u << g);
            }
        }
    }
#if defined(QUILLON_NEON)
    // NEON always has the table look-up; elsewhere the vector form needs AVX2, and without it
    // vectorNext goes byte by byte.
    vectors_ = true;
#else
    vectors_ = hasWideVectors();
#endif
}

#ifdef QUILLON_WIDE_VECTORS
namespace {

// Which of the 32 bytes at `bytes` are members: those whose low half's and high half's groups
// meet.
__attribute__((target("avx2"), always_inline)) inline unsigned classMembers(const char* bytes,
                                                                            __m256i lows,
                                                                            __m256i highs) {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    // The shuffle picks table bytes by the low four bits of each index, so both halves are masked
    // to 0 to 15; with no 8-bit shift, a 16-bit shift plus that mask extracts the high half.
    const __m256i groups = _mm256_and_si256(
        _mm256_shuffle_epi8(lows, _mm256_and_si256(block, nibble)),
        _mm256_shuffle_epi8(highs, _mm256_and_si256(_mm256_srli_epi16(block, 4), nibble)));
    // Lanes whose group bits meet are nonzero; inverting the equal-to-zero mask sets one bit for
    // each member.
    return ~static_cast<unsigned>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(groups, _mm256_setzero_si256())));
}

}  // namespace

// Thirty-two positions per step. The last step reads the text's last 32 bytes, ignoring those
// before `from`, so no byte loop follows. Needs a text of 32 bytes or more.
__attribute__((target("avx2"))) std::size_t ByteClassFinder::vectorNext(std::string_view text,
                                                                        std::size_t from) const {
    const char* data = text.data();
    const std::size_t size = text.size();
    const __m256i lows = _mm256_load_si256(reinterpret_cast<const __m256i*>(low_));
    const __m256i highs = _mm256_load_si256(reinterpret_cast<const __m256i*>(high_));
    std::size_t at = from;
    for (; at + 32 <= size; at += 32) {
        if (const unsigned mask = classMembers(data + at, lows, highs); mask != 0) {
            return at + static_cast<std::size_t>(__builtin_ctz(mask));
        }
    }
    // Text left after the whole steps is covered by re-reading the last 32 bytes and shifting away
    // positions before at. With 40 bytes from 0: the step covers 0 to 31, at = 32, last = 8, the
    // shift is 24, and bit i then stands for position 32 + i. Needs size >= 32, or last would
    // wrap.
    if (at < size) {
        const std::size_t last = size - 32;
        if (const unsigned mask = classMembers(data + last, lows, highs) >> (at - last);
            mask != 0) {
            return at + static_cast<std::size_t>(__builtin_ctz(mask));
        }
    }
    // The text's size, not npos, when no member is found.
    return size;
}
#elif defined(QUILLON_NEON)
namespace {

// Which of the 16 bytes at `bytes` are members, a lane each: table look-ups by each half.
inline uint8x16_t classMembers(const std::uint8_t* bytes, uint8x16_t lows, uint8x16_t highs) {
    const uint8x16_t block = vld1q_u8(bytes);
    // vqtbl1q_u8 indexes one 16-byte table directly; a byte shifted right by 4 is already 0 to 15,
    // so only the low half needs a mask. vtstq_u8 sets a lane to all ones where the groups meet.
    const uint8x16_t groups = vandq_u8(vqtbl1q_u8(lows, vandq_u8(block, vdupq_n_u8(0x0F))),
                                       vqtbl1q_u8(highs, vshrq_n_u8(block, 4)));
    return vtstq_u8(groups, groups);
}

}  // namespace

// Sixteen positions per step; the last step reads the text's last 16 bytes, as the 32-byte
// form does. Needs a text of 16 bytes or more.
std::size_t ByteClassFinder::vectorNext(std::string_view text, std::size_t from) const {
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t size = text.size();
    const uint8x16_t lows = vld1q_u8(low_);
    const uint8x16_t highs = vld1q_u8(high_);
    std::size_t at = from;
    for (; at + 16 <= size; at += 16) {
        if (const std::uint64_t bits = neon::laneBits(classMembers(data + at, lows, highs));
            bits != 0) {
            return at + neon::firstLane(bits);
        }
    }
    if (at < size) {
        const std::size_t last = size - 16;
        // The shift is four bits per position already scanned, so lanes before at drop out.
        if (const std::uint64_t bits =
                neon::laneBits(classMembers(data + last, lows, highs)) >> (4 * (at - last));
            bits != 0) {
            return at + neon::firstLane(bits);
        }
    }
    return size;
}
#else
std::size_t ByteClassFinder::vectorNext(std::string_view text, std::size_t from) const {
    // The same result byte by byte: the first member at or after from, or the text's size.
    while (from < text.size() && !member_[static_cast<unsigned char>(text[from])]) {
        ++from;
    }
    return from;
}
#endif

#ifdef QUILLON_WIDE_VECTORS
namespace {

// Thirty-two positions per step; sets `at` to where the steps ended.
__attribute__((target("avx2"))) std::size_t wideCount(std::string_view text, std::size_t& at,
                                                      char byte) {
    std::size_t count = 0;
    const char* data = text.data();
    const __m256i wanted = _mm256_set1_epi8(byte);
    while (at + 32 <= text.size()) {
        // Per-lane byte counters, summed before any can pass 255.
        __m256i lanes = _mm256_setzero_si256();
        // Each lane gains at most one per step, so 255 steps is the most before an 8-bit counter
        // would wrap. 10,000 bytes give 312 whole steps, a batch of 255 then one of 57, leaving 16
        // bytes for the 16-byte loop.
        const std::size_t steps = std::min<std::size_t>((text.size() - at) / 32, 255);
        for (std::size_t step = 0; step < steps; ++step, at += 32) {
            const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
            // A match compares as 0xFF, that is -1, so subtracting it adds one.
            lanes = _mm256_sub_epi8(lanes, _mm256_cmpeq_epi8(block, wanted));
        }
        // Summing absolute differences against zero adds each eight counters into one of four
        // 64-bit totals.
        const __m256i sums = _mm256_sad_epu8(lanes, _mm256_setzero_si256());
        count += static_cast<std::size_t>(_mm256_extract_epi64(sums, 0)) +
                 static_cast<std::size_t>(_mm256_extract_epi64(sums, 1)) +
                 static_cast<std::size_t>(_mm256_extract_epi64(sums, 2)) +
                 static_cast<std::size_t>(_mm256_extract_epi64(sums, 3));
    }
    return count;
}

}  // namespace
#endif

std::size_t countByte(std::string_view text, char byte) {
    std::size_t count = 0;
    std::size_t at = 0;
    const char* data = text.data();
#ifdef QUILLON_WIDE_VECTORS
    if (hasWideVectors()) {
        count = wideCount(text, at, byte);
    }
#endif
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(byte);
    while (at + 16 <= text.size()) {
        // Per-lane byte counters, summed before any can pass 255.
        __m128i lanes = _mm_setzero_si128();
        const std::size_t steps = std::min<std::size_t>((text.size() - at) / 16, 255);
        for (std::size_t step = 0; step < steps; ++step, at += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(block, wanted));
        }
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        // Each 64-bit total is at most 8 × 255 = 2040, so its low 32 bits hold it whole; the
        // unpack moves the upper total down.
        count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                 static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
    }
#elif defined(QUILLON_NEON)
    const uint8x16_t wanted = vdupq_n_u8(static_cast<std::uint8_t>(byte));
    while (at + 16 <= text.size()) {
        // Per-lane byte counters, summed before any can pass 255.
        uint8x16_t lanes = vdupq_n_u8(0);
        const std::size_t steps = std::min<std::size_t>((text.size() - at) / 16, 255);
        for (std::size_t step = 0; step < steps; ++step, at += 16) {
            const uint8x16_t block = vld1q_u8(reinterpret_cast<const std::uint8_t*>(data + at));
            lanes = vsubq_u8(lanes, vceqq_u8(block, wanted));
        }
        // A widening sum of all sixteen counters, at most 16 × 255 = 4080, which fits its 16-bit
        // result.
        count += vaddlvq_u8(lanes);
    }
#endif
    // Counts the bytes the vector steps left over, or the whole text when no vector path is built.
    for (; at < text.size(); ++at) {
        count += data[at] == byte ? 1 : 0;
    }
    return count;
}

}  // namespace quillon::platform

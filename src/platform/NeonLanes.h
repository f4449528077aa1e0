#pragma once

// Helpers for the 64-bit Arm (NEON) forms of the vector searches: Arm has no byte mask of a
// comparison, so its lanes are narrowed to four bits each of a 64-bit word. Internal to the
// searches; every function is inline and needs only Advanced SIMD, which every 64-bit Arm
// processor has.
#if defined(__aarch64__) && defined(__ARM_NEON)
#define QUILLON_NEON 1
#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

namespace quillon::platform::neon {

// The lanes of a comparison result (each 0xFF or 0) as four bits per lane, lane 0 lowest.
inline std::uint64_t laneBits(uint8x16_t hits) {
    return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(hits), 4)), 0);
}

// The first lane set in `bits` (not zero).
inline std::size_t firstLane(std::uint64_t bits) {
    return static_cast<std::size_t>(__builtin_ctzll(bits)) >> 2;
}

// Each lane set in `bits` once: the bits of one lane but the lowest cleared.
inline std::uint64_t oneBitPerLane(std::uint64_t bits) {
    return bits & 0x1111111111111111ULL;
}

}  // namespace quillon::platform::neon
#endif

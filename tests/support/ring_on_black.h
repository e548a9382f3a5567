// ring_on_black.h -- the greys a ring of the editor's ring colour leaves on a black frame.
#pragma once

#include <cstdint>

// A ring pixel at distance 2 or 3 from the centre: weight 0.5 of 0xEE, truncated, in every channel.
constexpr std::uint32_t kRingHalfOnBlack = 0x777777;

// The grey of the pixel at offset (dx, dy) from a ring's centre; 0 off the ring.
inline std::uint32_t ringOnBlack(int dx, int dy) {
    switch (dx * dx + dy * dy) {
        case 4:
        case 9:
            return kRingHalfOnBlack;
        case 5:
            return 0xAFAFAF;  // 175 a channel
        case 8:
            return 0x9F9F9F;  // 159
        case 10:
            return 0x505050;  // 80
        default:
            return 0x000000;
    }
}

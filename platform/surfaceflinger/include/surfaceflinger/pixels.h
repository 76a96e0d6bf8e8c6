// Pixel helpers shared by the composer and the drawing surface: straight (not
// premultiplied) alpha, "source over" blending.
#pragma once

#include <cstdint>

namespace android {
namespace pixels {

struct Rgba {
    uint8_t r, g, b, a;
};

// Reads one 4-byte pixel of a buffer in format 5 (B, G, R, A) or otherwise R, G, B, A.
inline Rgba load(const uint8_t *p, int32_t format) {
    if (format == 5) {
        return Rgba{p[2], p[1], p[0], p[3]};
    }
    return Rgba{p[0], p[1], p[2], format == 2 ? uint8_t(0xFF) : p[3]};
}

inline void store(uint8_t *p, int32_t format, Rgba c) {
    if (format == 5) {
        p[0] = c.b; p[1] = c.g; p[2] = c.r; p[3] = c.a;
    } else {
        p[0] = c.r; p[1] = c.g; p[2] = c.b; p[3] = c.a;
    }
}

// src over dst, src's alpha scaled by coverage (0..255).
inline Rgba over(Rgba dst, Rgba src, uint32_t coverage = 255) {
    uint32_t sa = src.a * coverage / 255;
    if (sa == 0) {
        return dst;
    }
    if (sa == 255) {
        return Rgba{src.r, src.g, src.b, 255};
    }
    uint32_t da = dst.a * (255 - sa) / 255;
    uint32_t oa = sa + da;
    auto mix = [&](uint32_t s, uint32_t d) { return uint8_t((s * sa + d * da + oa / 2) / oa); };
    return Rgba{mix(src.r, dst.r), mix(src.g, dst.g), mix(src.b, dst.b), uint8_t(oa)};
}

}  // namespace pixels
}  // namespace android

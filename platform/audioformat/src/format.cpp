// Sample-format conversion through a 32-bit (Q0.31) intermediate value.
#define LOG_TAG "audio_utils_format"

#include <audio_utils/format.h>

#include <log/log.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Clamps in 64 bits, so a value past the int32_t range is compared before the cast can cut it; lo
// and hi must fit in int32_t.
int32_t saturate(int64_t v, int64_t lo, int64_t hi) { return static_cast<int32_t>(v < lo ? lo : v > hi ? hi : v); }

// Rounds a Q0.31 value to `bits` bits (to nearest, saturating).
int32_t narrow(int32_t q, int bits) {
    const int shift = 32 - bits;
    // Adding half of the dropped step before the shift rounds to nearest, with ties going up. For
    // 8 bits, 0x12800000 plus 0x800000 is 0x13000000, which shifts to 0x13. The sum is 64-bit
    // because it can pass INT32_MAX.
    const int64_t rounded = (static_cast<int64_t>(q) + (int64_t(1) << (shift - 1))) >> shift;
    return saturate(rounded, -(int64_t(1) << (bits - 1)), (int64_t(1) << (bits - 1)) - 1);
}

// Left-aligns one sample in 32 bits, so full scale matches across the integer formats. Bytes are
// copied out because p may be unaligned, and shifts are done unsigned to keep negative values well
// defined.
int32_t load(const uint8_t *p, audio_format_t format) {
    switch (format) {
    // Flipping the top bit turns offset binary into two's complement: 0x80 becomes 0 and 0xFF
    // becomes 0x7F000000.
    case AUDIO_FORMAT_PCM_8_BIT: return static_cast<int32_t>(static_cast<uint32_t>(p[0] ^ 0x80u) << 24);
    case AUDIO_FORMAT_PCM_16_BIT: {
        int16_t v;
        std::memcpy(&v, p, 2);
        return static_cast<int32_t>(static_cast<uint32_t>(v) << 16);
    }
    case AUDIO_FORMAT_PCM_24_BIT_PACKED:
        return static_cast<int32_t>((uint32_t(p[0]) << 8) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 24));
    case AUDIO_FORMAT_PCM_32_BIT: {
        int32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    case AUDIO_FORMAT_PCM_8_24_BIT: {
        int32_t v;
        std::memcpy(&v, p, 4);
        // The word can hold more than 24 significant bits. Unclamped, 0x7FFFFFFF would shift to
        // 0xFFFFFF00, a small negative value instead of full scale.
        return static_cast<int32_t>(static_cast<uint32_t>(saturate(v, -(1 << 23), (1 << 23) - 1)) << 8);
    }
    case AUDIO_FORMAT_PCM_FLOAT: {
        float f;
        std::memcpy(&f, p, 4);
        // NaN would pass both range checks below and reach an integer cast that is undefined for
        // it, so it becomes silence.
        if (std::isnan(f)) return 0;
        const double scaled = std::floor(static_cast<double>(f) * 2147483648.0 + 0.5);
        if (scaled >= 2147483647.0) return INT32_MAX;
        if (scaled <= -2147483648.0) return INT32_MIN;
        return static_cast<int32_t>(scaled);
    }
    default: return 0;
    }
}

void store(uint8_t *p, audio_format_t format, int32_t q) {
    switch (format) {
    case AUDIO_FORMAT_PCM_8_BIT: p[0] = static_cast<uint8_t>(narrow(q, 8) + 128); break;
    case AUDIO_FORMAT_PCM_16_BIT: {
        const int16_t v = static_cast<int16_t>(narrow(q, 16));
        std::memcpy(p, &v, 2);
        break;
    }
    case AUDIO_FORMAT_PCM_24_BIT_PACKED: {
        const uint32_t v = static_cast<uint32_t>(narrow(q, 24));
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
        p[2] = static_cast<uint8_t>(v >> 16);
        break;
    }
    case AUDIO_FORMAT_PCM_32_BIT: std::memcpy(p, &q, 4); break;
    case AUDIO_FORMAT_PCM_8_24_BIT: {
        const int32_t v = narrow(q, 24);
        std::memcpy(p, &v, 4);
        break;
    }
    case AUDIO_FORMAT_PCM_FLOAT: {
        // The division is done in double; the cast then rounds to float precision, so INT32_MAX
        // comes out as 1.0.
        const float f = static_cast<float>(q / 2147483648.0);
        std::memcpy(p, &f, 4);
        break;
    }
    default: break;
    }
}

}  // namespace

extern "C" void memcpy_by_audio_format(void *dst, audio_format_t dst_format, const void *src,
                                       audio_format_t src_format, size_t count) {
    const size_t dstSize = audio_bytes_per_sample(dst_format);
    const size_t srcSize = audio_bytes_per_sample(src_format);
    if (dstSize == 0 || srcSize == 0) {
        ALOGE("memcpy_by_audio_format: unsupported conversion %#x to %#x", src_format, dst_format);
        return;
    }
    if (count == 0) return;
    if (!dst || !src) {
        ALOGE("memcpy_by_audio_format: null buffer");
        return;
    }
    // Equal formats skip the intermediate value, so bits are kept as they are, including NaN and
    // out-of-range 8.24 words.
    if (dst_format == src_format) {
        std::memmove(dst, src, count * srcSize);
        return;
    }
    const uint8_t *in = static_cast<const uint8_t *>(src);
    uint8_t *out = static_cast<uint8_t *>(dst);
    std::vector<uint8_t> copy;
    const uintptr_t inBegin = reinterpret_cast<uintptr_t>(in), inEnd = inBegin + count * srcSize;
    const uintptr_t outBegin = reinterpret_cast<uintptr_t>(out), outEnd = outBegin + count * dstSize;
    // Identical pointers need no copy because the loop direction below protects unread samples; a
    // shifted overlap has no such guarantee.
    if (out != in && outBegin < inEnd && inBegin < outEnd) {
        copy.assign(in, in + count * srcSize);
        in = copy.data();
    }
    if (dstSize > srcSize) {
        // Widening in place: from the end, so no sample is overwritten before it is read.
        for (size_t i = count; i-- > 0;) store(out + i * dstSize, dst_format, load(in + i * srcSize, src_format));
    } else {
        // Output i ends at or before the start of input i + 1, so going forward is right for
        // narrowing or equal sizes in place.
        for (size_t i = 0; i < count; ++i) store(out + i * dstSize, dst_format, load(in + i * srcSize, src_format));
    }
}

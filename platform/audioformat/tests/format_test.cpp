// Conversion between sample formats: a table of exact values for every pair the audio cast
// uses, round trips, saturation, in-place widening, and refusal of unknown formats.
#include <audio_utils/format.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// One sample in a format, as bytes.
std::vector<uint8_t> u8(uint8_t v) { return {v}; }
// Uses the host's byte order, the same way the converter reads and writes 16-bit samples.
std::vector<uint8_t> i16(int16_t v) {
    std::vector<uint8_t> b(2);
    std::memcpy(b.data(), &v, 2);
    return b;
}
// Puts the low byte first and drops the top byte of v, so -0x800000 becomes 00 00 80.
std::vector<uint8_t> p24(int32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)};
}
std::vector<uint8_t> i32(int32_t v) {
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}
std::vector<uint8_t> f32(float v) {
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}

// The sample count comes from the input's size, so `from` must be a format with a nonzero sample
// size. The 0xEE fill makes bytes the converter failed to write show up as a mismatch instead of
// passing as zeros.
std::vector<uint8_t> convert(audio_format_t to, audio_format_t from, const std::vector<uint8_t> &in) {
    const size_t count = in.size() / audio_bytes_per_sample(from);
    std::vector<uint8_t> out(count * audio_bytes_per_sample(to), 0xEE);
    memcpy_by_audio_format(out.data(), to, in.data(), from, count);
    return out;
}

// Both sides are held as raw bytes, so a float result has to match bit for bit, not just within a
// tolerance.
struct Case {
    audio_format_t from;
    std::vector<uint8_t> in;
    audio_format_t to;
    std::vector<uint8_t> expected;
};

TEST(AudioFormat, ExactValuesForEachPair) {
    const audio_format_t k8 = AUDIO_FORMAT_PCM_8_BIT, k16 = AUDIO_FORMAT_PCM_16_BIT,
                         k24 = AUDIO_FORMAT_PCM_24_BIT_PACKED, k32 = AUDIO_FORMAT_PCM_32_BIT,
                         kQ = AUDIO_FORMAT_PCM_8_24_BIT, kF = AUDIO_FORMAT_PCM_FLOAT;
    // Each row can be traced through the 32-bit intermediate value. The 24-bit 0x123480 loads as
    // 0x12348000; adding 0x8000 gives 0x12350000, and the shift by 16 leaves 0x1235. The 8-bit
    // 0xC0 loads as 0x40000000, which is 0x400000 in 24 bits.
    const std::vector<Case> cases = {
        // from 16 bits: what the cast writes for 8, 24 and 32 bits
        {k16, i16(0), k8, u8(0x80)},
        {k16, i16(32767), k8, u8(0xFF)},
        {k16, i16(-32768), k8, u8(0x00)},
        {k16, i16(0x1234), k8, u8(0x80 + 0x12)},
        {k16, i16(0x1280), k8, u8(0x80 + 0x13)},  // rounds to nearest
        {k16, i16(-1), k8, u8(0x80)},
        {k16, i16(0x1234), k24, p24(0x123400)},
        {k16, i16(-32768), k24, p24(-0x800000)},
        {k16, i16(-1), k24, p24(-0x100)},
        {k16, i16(0x1234), k32, i32(0x12340000)},
        {k16, i16(-32768), k32, i32(std::numeric_limits<int32_t>::min())},
        {k16, i16(-2), k32, i32(-0x20000)},
        {k16, i16(0x4000), kQ, i32(0x400000)},
        {k16, i16(-32768), kF, f32(-1.0f)},
        {k16, i16(16384), kF, f32(0.5f)},
        // back to 16 bits
        {k8, u8(0x80), k16, i16(0)},
        {k8, u8(0xFF), k16, i16(0x7F00)},
        {k8, u8(0x00), k16, i16(-32768)},
        {k24, p24(0x123456), k16, i16(0x1234)},
        {k24, p24(0x123480), k16, i16(0x1235)},
        {k24, p24(0x7FFFFF), k16, i16(32767)},  // rounding saturates
        {k24, p24(-0x800000), k16, i16(-32768)},
        {k32, i32(0x12348000), k16, i16(0x1235)},
        {k32, i32(std::numeric_limits<int32_t>::max()), k16, i16(32767)},
        {k32, i32(std::numeric_limits<int32_t>::min()), k16, i16(-32768)},
        {kQ, i32(0x7FFFFFFF), k16, i16(32767)},  // out of Q8.23 range saturates
        {kF, f32(1.5f), k16, i16(32767)},
        {kF, f32(-2.0f), k16, i16(-32768)},
        {kF, f32(std::nanf("")), k16, i16(0)},
        {kF, f32(0.25f), k16, i16(8192)},
        // between the wider formats
        {k24, p24(0x123456), k32, i32(0x12345600)},
        {k32, i32(0x12345680), k24, p24(0x123457)},
        {k8, u8(0xC0), k24, p24(0x400000)},
        {k32, i32(0x40000000), k8, u8(0xC0)},
    };
    for (const Case &c : cases) {
        // Names the formats of the failing row, since the byte vectors alone do not tell which
        // pair was converted.
        SCOPED_TRACE(::testing::Message() << "from " << c.from << " to " << c.to);
        EXPECT_EQ(convert(c.to, c.from, c.in), c.expected);
    }
}

// Each wide format can represent all 16-bit values exactly, float included thanks to its 24-bit
// significand, so widening and narrowing again must lose nothing.
TEST(AudioFormat, SixteenBitsSurviveARoundTripThroughWiderFormats) {
    std::vector<int16_t> all(65536);
    // Covers every 16-bit value once, from -32768 up to 32767.
    for (int i = 0; i < 65536; ++i) all[i] = static_cast<int16_t>(i - 32768);
    for (audio_format_t wide : {AUDIO_FORMAT_PCM_24_BIT_PACKED, AUDIO_FORMAT_PCM_32_BIT, AUDIO_FORMAT_PCM_8_24_BIT,
                                AUDIO_FORMAT_PCM_FLOAT}) {
        SCOPED_TRACE(wide);
        std::vector<uint8_t> mid(all.size() * audio_bytes_per_sample(wide));
        memcpy_by_audio_format(mid.data(), wide, all.data(), AUDIO_FORMAT_PCM_16_BIT, all.size());
        std::vector<int16_t> back(all.size());
        memcpy_by_audio_format(back.data(), AUDIO_FORMAT_PCM_16_BIT, mid.data(), wide, all.size());
        EXPECT_EQ(back, all);
    }
    // Through 8 bits only the top byte survives, rounded.
    std::vector<uint8_t> narrow(all.size());
    memcpy_by_audio_format(narrow.data(), AUDIO_FORMAT_PCM_8_BIT, all.data(), AUDIO_FORMAT_PCM_16_BIT, all.size());
    std::vector<int16_t> back(all.size());
    memcpy_by_audio_format(back.data(), AUDIO_FORMAT_PCM_16_BIT, narrow.data(), AUDIO_FORMAT_PCM_8_BIT, all.size());
    // Rounding to a multiple of 256 moves a value by at most 128, but saturation at the top moves
    // it further: 32767 becomes 0xFF and comes back as 0x7F00, or 32512, which is 255 away.
    for (size_t i = 0; i < all.size(); ++i) ASSERT_LE(std::abs(back[i] - all[i]), 256) << all[i];
}

TEST(AudioFormat, WidensInPlaceAndCopiesSameFormat) {
    // The cast converts into a buffer that starts with the 16-bit data.
    std::vector<uint8_t> buf(8 * 4);
    // Includes both extremes and small values of either sign, where a wrong sign extension or a
    // sample overwritten too early would show.
    const int16_t samples[8] = {1, -1, 2, -2, 0x1234, -32768, 32767, 0};
    std::memcpy(buf.data(), samples, sizeof(samples));
    // Source and destination start at the same address. Written front to back, the first 4-byte
    // result would destroy the second 2-byte sample before it was read.
    memcpy_by_audio_format(buf.data(), AUDIO_FORMAT_PCM_32_BIT, buf.data(), AUDIO_FORMAT_PCM_16_BIT, 8);
    for (int i = 0; i < 8; ++i) {
        int32_t v;
        std::memcpy(&v, buf.data() + 4 * i, 4);
        // Multiplying stands in for a left shift by 16 and still fits at the extreme: -32768 *
        // 65536 is the smallest int32_t.
        EXPECT_EQ(v, int32_t(samples[i]) * 65536) << i;
    }
    // Narrowing in place works forward.
    memcpy_by_audio_format(buf.data(), AUDIO_FORMAT_PCM_16_BIT, buf.data(), AUDIO_FORMAT_PCM_32_BIT, 8);
    // The widened values have zero low halves, so narrowing needs no rounding and restores the
    // samples exactly in the first 16 bytes.
    EXPECT_EQ(std::memcmp(buf.data(), samples, sizeof(samples)), 0);
    // Overlapping but shifted buffers convert as if copied first.
    std::vector<uint8_t> shifted(2 + 8 * 3);
    // The samples take bytes 2 to 17 and the output bytes 0 to 23. Without a copy neither
    // direction works: backward, writing output 1 to bytes 3 to 5 hits the second byte of sample
    // 0; forward, writing output 2 to bytes 6 to 8 hits the first byte of sample 3.
    std::memcpy(shifted.data() + 2, samples, sizeof(samples));
    memcpy_by_audio_format(shifted.data(), AUDIO_FORMAT_PCM_24_BIT_PACKED, shifted.data() + 2, AUDIO_FORMAT_PCM_16_BIT, 8);
    for (int i = 0; i < 8; ++i) {
        // Only the top byte is read as signed, which gives the whole value its sign. For sample -1
        // the bytes are 00 FF FF, so the sum is 0 + 65280 - 65536 = -256.
        int32_t v = shifted[3 * i] + shifted[3 * i + 1] * 256 + int8_t(shifted[3 * i + 2]) * 65536;
        EXPECT_EQ(v, int32_t(samples[i]) * 256) << i;
    }
    std::vector<int16_t> copy(8);
    // Equal formats take the plain byte copy, here between separate buffers.
    memcpy_by_audio_format(copy.data(), AUDIO_FORMAT_PCM_16_BIT, samples, AUDIO_FORMAT_PCM_16_BIT, 8);
    EXPECT_EQ(std::memcmp(copy.data(), samples, sizeof(samples)), 0);
}

TEST(AudioFormat, UnknownFormatsLeaveTheDestinationAlone) {
    std::vector<uint8_t> dst(16, 0xAB);
    const int16_t src[4] = {1, 2, 3, 4};
    // The first call has an unknown destination format and the second an unknown source format;
    // either one must make the converter return before it writes.
    memcpy_by_audio_format(dst.data(), static_cast<audio_format_t>(0x1000000), src, AUDIO_FORMAT_PCM_16_BIT, 4);
    memcpy_by_audio_format(dst.data(), AUDIO_FORMAT_PCM_16_BIT, src, AUDIO_FORMAT_INVALID, 4);
    EXPECT_EQ(dst, std::vector<uint8_t>(16, 0xAB));
    EXPECT_EQ(audio_bytes_per_sample(AUDIO_FORMAT_PCM_24_BIT_PACKED), 3u);
    // A size of zero is what the converter uses to recognise a format it cannot handle, so the
    // default format has to report it too.
    EXPECT_EQ(audio_bytes_per_sample(AUDIO_FORMAT_DEFAULT), 0u);
}

}  // namespace

// The resampler keeps a tone's frequency and level, stays within its documented output
// bound, keeps channels apart and carries the stream across calls.
#include <kv_resampler.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Feeds generated tones through KV_Resampler_Process and measures what comes out. run() cuts the
// input into calls of a chosen size, checks each call against the output bound and joins the
// results, which frequency() and rms() then measure per channel. A handle carries its position and
// last samples from call to call, so each stream needs a fresh one. The tone made here is the same
// in both channels, so either can be measured.
std::vector<int16_t> stereoSine(double hz, uint32_t rate, size_t frames, double amplitude = 16000) {
    std::vector<int16_t> pcm(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        int16_t v = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * i / rate)));
        pcm[2 * i] = v;
        pcm[2 * i + 1] = v;
    }
    return pcm;
}

// Resamples `in` in frames of `chunk` samples per channel, the way the cast thread does.
std::vector<int16_t> run(KV_RESAMPLER_HANDLE h, const std::vector<int16_t> &in, size_t chunk, uint32_t inRate,
                         uint32_t outRate, uint32_t channels = 2) {
    std::vector<int16_t> out;
    const size_t frames = in.size() / channels;
    for (size_t pos = 0; pos < frames; pos += chunk) {
        // The last call takes what is left: 48000 samples in chunks of 1024 end with a call of
        // 896.
        const size_t n = std::min(chunk, frames - pos);
        // For 1024 samples from 48000 to 44100 Hz this is 940 + 1 = 941 per channel.
        const uint32_t bound = KV_RESAMPLER_MAX_OUT_SAMPLES(n, inRate, outRate);
        const int16_t kCanary = 0x5a5a;
        // Eight samples per channel beyond the bound hold a marker, so a write past the bound is
        // seen and still lands inside the buffer.
        std::vector<int16_t> buf((bound + 8) * channels, kCanary);
        int32_t got = KV_Resampler_Process(h, in.data() + pos * channels, static_cast<int32_t>(n), buf.data());
        EXPECT_GE(got, 0);
        EXPECT_LE(static_cast<uint32_t>(got), bound);
        for (size_t i = bound * channels; i < buf.size(); ++i) EXPECT_EQ(buf[i], kCanary) << "wrote past the bound";
        // EXPECT does not stop the function, so a negative status is taken as 0 to keep the range
        // valid.
        out.insert(out.end(), buf.begin(), buf.begin() + std::max(got, 0) * channels);
    }
    return out;
}

// Frequency from the spacing of rising zero crossings of channel `ch`.
double frequency(const std::vector<int16_t> &pcm, uint32_t rate, uint32_t channels = 2, uint32_t ch = 0) {
    std::vector<double> crossings;
    for (size_t i = 1; i < pcm.size() / channels; ++i) {
        double a = pcm[(i - 1) * channels + ch], b = pcm[i * channels + ch];
        // Places the crossing between two samples by linear interpolation: -100 then 300 crosses
        // 0.25 after the first. b - a cannot be 0, since a is negative and b is not.
        if (a < 0 && b >= 0) crossings.push_back(i - 1 + (-a) / (b - a));
    }
    if (crossings.size() < 2) return 0;
    // N crossings enclose N - 1 periods, so the average runs over the whole stretch between the
    // first and the last.
    return (crossings.size() - 1) * rate / (crossings.back() - crossings.front());
}

// Works in double, so the sum of squares cannot overflow an integer; no samples give 0.
double rms(const std::vector<int16_t> &pcm, uint32_t channels = 2, uint32_t ch = 0) {
    double sum = 0;
    size_t n = pcm.size() / channels;
    for (size_t i = 0; i < n; ++i) sum += double(pcm[i * channels + ch]) * pcm[i * channels + ch];
    return n ? std::sqrt(sum / n) : 0;
}

TEST(Resampler, ToneKeepsItsFrequencyAndLevelAtEveryCastRate) {
    const std::vector<int16_t> in = stereoSine(1000, 48000, 48000);  // 1 s
    const double inRms = rms(in);
    for (uint32_t rate : {8000u, 11025u, 16000u, 22050u, 32000u, 44100u, 88200u, 96000u, 176400u, 192000u}) {
        SCOPED_TRACE(rate);
        KV_RESAMPLER_HANDLE h = KV_Resampler_Create(48000, rate, 2);
        ASSERT_NE(h, nullptr);
        std::vector<int16_t> out = run(h, in, 1024, 48000, rate);
        KV_Resampler_Free(h);
        // The output's length matches the rate (within one sample per call).
        EXPECT_NEAR(double(out.size() / 2), 48000.0 * rate / 48000, 48000 / 1024 + 2);
        EXPECT_NEAR(frequency(out, rate), 1000.0, 10.0);  // within 1 %
        EXPECT_NEAR(frequency(out, rate, 2, 1), 1000.0, 10.0);
        // Interpolating along straight lines lowers a sine slightly, hence a tolerance of 3 % and
        // not equality.
        EXPECT_NEAR(rms(out), inRms, inRms * 0.03);
    }
}

TEST(Resampler, StreamIsContinuousWhateverTheCallSizes) {
    const std::vector<int16_t> in = stereoSine(1000, 48000, 24000);
    KV_RESAMPLER_HANDLE whole = KV_Resampler_Create(48000, 44100, 2);
    KV_RESAMPLER_HANDLE pieces = KV_Resampler_Create(48000, 44100, 2);
    // The chunk is the whole input, 24000 samples per channel, so this is a single call to compare
    // the others with.
    std::vector<int16_t> a = run(whole, in, in.size() / 2, 48000, 44100);
    std::vector<int16_t> b = run(pieces, in, 37, 48000, 44100);
    KV_Resampler_Free(whole);
    KV_Resampler_Free(pieces);
    ASSERT_EQ(a.size(), b.size());
    // Equality is exact because each call subtracts a whole multiple of the output rate from the
    // position, which leaves the fraction used for interpolation unchanged.
    EXPECT_EQ(a, b);
    // Calls of a single sample give at most one output each and lose nothing.
    KV_RESAMPLER_HANDLE tiny = KV_Resampler_Create(48000, 44100, 2);
    std::vector<int16_t> c = run(tiny, in, 1, 48000, 44100);
    KV_Resampler_Free(tiny);
    EXPECT_EQ(c, a);
}

TEST(Resampler, ChannelsStayApartAndSteadyValuesStaySteady) {
    std::vector<int16_t> in(4800 * 2);
    for (size_t i = 0; i < 4800; ++i) {
        in[2 * i] = static_cast<int16_t>(std::lround(12000 * std::sin(2 * M_PI * 1000 * i / 48000)));
        // Between two equal neighbours interpolation returns the same value, so any other output
        // would come from the sine channel or from a bad join between calls.
        in[2 * i + 1] = -1234;
    }
    KV_RESAMPLER_HANDLE h = KV_Resampler_Create(48000, 44100, 2);
    std::vector<int16_t> out = run(h, in, 480, 48000, 44100);
    KV_Resampler_Free(h);
    ASSERT_FALSE(out.empty());
    // Index 0 is included: the first output falls on the first input sample, so the zeros a new
    // handle starts with are not mixed in.
    for (size_t i = 0; i < out.size() / 2; ++i) ASSERT_EQ(out[2 * i + 1], -1234) << i;
    // Full-scale values do not wrap.
    std::vector<int16_t> loud(1000, 32767);
    h = KV_Resampler_Create(48000, 32000, 1);
    // The channel count must match the handle's, because run() uses it to step through the input
    // and to size the buffer.
    std::vector<int16_t> o = run(h, loud, 100, 48000, 32000, 1);
    KV_Resampler_Free(h);
    for (size_t i = 1; i < o.size(); ++i) ASSERT_EQ(o[i], 32767);
}

TEST(Resampler, RefusesWhatItCannotDo) {
    EXPECT_EQ(KV_Resampler_Create(0, 44100, 2), nullptr);
    EXPECT_EQ(KV_Resampler_Create(48000, 0, 2), nullptr);
    EXPECT_EQ(KV_Resampler_Create(48000, 44100, 0), nullptr);
    // One above the limit, like the rate in the next check, to test the edge itself.
    EXPECT_EQ(KV_Resampler_Create(48000, 44100, KV_RESAMPLER_MAX_CHANNELS + 1), nullptr);
    EXPECT_EQ(KV_Resampler_Create(48000, KV_RESAMPLER_MAX_RATE + 1, 2), nullptr);
    int16_t buf[16] = {};
    EXPECT_LT(KV_Resampler_Process(nullptr, buf, 4, buf), 0);
    KV_RESAMPLER_HANDLE h = KV_Resampler_Create(48000, 44100, 2);
    // Both pointers are valid here, so only the negative count can cause the refusal.
    EXPECT_LT(KV_Resampler_Process(h, buf, -1, buf), 0);
    EXPECT_LT(KV_Resampler_Process(h, nullptr, 4, buf), 0);
    // An empty call is no error: it returns 0 samples.
    EXPECT_EQ(KV_Resampler_Process(h, buf, 0, buf), 0);
    KV_Resampler_Free(h);
    // Freeing a null handle does nothing, as with delete.
    KV_Resampler_Free(nullptr);
}

}  // namespace

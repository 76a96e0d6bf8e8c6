// Linear-interpolating resampler. The position of each output sample is kept as an exact
// fraction of input samples (numerator over the output rate), so long streams do not drift.
#include <kv_resampler.h>

#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

namespace {

struct Resampler {
    uint32_t u32InRate;
    uint32_t u32OutRate;
    uint32_t u32Channels;
    // Position of the next output in input samples x u32OutRate, counted from the last
    // sample of the previous call (index 0 of the extended input).
    uint64_t u64Pos;
    std::vector<int16_t> last;  // the previous call's last sample of each channel
};

int16_t clamp16(double v) {
    long r = std::lround(v);
    if (r > 32767) return 32767;
    if (r < -32768) return -32768;
    return static_cast<int16_t>(r);
}

}  // namespace

extern "C" {

KV_RESAMPLER_HANDLE KV_Resampler_Create(uint32_t u32InRate, uint32_t u32OutRate, uint32_t u32Channels) {
    if (u32InRate == 0 || u32OutRate == 0 || u32InRate > KV_RESAMPLER_MAX_RATE || u32OutRate > KV_RESAMPLER_MAX_RATE ||
        u32Channels == 0 || u32Channels > KV_RESAMPLER_MAX_CHANNELS)
        return nullptr;
    Resampler *r = new (std::nothrow) Resampler;
    if (!r) return nullptr;
    r->u32InRate = u32InRate;
    r->u32OutRate = u32OutRate;
    r->u32Channels = u32Channels;
    r->u64Pos = u32OutRate;  // the first output falls on the first input sample
    r->last.assign(u32Channels, 0);
    return r;
}

int32_t KV_Resampler_Process(KV_RESAMPLER_HANDLE hResampler, const int16_t *ps16In, int32_t s32InSamples,
                             int16_t *ps16Out) {
    Resampler *r = static_cast<Resampler *>(hResampler);
    if (!r || (s32InSamples > 0 && (!ps16In || !ps16Out))) return KV_ERR_RESAMPLER_NULL_PTR;
    if (s32InSamples < 0) return KV_ERR_RESAMPLER_INVALID_PARA;
    if (s32InSamples == 0) return 0;

    const uint64_t n = static_cast<uint64_t>(s32InSamples);
    const uint32_t ch = r->u32Channels;
    const uint64_t end = n * r->u32OutRate;  // positions below this have both neighbours
    // Sample `idx` of the extended input: 0 is the previous call's last, 1..n this call's.
    auto at = [&](uint64_t idx, uint32_t c) -> int32_t {
        return idx == 0 ? r->last[c] : ps16In[(idx - 1) * ch + c];
    };
    int32_t out = 0;
    while (r->u64Pos < end) {
        const uint64_t idx = r->u64Pos / r->u32OutRate;
        const double frac = static_cast<double>(r->u64Pos % r->u32OutRate) / r->u32OutRate;
        for (uint32_t c = 0; c < ch; ++c) {
            const int32_t a = at(idx, c);
            const int32_t b = at(idx + 1, c);
            ps16Out[static_cast<size_t>(out) * ch + c] = clamp16(a + frac * (b - a));
        }
        ++out;
        r->u64Pos += r->u32InRate;
    }
    r->u64Pos -= end;
    for (uint32_t c = 0; c < ch; ++c) r->last[c] = ps16In[(n - 1) * ch + c];
    return out;
}

void KV_Resampler_Free(KV_RESAMPLER_HANDLE hResampler) { delete static_cast<Resampler *>(hResampler); }

}  // extern "C"

/* PCM resampler for interleaved signed 16-bit samples. */
#ifndef KV_RESAMPLER_H
#define KV_RESAMPLER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void *KV_RESAMPLER_HANDLE;

#define KV_ERR_RESAMPLER_NULL_PTR ((int32_t)0x80150001u)
#define KV_ERR_RESAMPLER_INVALID_PARA ((int32_t)0x80150002u)

#define KV_RESAMPLER_MAX_RATE 768000u
#define KV_RESAMPLER_MAX_CHANNELS 8u

/* One call of KV_Resampler_Process gives at most this many samples per channel. */
#define KV_RESAMPLER_MAX_OUT_SAMPLES(inSamples, inRate, outRate) \
    ((uint32_t)(((uint64_t)(inSamples) * (uint64_t)(outRate)) / (uint64_t)(inRate) + 1u))

/* A resampler from u32InRate to u32OutRate Hz for u32Channels interleaved channels, or 0. */
KV_RESAMPLER_HANDLE KV_Resampler_Create(uint32_t u32InRate, uint32_t u32OutRate, uint32_t u32Channels);
/* Resamples s32InSamples samples per channel from ps16In into ps16Out, which must hold
 * KV_RESAMPLER_MAX_OUT_SAMPLES(s32InSamples, in, out) x channels samples. The stream is
 * continuous across calls. Returns the samples per channel written, or a negative status. */
int32_t KV_Resampler_Process(KV_RESAMPLER_HANDLE hResampler, const int16_t *ps16In, int32_t s32InSamples,
                             int16_t *ps16Out);
void KV_Resampler_Free(KV_RESAMPLER_HANDLE hResampler);

#ifdef __cplusplus
}
#endif

#endif

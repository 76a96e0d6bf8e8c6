/* Audio sample formats of the platform, as the audio services name them. */
#ifndef KV_SYSTEM_AUDIO_H
#define KV_SYSTEM_AUDIO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    AUDIO_FORMAT_INVALID = 0xFFFFFFFFu,
    AUDIO_FORMAT_DEFAULT = 0,
    AUDIO_FORMAT_PCM_16_BIT = 0x1u,        /* signed 16-bit */
    AUDIO_FORMAT_PCM_8_BIT = 0x2u,         /* unsigned 8-bit, 0x80 is silence */
    AUDIO_FORMAT_PCM_32_BIT = 0x3u,        /* signed 32-bit */
    AUDIO_FORMAT_PCM_8_24_BIT = 0x4u,      /* signed 24-bit value in a 32-bit word (Q8.23) */
    AUDIO_FORMAT_PCM_FLOAT = 0x5u,         /* 32-bit float, full scale -1.0 to 1.0 */
    AUDIO_FORMAT_PCM_24_BIT_PACKED = 0x6u, /* signed 24-bit in 3 bytes, little-endian */
} audio_format_t;

/* Bytes of one sample of a linear PCM format; 0 for any other format. */
static inline size_t audio_bytes_per_sample(audio_format_t format) {
    switch (format) {
    case AUDIO_FORMAT_PCM_8_BIT: return 1;
    case AUDIO_FORMAT_PCM_16_BIT: return 2;
    case AUDIO_FORMAT_PCM_24_BIT_PACKED: return 3;
    case AUDIO_FORMAT_PCM_32_BIT:
    case AUDIO_FORMAT_PCM_8_24_BIT:
    case AUDIO_FORMAT_PCM_FLOAT: return 4;
    default: return 0;
    }
}

#ifdef __cplusplus
}
#endif

#endif

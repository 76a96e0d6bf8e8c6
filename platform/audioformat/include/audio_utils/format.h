/* Conversion of PCM samples between the platform's sample formats. */
#ifndef KV_AUDIO_UTILS_FORMAT_H
#define KV_AUDIO_UTILS_FORMAT_H

#include <system/audio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Converts `count` samples from src (src_format) to dst (dst_format). Narrowing rounds to
 * the nearest value and saturates. dst may be src (in place); other overlaps are handled
 * through a copy. An unknown format logs an error and leaves dst untouched. */
void memcpy_by_audio_format(void *dst, audio_format_t dst_format, const void *src, audio_format_t src_format,
                            size_t count);

#ifdef __cplusplus
}
#endif

#endif

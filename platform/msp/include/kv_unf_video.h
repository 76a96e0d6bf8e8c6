/* Media SDK: the video frame record shared by video output and display snapshots. */
#ifndef KV_UNF_VIDEO_H
#define KV_UNF_VIDEO_H

#include "kv_msp_type.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Pixel formats of a frame (enPixelFormat). */
typedef enum {
    KV_UNF_FORMAT_YUV_SEMIPLANAR_420 = 0,
    KV_UNF_FORMAT_YUV_SEMIPLANAR_422 = 1,
    KV_UNF_FORMAT_YUV_SEMIPLANAR_420_UV = 2,
    KV_UNF_FORMAT_YUV_SEMIPLANAR_444 = 5,
    KV_UNF_FORMAT_YUV_PACKAGE_UYVY = 19,
    KV_UNF_FORMAT_YUV_PACKAGE_YUYV = 20,
    KV_UNF_FORMAT_BUTT = 0x7fffffff
} KV_UNF_VIDEO_FORMAT_E;

/* 400 bytes, one 32-bit word per field; the SDK reads only what it knows. */
typedef struct {
    uint32_t u32FrameIndex;        /* word 0 */
    uint32_t u32YAddr;             /* word 1: luma physical address */
    uint32_t u32CAddr;             /* word 2: chroma physical address */
    uint32_t u32CrAddr;            /* word 3 */
    uint32_t u32YStride;           /* word 4 */
    uint32_t u32CStride;           /* word 5 */
    uint32_t u32CrStride;          /* word 6 */
    uint32_t au32Reserved0[6];     /* words 7..12 */
    uint32_t u32Width;             /* word 13 */
    uint32_t u32Height;            /* word 14 */
    uint32_t u32AspectWidth;       /* word 15 */
    uint32_t u32AspectHeight;      /* word 16 */
    uint32_t u32FrameRate;         /* word 17: frames per second */
    uint32_t u32FrameRateDecimal;  /* word 18 */
    uint32_t enFrameType;          /* word 19 */
    uint32_t bProgressive;         /* word 20 */
    uint32_t enPixelFormat;        /* word 21: KV_UNF_VIDEO_FORMAT_E */
    uint32_t enFieldMode;          /* word 22 */
    uint32_t au32Reserved1[13];    /* words 23..35 */
    uint32_t enColorSpace;         /* word 36 */
    uint32_t au32Reserved2[63];    /* words 37..99 */
} KV_UNF_VIDEO_FRAME_INFO_S;

KV_MSP_ASSERT_LAYOUT(sizeof(KV_UNF_VIDEO_FRAME_INFO_S) == 400, "video frame is 400 bytes");
KV_MSP_ASSERT_LAYOUT(offsetof(KV_UNF_VIDEO_FRAME_INFO_S, u32YAddr) == 4, "word 1");
KV_MSP_ASSERT_LAYOUT(offsetof(KV_UNF_VIDEO_FRAME_INFO_S, u32CAddr) == 8, "word 2");
KV_MSP_ASSERT_LAYOUT(offsetof(KV_UNF_VIDEO_FRAME_INFO_S, u32YStride) == 16, "word 4");
KV_MSP_ASSERT_LAYOUT(offsetof(KV_UNF_VIDEO_FRAME_INFO_S, u32CStride) == 20, "word 5");
KV_MSP_ASSERT_LAYOUT(offsetof(KV_UNF_VIDEO_FRAME_INFO_S, u32Width) == 52, "word 13");
KV_MSP_ASSERT_LAYOUT(offsetof(KV_UNF_VIDEO_FRAME_INFO_S, u32Height) == 56, "word 14");
KV_MSP_ASSERT_LAYOUT(offsetof(KV_UNF_VIDEO_FRAME_INFO_S, u32AspectWidth) == 60, "word 15");
KV_MSP_ASSERT_LAYOUT(offsetof(KV_UNF_VIDEO_FRAME_INFO_S, enPixelFormat) == 84, "word 21");
KV_MSP_ASSERT_LAYOUT(offsetof(KV_UNF_VIDEO_FRAME_INFO_S, enFieldMode) == 88, "word 22");
KV_MSP_ASSERT_LAYOUT(offsetof(KV_UNF_VIDEO_FRAME_INFO_S, enColorSpace) == 144, "word 36");

#ifdef __cplusplus
}
#endif

#endif

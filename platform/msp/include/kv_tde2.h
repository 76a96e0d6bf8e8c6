/* Media SDK: the 2D blit engine (jobs of blits, with colour conversion). */
#ifndef KV_TDE2_H
#define KV_TDE2_H

#include "kv_msp_type.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t KV_TDE_HANDLE;

/* Colour formats (enColorFmt) the system uses. */
#define KV_TDE2_COLOR_FMT_ARGB8888 21u
#define KV_TDE2_COLOR_FMT_YCbCr422 6u
#define KV_TDE2_COLOR_FMT_MB_420 38u
#define KV_TDE2_COLOR_FMT_JPG_420 39u
#define KV_TDE2_COLOR_FMT_MB_422 41u
#define KV_TDE2_COLOR_FMT_MB_444 45u
#define KV_TDE2_COLOR_FMT_BUTT 52u

/* 48 bytes. */
typedef struct {
    uint32_t u32PhyAddr;       /* word 0 */
    uint32_t enColorFmt;       /* word 1 */
    uint32_t u32Height;        /* word 2 */
    uint32_t u32Width;         /* word 3 */
    uint32_t u32Stride;        /* word 4 */
    uint32_t u32ClutPhyAddr;   /* word 5 */
    uint32_t bYCbCrClut;       /* word 6 */
    uint32_t bAlphaMax255;     /* word 7 */
    uint32_t bAlphaExt1555;    /* word 8 */
    uint32_t u32Alpha;         /* word 9 */
    uint32_t u32CbCrPhyAddr;   /* word 10 */
    uint32_t u32CbCrStride;    /* word 11 */
} KV_TDE2_SURFACE_S;
KV_MSP_ASSERT_LAYOUT(sizeof(KV_TDE2_SURFACE_S) == 48, "surface is 48 bytes");
KV_MSP_ASSERT_LAYOUT(offsetof(KV_TDE2_SURFACE_S, u32CbCrPhyAddr) == 40, "word 10");

typedef struct {
    int32_t s32Xpos;
    int32_t s32Ypos;
    uint32_t u32Width;
    uint32_t u32Height;
} KV_TDE2_RECT_S;
KV_MSP_ASSERT_LAYOUT(sizeof(KV_TDE2_RECT_S) == 16, "rectangle is 4 words");

/* 168 bytes. */
typedef struct {
    uint32_t enAluCmd;            /* word 0 */
    uint32_t au32Reserved0[11];   /* words 1..11 */
    uint32_t enClipMode;          /* word 12 */
    KV_TDE2_RECT_S stClipRect;    /* words 13..16 */
    uint32_t u32Reserved17;       /* word 17 */
    uint32_t bResize;             /* word 18 */
    uint32_t au32Reserved1[3];    /* words 19..21 */
    uint8_t u8GlobalAlpha;        /* word 22, first byte */
    uint8_t au8Reserved22[3];
    uint32_t au32Reserved2[2];    /* words 23..24 */
    uint32_t enOutAlphaFrom;      /* word 25 */
    uint32_t au32Reserved3[3];    /* words 26..28 */
    uint32_t enBlendCmd;          /* word 29 */
    uint32_t au32Reserved4[2];    /* words 30..31 */
    uint32_t bCscUserEnable;      /* word 32 */
    uint32_t bCscParamReload;     /* word 33 */
    uint32_t au32Reserved5[2];    /* words 34..35 */
    uint32_t u32CscParamAddr;     /* word 36: physical address of the conversion block */
    uint32_t u32CscParamSize;     /* word 37: its size in bytes */
    uint32_t au32Reserved6[4];    /* words 38..41 */
} KV_TDE2_OPT_S;
KV_MSP_ASSERT_LAYOUT(sizeof(KV_TDE2_OPT_S) == 168, "options are 168 bytes");
KV_MSP_ASSERT_LAYOUT(offsetof(KV_TDE2_OPT_S, stClipRect) == 52, "word 13");
KV_MSP_ASSERT_LAYOUT(offsetof(KV_TDE2_OPT_S, bResize) == 72, "word 18");
KV_MSP_ASSERT_LAYOUT(offsetof(KV_TDE2_OPT_S, u8GlobalAlpha) == 88, "word 22");
KV_MSP_ASSERT_LAYOUT(offsetof(KV_TDE2_OPT_S, enOutAlphaFrom) == 100, "word 25");
KV_MSP_ASSERT_LAYOUT(offsetof(KV_TDE2_OPT_S, enBlendCmd) == 116, "word 29");
KV_MSP_ASSERT_LAYOUT(offsetof(KV_TDE2_OPT_S, bCscUserEnable) == 128, "word 32");
KV_MSP_ASSERT_LAYOUT(offsetof(KV_TDE2_OPT_S, u32CscParamAddr) == 144, "word 36");
KV_MSP_ASSERT_LAYOUT(offsetof(KV_TDE2_OPT_S, u32CscParamSize) == 148, "word 37");

#define KV_ERR_TDE_DEV_NOT_OPEN   ((int32_t)0xA0648001u)
#define KV_ERR_TDE_NULL_PTR       ((int32_t)0xA0648002u)
#define KV_ERR_TDE_INVALID_HANDLE ((int32_t)0xA0648003u)
#define KV_ERR_TDE_INVALID_PARA   ((int32_t)0xA0648004u)
/* What BeginJob returns instead of a handle when it fails. */
#define KV_ERR_TDE_NO_MEM         ((int32_t)0xA0648005u)
#define KV_ERR_TDE_JOB_TIMEOUT    ((int32_t)0xA0648006u)
#define KV_ERR_TDE_INVALID_OPT    ((int32_t)0xA0648007u)

int32_t KV_TDE2_Open(void);
/* A job handle (> 0), or KV_ERR_TDE_NO_MEM. */
KV_TDE_HANDLE KV_TDE2_BeginJob(void);
/* The background and its rectangle may be null. */
int32_t KV_TDE2_Bitblit(KV_TDE_HANDLE s32Handle, const KV_TDE2_SURFACE_S *pstBackGround,
                        const KV_TDE2_RECT_S *pstBackGroundRect, const KV_TDE2_SURFACE_S *pstForeGround,
                        const KV_TDE2_RECT_S *pstForeGroundRect, const KV_TDE2_SURFACE_S *pstDst,
                        const KV_TDE2_RECT_S *pstDstRect, const KV_TDE2_OPT_S *pstOpt);
int32_t KV_TDE2_EndJob(KV_TDE_HANDLE s32Handle, KV_BOOL bSync, KV_BOOL bBlock, uint32_t u32TimeOut);
int32_t KV_TDE2_CancelJob(KV_TDE_HANDLE s32Handle);
int32_t KV_TDE2_WaitForDone(KV_TDE_HANDLE s32Handle);

#ifdef __cplusplus
}
#endif

#endif

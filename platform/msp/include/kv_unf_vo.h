/* Media SDK: video output windows and their frame queues. */
#ifndef KV_UNF_VO_H
#define KV_UNF_VO_H

#include "kv_unf_video.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    KV_UNF_VO_DEV_MODE_NORMAL = 0,
    KV_UNF_VO_DEV_MODE_MOSAIC = 1,
    KV_UNF_VO_DEV_MODE_BUTT
} KV_UNF_VO_DEV_MODE_E;

/* 116 bytes. */
typedef struct {
    uint32_t enDisp;          /* word 0: KV_UNF_DISP_E */
    uint32_t bVirtual;        /* word 1 */
    uint32_t bUseCropRect;    /* word 2 */
    uint32_t bQuickOutput;    /* word 3 */
    uint32_t enAspectCvrs;    /* word 4 */
    uint32_t au32Reserved[24];
} KV_UNF_WINDOW_ATTR_S;
KV_MSP_ASSERT_LAYOUT(sizeof(KV_UNF_WINDOW_ATTR_S) == 116, "window attributes are 116 bytes");
KV_MSP_ASSERT_LAYOUT(offsetof(KV_UNF_WINDOW_ATTR_S, enAspectCvrs) == 16, "word 4");

/* 9 words. */
typedef struct {
    uint32_t enFormat;       /* word 0 */
    uint32_t u32Width;       /* word 1 */
    uint32_t u32Height;      /* word 2 */
    uint32_t u32FrameRate;   /* word 3: in 1/1000 Hz */
    uint32_t bInterlace;     /* word 4 */
    uint32_t enColorSpace;   /* word 5 */
    uint32_t au32Reserved[3];
} KV_UNF_VO_TIMING_S;
KV_MSP_ASSERT_LAYOUT(sizeof(KV_UNF_VO_TIMING_S) == 36, "timing is 9 words");
KV_MSP_ASSERT_LAYOUT(offsetof(KV_UNF_VO_TIMING_S, enColorSpace) == 20, "word 5");

#define KV_ERR_VO_NO_INIT        KV_MSP_STATUS(KV_MSP_FAMILY_VO, 0x0003)
#define KV_ERR_VO_NULL_PTR       KV_MSP_STATUS(KV_MSP_FAMILY_VO, 0x0005)
#define KV_ERR_VO_INVALID_PARA   KV_MSP_STATUS(KV_MSP_FAMILY_VO, 0x0007)
#define KV_ERR_VO_INVALID_OPT    KV_MSP_STATUS(KV_MSP_FAMILY_VO, 0x0008)
#define KV_ERR_VO_WIN_NOT_EXIST  KV_MSP_STATUS(KV_MSP_FAMILY_VO, 0x0009)
#define KV_ERR_VO_CREATE_ERR     KV_MSP_STATUS(KV_MSP_FAMILY_VO, 0x000A)
#define KV_ERR_VO_BUFQUE_FULL    KV_MSP_STATUS(KV_MSP_FAMILY_VO, 0x000B)
#define KV_ERR_VO_BUFQUE_EMPTY   KV_MSP_STATUS(KV_MSP_FAMILY_VO, 0x000C)

/* At most this many windows exist at once, and this many frames wait in a window. */
#define KV_UNF_VO_MAX_WINDOWS 16u
#define KV_UNF_VO_MAX_QUEUED_FRAMES 16u

/* Counted: one DeInit for each Init. */
int32_t KV_UNF_VO_Init(KV_UNF_VO_DEV_MODE_E enDevMode);
int32_t KV_UNF_VO_DeInit(void);
int32_t KV_UNF_VO_CreateWindow(const KV_UNF_WINDOW_ATTR_S *pstWinAttr, KV_HANDLE *phWindow);
int32_t KV_UNF_VO_DestroyWindow(KV_HANDLE hWindow);
int32_t KV_UNF_VO_AttachWindow(KV_HANDLE hWindow, KV_HANDLE hSrc);
int32_t KV_UNF_VO_DetachWindow(KV_HANDLE hWindow, KV_HANDLE hSrc);
int32_t KV_UNF_VO_SetTiming(KV_HANDLE hWindow, const KV_UNF_VO_TIMING_S *pstTiming);
int32_t KV_UNF_VO_SetWindowEnable(KV_HANDLE hWindow, KV_BOOL bEnable);
/* The newest queued frame stays on screen; DeQueueFrame gives back the oldest of the
 * others (KV_ERR_VO_BUFQUE_EMPTY when there is none). The time-out is in ms; 0 does not wait. */
int32_t KV_UNF_VO_QueueFrame(KV_HANDLE hWindow, const KV_UNF_VIDEO_FRAME_INFO_S *pstFrame);
int32_t KV_UNF_VO_DeQueueFrame(KV_HANDLE hWindow, KV_UNF_VIDEO_FRAME_INFO_S *pstFrame, uint32_t u32TimeoutMs);

#ifdef __cplusplus
}
#endif

#endif

/* Media SDK: displays, their output interfaces, the secure-view flag and snapshots. */
#ifndef KV_UNF_DISP_H
#define KV_UNF_DISP_H

#include "kv_unf_video.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    KV_UNF_DISPLAY0 = 0,
    KV_UNF_DISPLAY1 = 1,
    KV_UNF_DISPLAY2 = 2,
    KV_UNF_DISPLAY_BUTT
} KV_UNF_DISP_E;

/* Output interface types (enIntfType). */
#define KV_UNF_DISP_INTF_TYPE_PANEL 9u

typedef struct {
    uint32_t enIntfType;   /* e.g. KV_UNF_DISP_INTF_TYPE_PANEL */
    uint32_t u32IntfIndex;
} KV_UNF_DISP_INTF_S;
KV_MSP_ASSERT_LAYOUT(sizeof(KV_UNF_DISP_INTF_S) == 8, "interface record is 2 words");

typedef struct {
    uint32_t u32Width;
    uint32_t u32Height;
    uint32_t u32CaptureType; /* 1: the picture as shown; 0: the source frame */
} KV_UNF_DISP_SNAPSHOT_ATTR_S;
KV_MSP_ASSERT_LAYOUT(sizeof(KV_UNF_DISP_SNAPSHOT_ATTR_S) == 12, "snapshot attributes are 3 words");

#define KV_ERR_DISP_DEV_NOT_EXIST KV_MSP_STATUS(KV_MSP_FAMILY_DISP, 0x0001)
#define KV_ERR_DISP_NOT_INIT      KV_MSP_STATUS(KV_MSP_FAMILY_DISP, 0x0002)
#define KV_ERR_DISP_NULL_PTR      KV_MSP_STATUS(KV_MSP_FAMILY_DISP, 0x0003)
#define KV_ERR_DISP_INVALID_PARA  KV_MSP_STATUS(KV_MSP_FAMILY_DISP, 0x0004)
#define KV_ERR_DISP_INVALID_OPT   KV_MSP_STATUS(KV_MSP_FAMILY_DISP, 0x0005)
#define KV_ERR_DISP_NOT_OPEN      KV_MSP_STATUS(KV_MSP_FAMILY_DISP, 0x0006)
#define KV_ERR_DISP_NO_SNAPSHOT   KV_MSP_STATUS(KV_MSP_FAMILY_DISP, 0x0007)

/* Counted: one DeInit for each Init. */
int32_t KV_UNF_DISP_Init(void);
int32_t KV_UNF_DISP_DeInit(void);
/* Attach/detach u32IntfNum interface records; attaching an attached interface is counted. */
int32_t KV_UNF_DISP_AttachIntf(KV_UNF_DISP_E enDisp, const KV_UNF_DISP_INTF_S *pstIntf, uint32_t u32IntfNum);
int32_t KV_UNF_DISP_DetachIntf(KV_UNF_DISP_E enDisp, const KV_UNF_DISP_INTF_S *pstIntf, uint32_t u32IntfNum);
/* Counted: one Close for each Open. */
int32_t KV_UNF_DISP_Open(KV_UNF_DISP_E enDisp);
int32_t KV_UNF_DISP_Close(KV_UNF_DISP_E enDisp);
int32_t KV_UNF_DISP_SetSecureViewFlag(KV_UNF_DISP_E enDisp, KV_BOOL bSecure);
int32_t KV_UNF_DISP_SetSnapShotAttr(KV_UNF_DISP_E enDisp, const KV_UNF_DISP_SNAPSHOT_ATTR_S *pstAttr);
/* Fills the frame record; the snapshot is held until ReleaseSnapshot. */
int32_t KV_UNF_DISP_AcquireSnapshot(KV_UNF_DISP_E enDisp, KV_UNF_VIDEO_FRAME_INFO_S *pstFrame);
int32_t KV_UNF_DISP_ReleaseSnapshot(KV_UNF_DISP_E enDisp, KV_UNF_VIDEO_FRAME_INFO_S *pstFrame);

#ifdef __cplusplus
}
#endif

#endif

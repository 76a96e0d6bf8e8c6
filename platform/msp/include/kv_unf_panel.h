/* Media SDK: the panel and its information. */
#ifndef KV_UNF_PANEL_H
#define KV_UNF_PANEL_H

#include "kv_msp_type.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 360 bytes. */
typedef struct {
    char acName[32];
    uint32_t enType;
    uint32_t u32RefreshRate;   /* Hz */
    uint32_t enInterface;
    uint32_t u32BitWidth;
    uint32_t u32Width;         /* byte 48 */
    uint32_t u32Height;        /* byte 52 */
    /* The name's 32 bytes and six words make 56 bytes, so these 76 words (304 bytes) bring the
       record to exactly 360. A field carved out of them must shrink the array by the same number
       of words. */
    uint32_t au32Reserved[76];
} KV_UNF_PANEL_INFO_S;
KV_MSP_ASSERT_LAYOUT(sizeof(KV_UNF_PANEL_INFO_S) == 360, "panel information is 360 bytes");
KV_MSP_ASSERT_LAYOUT(offsetof(KV_UNF_PANEL_INFO_S, u32Width) == 48, "width at byte 48");
KV_MSP_ASSERT_LAYOUT(offsetof(KV_UNF_PANEL_INFO_S, u32Height) == 52, "height at byte 52");

/* With family 0x12 this becomes 0x80120001, which is negative as an int32_t. */
#define KV_ERR_PANEL_NOT_INIT KV_MSP_STATUS(KV_MSP_FAMILY_PANEL, 0x0001)
#define KV_ERR_PANEL_NULL_PTR KV_MSP_STATUS(KV_MSP_FAMILY_PANEL, 0x0002)

/* Counted: one DeInit for each Init. */
int32_t KV_UNF_PANEL_Init(void);
int32_t KV_UNF_PANEL_GetInfo(KV_UNF_PANEL_INFO_S *pstInfo);
int32_t KV_UNF_PANEL_DeInit(void);

#ifdef __cplusplus
}
#endif

#endif

/* Media SDK: the resource manager and its event callback. */
#ifndef KV_UNF_RM_H
#define KV_UNF_RM_H

#include "kv_msp_type.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    KV_UNF_RM_EVENT_WND_LACK = 1,
    KV_UNF_RM_EVENT_WND_CREATED = 2,
    KV_UNF_RM_EVENT_WND_DESTROYED = 4,
    KV_UNF_RM_EVENT_BUTT
} KV_UNF_RM_EVENT_E;

typedef enum {
    KV_UNF_RM_RESOURCE_WINDOW = 0,
    KV_UNF_RM_RESOURCE_BUTT
} KV_UNF_RM_RESOURCE_E;

/* Called on the SDK's own event thread, never with an SDK lock held: it may call the SDK. */
typedef int32_t (*KV_UNF_RM_EVENT_CB_FN)(void *pClient, KV_UNF_RM_EVENT_E enEvent);

#define KV_ERR_RM_NOT_INIT       KV_MSP_STATUS(KV_MSP_FAMILY_RM, 0x0001)
#define KV_ERR_RM_NULL_PTR       KV_MSP_STATUS(KV_MSP_FAMILY_RM, 0x0002)
#define KV_ERR_RM_INVALID_PARA   KV_MSP_STATUS(KV_MSP_FAMILY_RM, 0x0003)
#define KV_ERR_RM_NOT_REGISTERED KV_MSP_STATUS(KV_MSP_FAMILY_RM, 0x0004)
#define KV_ERR_RM_NO_RESOURCE    KV_MSP_STATUS(KV_MSP_FAMILY_RM, 0x0005)

/* Counted: one Deinit for each Init. */
int32_t KV_UNF_RM_Init(void);
int32_t KV_UNF_RM_Deinit(void);
/* u32Param is kept with the registration. Registering the same pair twice is an error. */
int32_t KV_UNF_RM_RegisterCallback(void *pClient, KV_UNF_RM_EVENT_CB_FN pfnCallback, uint32_t u32Param);
/* Does not wait for a callback that is running on the event thread. */
int32_t KV_UNF_RM_UnRegisterCallback(void *pClient, KV_UNF_RM_EVENT_CB_FN pfnCallback);
int32_t KV_UNF_RM_RequestResource(KV_UNF_RM_RESOURCE_E enResource);

#ifdef __cplusplus
}
#endif

#endif

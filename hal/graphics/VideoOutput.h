// The video-output module of the graphics service: one window on display 1 fed with frames
// by physical address, its worker, the panel class and the resource-manager registration.
// State is per process and shared by every service object. Exported unmangled.
#ifndef HWGRAPHICS_VIDEOOUTPUT_H
#define HWGRAPHICS_VIDEOOUTPUT_H

#include <kv_msp.h>

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void *(*KV_WORKER_ROUTINE_FN)(void *pArg);

int init(uint32_t u32Width, uint32_t u32Height);
int vo_window_setting(uint32_t u32Width, uint32_t u32Height);
int vo_deinit(void);
int vo_get_format(void);
int vo_do_framex(uint32_t u32Width, uint32_t u32Height, uint32_t u32C, uint32_t u32PhyAddr);
int vo_do_framex_sync(void);
void *work_queue(void *pArg);

int worker_thread_init(void);
int worker_thread_msg(KV_WORKER_ROUTINE_FN pfnRoutine, void *pArg);

int RM_Register(void);
int RM_unregister(void);
int RM_AcquireResource(void);
int32_t SMP_RM_EVENT_Callback(void *pClient, KV_UNF_RM_EVENT_E enEvent);

int freezeInit(void);
int freezeDeinit(void);
int freezeSetWindowEnable(uint32_t hWindow, uint32_t bEnable);
int freezeDestroyWindow(uint32_t hWindow);

void GetDefaultWindowAttr(KV_UNF_WINDOW_ATTR_S *pstAttr);
// Time of day in milliseconds.
int64_t gettimecost(void);

#ifdef __cplusplus
}
#endif

#endif

// The freeze-frame window wrappers: they act on whatever window the client names.
#define LOG_TAG "FreezeFrame"
#include "VideoOutput.h"

#include <log/log.h>

extern "C" {

// The driver's code is logged in hex on failure and still returned unchanged, so the caller
// decides how to report it.
int freezeInit(void) {
    int s32Ret = KV_UNF_VO_Init(KV_UNF_VO_DEV_MODE_NORMAL);
    if (s32Ret != KV_SUCCESS) ALOGE("KV_UNF_VO_Init err: %#x", s32Ret);
    return s32Ret;
}

int freezeDeinit(void) {
    int s32Ret = KV_UNF_VO_DeInit();
    if (s32Ret != KV_SUCCESS) ALOGE("KV_UNF_VO_DeInit err: %#x", s32Ret);
    return s32Ret;
}

int freezeSetWindowEnable(uint32_t hWindow, uint32_t bEnable) {
    // Collapses bEnable to the driver's two values: 2 enables the window just as 1 does, and only
    // 0 gives KV_FALSE.
    int s32Ret = KV_UNF_VO_SetWindowEnable(hWindow, bEnable ? KV_TRUE : KV_FALSE);
    if (s32Ret != KV_SUCCESS) ALOGE("KV_UNF_VO_SetWindowEnable err: %#x", s32Ret);
    return s32Ret;
}

int freezeDestroyWindow(uint32_t hWindow) {
    int s32Ret = KV_UNF_VO_DestroyWindow(hWindow);
    if (s32Ret != KV_SUCCESS) ALOGE("KV_UNF_VO_DestroyWindow err: %#x", s32Ret);
    return s32Ret;
}

}  // extern "C"

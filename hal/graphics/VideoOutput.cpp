// The video-output module: display 1, its one window, the frame queue, the panel class and
// the resource-manager registration. Per process, shared by every service object.
//
// Locks, in the order they may be taken: g_voMutex (init, window set-up, deinit) before
// g_frameMutex (the queued-frame count) before the worker's own lock. g_panelMutex and
// g_rmMutex are leaves. The
// window handle and the initialised flag are atomics, read by frame queueing and the
// worker without a lock.
#define LOG_TAG "KvGalleryL_VideoBuffer"
#include "VideoOutput.h"

#include <kv_sys.h>
#include <log/log.h>

#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// Shows caller-supplied frames in one window. init brings up the display, the output device and
// the window; vo_do_framex then queues frames, and a frame that raises the count to two or more
// posts work_queue to the worker, which takes one frame back and lowers the count.
// vo_do_framex_sync lets a producer wait for that count to fall. vo_deinit removes the window,
// either on request or on a thread started by the resource manager's window-lack event.
// vo_get_format stands apart and caches the panel's size class.
constexpr KV_HANDLE kVideoSource = 0x700000;

// The invalid handle means there is no window. Writers hold g_voMutex; lock-free readers may see
// the value change between two calls.
std::atomic<uint32_t> hWindow{KV_INVALID_HANDLE};
// Not atomic, unlike the window handle, because it is used only with g_voMutex held.
KV_HANDLE hSrc = KV_INVALID_HANDLE;
KV_UNF_DISP_INTF_S stIntf = {0, 0};
std::atomic<bool> g_bVoInited{false};
// Atomic so that vo_do_framex_sync can poll it without a lock. The mutex is still needed to make
// the increment, the test and the post in vo_do_framex one step.
std::atomic<int> g_s32FrameCount{0};  // changed under g_frameMutex only
std::mutex g_voMutex;
std::mutex g_frameMutex;
std::mutex g_panelMutex;
// -1 means not looked up yet; the size classes are zero or more.
int g_s32PanelType = -1;  // under g_panelMutex
std::mutex g_rmMutex;
bool g_bRmRegistered = false;  // under g_rmMutex
int g_s32RmClient = 0;         // what the resource manager hands back to the callback

void fill_frame(KV_UNF_VIDEO_FRAME_INFO_S *pstFrame, uint32_t u32Width, uint32_t u32Height, uint32_t u32C,
                uint32_t u32PhyAddr) {
    std::memset(pstFrame, 0, sizeof(*pstFrame));
    pstFrame->u32FrameIndex = 1;
    pstFrame->u32YAddr = u32PhyAddr;
    // Chroma lies in the same buffer, 2 * height * u32C bytes after luma: height 1080 and u32C 960
    // give an offset of 2073600, and the stride below becomes 3840. The mask clears the offset's
    // top bit.
    pstFrame->u32CAddr = u32PhyAddr + ((2u * u32Height * u32C) & 0x7FFFFFFFu);
    pstFrame->u32YStride = 4u * u32C;
    pstFrame->u32Width = u32Width;
    pstFrame->u32Height = u32Height;
    pstFrame->u32AspectWidth = 16;
    pstFrame->u32AspectHeight = 9;
    pstFrame->u32FrameRate = 60;
    pstFrame->u32FrameRateDecimal = 0;
    pstFrame->enFrameType = 21;
    pstFrame->bProgressive = 1;
    pstFrame->enPixelFormat = 0;
    pstFrame->enFieldMode = 1;
    pstFrame->enColorSpace = 67;
}

// Disables, detaches and destroys the window after a failed set-up step. bEnabled and
// bAttached say how far the set-up got. The handle is -1 afterwards whatever happens.
int undo_window(int s32Status, bool bEnabled, bool bAttached) {
    int s32Ret;
    // Runs the set-up backwards. A failed disable or detach is only logged and the next step is
    // still tried, since the handle is given up in any case.
    if (bEnabled) {
        s32Ret = KV_UNF_VO_SetWindowEnable(hWindow, KV_FALSE);
        if (s32Ret != KV_SUCCESS)
            ALOGE("ERR :%s LINE %d | KV_UNF_VO_SetWindowEnable(hWindow) Failed ret(%x)", __FUNCTION__, __LINE__, s32Ret);
    }
    if (bAttached) {
        ALOGE("%s LINE %d | KV_UNF_VO_DetachWindow(hWindow)", __FUNCTION__, __LINE__);
        s32Ret = KV_UNF_VO_DetachWindow(hWindow, hSrc);
        if (s32Ret != KV_SUCCESS)
            ALOGE("ERR :%s LINE %d | KV_UNF_VO_DetachWindow(hWindow) Failed ret(%x)", __FUNCTION__, __LINE__, s32Ret);
    }
    s32Ret = KV_UNF_VO_DestroyWindow(hWindow);
    hWindow = KV_INVALID_HANDLE;
    // Normally the caller's set-up error is handed back, so a failing step can return this call
    // directly. Only a failed destroy replaces that error with its own code and also lowers the
    // initialised flag.
    if (s32Ret != KV_SUCCESS) {
        ALOGE("ERR :%s LINE %d | KV_UNF_VO_DestroyWindow(hWindow) Failed ret(%x)", __FUNCTION__, __LINE__, s32Ret);
        g_bVoInited = false;
        return s32Ret;
    }
    return s32Status;
}

// The window set-up; g_voMutex held.
int vo_window_setting_locked(uint32_t u32Width, uint32_t u32Height) {
    KV_UNF_WINDOW_ATTR_S stWinAttr;
    GetDefaultWindowAttr(&stWinAttr);
    // Created into a local first, because queueing and the worker read hWindow without a lock and
    // should see the new handle only once creation has succeeded.
    KV_HANDLE hNew = KV_INVALID_HANDLE;
    int s32Ret = KV_UNF_VO_CreateWindow(&stWinAttr, &hNew);
    if (s32Ret != KV_SUCCESS) {
        ALOGE("ERR :%s LINE %d | KV_UNF_VO_CreateWindow Failed ret(%x)", __FUNCTION__, __LINE__, s32Ret);
        g_bVoInited = false;
        return s32Ret;
    }
    hWindow = hNew;

    hSrc = kVideoSource;
    s32Ret = KV_UNF_VO_AttachWindow(hWindow, hSrc);
    if (s32Ret != KV_SUCCESS) {
        ALOGE("ERR :%s LINE %d | KV_UNF_VO_AttachWindow Failed ret(%x)", __FUNCTION__, __LINE__, s32Ret);
        return undo_window(s32Ret, false, false);
    }

    KV_UNF_VO_TIMING_S stTiming;
    std::memset(&stTiming, 0, sizeof(stTiming));
    stTiming.enFormat = 9;
    stTiming.u32Width = u32Width;
    stTiming.u32Height = u32Height;
    // On a different scale from the frame rate in fill_frame, where the same 60 is written plainly
    // with a separate decimal field.
    stTiming.u32FrameRate = 60000;
    stTiming.bInterlace = 0;
    stTiming.enColorSpace = 67;
    s32Ret = KV_UNF_VO_SetTiming(hWindow, &stTiming);
    if (s32Ret != KV_SUCCESS) {
        ALOGE("ERR :%s LINE %d | KV_UNF_VO_SetTiming Failed ret(%x)", __FUNCTION__, __LINE__, s32Ret);
        // The two flags follow the progress made: false, false before the attach has worked,
        // false, true until the window is enabled, and true, true after that.
        return undo_window(s32Ret, false, true);
    }

    s32Ret = KV_UNF_VO_SetWindowEnable(hWindow, KV_TRUE);
    if (s32Ret != KV_SUCCESS) {
        ALOGE("ERR :%s LINE %d | KV_UNF_VO_SetWindowEnable Failed ret(%x)", __FUNCTION__, __LINE__, s32Ret);
        return undo_window(s32Ret, false, true);
    }

    s32Ret = KV_SYS_Init();
    if (s32Ret != KV_SUCCESS) {
        ALOGE("ERR :%s LINE %d | KV_SYS_Init Failed ret(%x)", __FUNCTION__, __LINE__, s32Ret);
        return undo_window(s32Ret, true, true);
    }
    return 0;
}

void rm_event_deinit() {
    // Runs on a thread of its own: the event thread must not wait for g_voMutex.
    vo_deinit();
}

}  // namespace

extern "C" {

// Clears the structure first, so attributes not named here are zero. A null pointer is ignored.
void GetDefaultWindowAttr(KV_UNF_WINDOW_ATTR_S *pstAttr) {
    if (pstAttr == nullptr) return;
    std::memset(pstAttr, 0, sizeof(*pstAttr));
    pstAttr->enDisp = KV_UNF_DISPLAY1;
    pstAttr->bVirtual = 1;
    pstAttr->bUseCropRect = 0;
    pstAttr->bQuickOutput = 1;
    pstAttr->enAspectCvrs = 6;
}

// Wall-clock milliseconds, with the rest cut off: 2 s and 345678 us give 2345.
int64_t gettimecost(void) {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

// The interface is attached before the display is opened, and video output starts after both. A
// failure in any step up to KV_UNF_VO_Init undoes the earlier ones in reverse. When already
// initialised it returns 0 and ignores the new size. A failed display init returns the SDK's code,
// later failures -1.
int init(uint32_t u32Width, uint32_t u32Height) {
    std::lock_guard<std::mutex> lock(g_voMutex);
    if (g_bVoInited) {
        ALOGI("vo has been Initialized, return");
        return 0;
    }
    stIntf.enIntfType = KV_UNF_DISP_INTF_TYPE_PANEL;
    stIntf.u32IntfIndex = 0;
    int s32Ret = KV_UNF_DISP_Init();
    if (s32Ret != KV_SUCCESS) {
        ALOGE("ERR :%s LINE %d | KV_UNF_DISP_Init Failed ret(%x)", __FUNCTION__, __LINE__, s32Ret);
        return s32Ret;
    }
    s32Ret = KV_UNF_DISP_AttachIntf(KV_UNF_DISPLAY1, &stIntf, 1);
    if (s32Ret != KV_SUCCESS) {
        ALOGE("ERR :%s LINE %d | KV_UNF_DISP_AttachIntf Failed ret(%x)", __FUNCTION__, __LINE__, s32Ret);
        KV_UNF_DISP_DeInit();
        return -1;
    }
    s32Ret = KV_UNF_DISP_Open(KV_UNF_DISPLAY1);
    if (s32Ret != KV_SUCCESS) {
        ALOGE("ERR :%s LINE %d | KV_UNF_DISP_Open Failed ret(%x)", __FUNCTION__, __LINE__, s32Ret);
        KV_UNF_DISP_DetachIntf(KV_UNF_DISPLAY1, &stIntf, 1);
        KV_UNF_DISP_DeInit();
        return -1;
    }
    s32Ret = KV_UNF_VO_Init(KV_UNF_VO_DEV_MODE_NORMAL);
    if (s32Ret != KV_SUCCESS) {
        ALOGE("ERR :%s LINE %d | KV_UNF_VO_Init Failed ret(%x)", __FUNCTION__, __LINE__, s32Ret);
        s32Ret = KV_UNF_DISP_Close(KV_UNF_DISPLAY1);
        if (s32Ret != KV_SUCCESS)
            ALOGE("ERR :%s LINE %d | KV_UNF_DISP_CLOSE Failed ret(%x)", __FUNCTION__, __LINE__, s32Ret);
        KV_UNF_DISP_DetachIntf(KV_UNF_DISPLAY1, &stIntf, 1);
        KV_UNF_DISP_DeInit();
        return -1;
    }
    s32Ret = vo_window_setting_locked(u32Width, u32Height);
    if (s32Ret != 0) {
        ALOGE("ERR :%s LINE %d | vo_window_setting Failed ret(%x)", __FUNCTION__, __LINE__, s32Ret);
        return -1;
    }
    {
        // Frames counted for an earlier window must not carry over to this one. The flag rises
        // last, so work_queue sees it only when the window is ready.
        std::lock_guard<std::mutex> g(g_frameMutex);
        g_s32FrameCount = 0;
    }
    g_bVoInited = true;
    return 0;
}

// For callers that do not hold g_voMutex. init already holds it and calls the locked variant,
// since taking a std::mutex twice on one thread would deadlock.
int vo_window_setting(uint32_t u32Width, uint32_t u32Height) {
    std::lock_guard<std::mutex> lock(g_voMutex);
    return vo_window_setting_locked(u32Width, u32Height);
}

// Can be called again, or from the resource manager's thread at the same time as a client: the
// lock orders the calls and the later one finds the flag down and returns 0.
int vo_deinit(void) {
    std::lock_guard<std::mutex> lock(g_voMutex);
    if (!g_bVoInited) {
        ALOGI("vo has not been initialized, no need to deinit");
        return 0;
    }
    // Lowered before the window is touched, so a work_queue loop that keeps failing to dequeue
    // sees it and stops retrying.
    g_bVoInited = false;
    ALOGI("%s LINE %d | =================vo_deinit================== ", __FUNCTION__, __LINE__);
    // The flag alone is not enough: a later window set-up that failed can leave the module
    // initialised with no window. Failures below are logged, and the remaining steps still run.
    if (hWindow != KV_INVALID_HANDLE) {
        int s32Ret = KV_UNF_VO_SetWindowEnable(hWindow, KV_FALSE);
        if (s32Ret != KV_SUCCESS)
            ALOGE("ERR :%s LINE %d | KV_UNF_VO_SetWindowEnable Failed ret(%x)", __FUNCTION__, __LINE__, s32Ret);
        s32Ret = KV_UNF_VO_DetachWindow(hWindow, hSrc);
        if (s32Ret != KV_SUCCESS)
            ALOGE("ERR :%s LINE %d | KV_UNF_VO_DetachWindow Failed ret(%x)", __FUNCTION__, __LINE__, s32Ret);
        s32Ret = KV_UNF_VO_DestroyWindow(hWindow);
        if (s32Ret != KV_SUCCESS)
            ALOGE("ERR :%s LINE %d | KV_UNF_VO_DestroyWindow Failed ret(%x)", __FUNCTION__, __LINE__, s32Ret);
        hWindow = KV_INVALID_HANDLE;
    }
    return 0;
}

// The lock is held for the whole query, so callers arriving together wait for one panel lookup
// instead of each starting their own.
int vo_get_format(void) {
    std::lock_guard<std::mutex> lock(g_panelMutex);
    if (g_s32PanelType >= 0) return g_s32PanelType;
    KV_UNF_PANEL_INFO_S stPanelInfo;
    int s32Ret = KV_UNF_PANEL_Init();
    if (s32Ret != KV_SUCCESS) ALOGE("failed to init panel, ret = %d", s32Ret);
    std::memset(&stPanelInfo, 0, sizeof(stPanelInfo));
    s32Ret = KV_UNF_PANEL_GetInfo(&stPanelInfo);
    if (s32Ret != KV_SUCCESS) {
        ALOGE("get panel info failed, ret = %d", s32Ret);
        // A failed query may have filled part of the structure. Clearing it gives 0 by 0, which
        // matches no size below and so ends as type 0.
        std::memset(&stPanelInfo, 0, sizeof(stPanelInfo));
    }
    s32Ret = KV_UNF_PANEL_DeInit();
    if (s32Ret != KV_SUCCESS) ALOGE("failed to deinit panel, ret = %d", s32Ret);
    uint32_t u32W = stPanelInfo.u32Width;
    uint32_t u32H = stPanelInfo.u32Height;
    ALOGI("panel Info: width(%d), height(%d)", u32W, u32H);
    int s32Type;
    // Both sides must match exactly. 3840 by 1080 shares type 2 with 3840 by 2160, while 1366 by
    // 768 falls through to 0, the same as 1280 by 720. Type 3 is never produced.
    if (u32W == 1280 && u32H == 720) s32Type = 0;
    else if (u32W == 1920 && u32H == 1080) s32Type = 1;
    else if (u32W == 3840 && (u32H == 1080 || u32H == 2160)) s32Type = 2;
    else if (u32W == 7680 && u32H == 4320) s32Type = 4;
    else {
        ALOGW("unkown Screen resolution, use defalut type: HD");
        s32Type = 0;
    }
    g_s32PanelType = s32Type;
    return s32Type;
}

// From a count of zero, the first frame raises it to 1 and posts nothing; the second raises it to
// 2 and posts a dequeue, so one frame stays with the window. Once the frame is queued the result
// is 0, even if the post fails.
int vo_do_framex(uint32_t u32Width, uint32_t u32Height, uint32_t u32C, uint32_t u32PhyAddr) {
    KV_UNF_VIDEO_FRAME_INFO_S stFrame;
    fill_frame(&stFrame, u32Width, u32Height, u32C, u32PhyAddr);
    int s32Ret = KV_UNF_VO_QueueFrame(hWindow, &stFrame);
    if (s32Ret != KV_SUCCESS) {
        ALOGE("KV_UNF_VO_QueueFrame(%p) failed, Ret = 0x%x", reinterpret_cast<void *>(u32PhyAddr), s32Ret);
        ALOGE("ERR :%s LINE %d | __EER__ vo_do_frame Failed ret(0x%x)", __FUNCTION__, __LINE__, s32Ret);
        return -1;
    }
    // Held across the post, which is why the worker's own lock comes after this one. work_queue
    // takes this mutex too, so it has to run on the worker's thread; calling it directly from here
    // would deadlock.
    std::lock_guard<std::mutex> g(g_frameMutex);
    int s32Count = ++g_s32FrameCount;
    ALOGI("KV_UNF_VO_QueueFrame(%p) success, frameCount = %d", reinterpret_cast<void *>(u32PhyAddr), s32Count);
    if (s32Count >= 2) {
        ALOGD("[%s:%d]  call work_queue to DeQueueFrame, frameCount = %d", __FUNCTION__, __LINE__, s32Count);
        // A post that cannot be made would leave the count up for ever.
        if (worker_thread_msg(work_queue, nullptr) != 0) --g_s32FrameCount;
    }
    return 0;
}

// Sleeps 10 ms before each try and ends with the first frame taken back or when the module is
// deinitialised. The count drops by one either way, which pairs each run with the frame that
// posted it.
void *work_queue(void *) {
    bool bInited = g_bVoInited;
    while (bInited) {
        usleep(10 * 1000);
        KV_UNF_VIDEO_FRAME_INFO_S stDqueframe[1];
        std::memset(stDqueframe, 0, sizeof(stDqueframe));
        int s32Ret = KV_UNF_VO_DeQueueFrame(hWindow, &stDqueframe[0], 0);
        if (s32Ret == KV_SUCCESS) {
            ALOGI("KV_UNF_VO_DeQueueFrame success: stDqueframe[0].u32YAddr = %p\n",
                  reinterpret_cast<void *>(stDqueframe[0].u32YAddr));
            break;
        }
        ALOGE("KV_UNF_VO_DeQueueFrame failed, Ret = %d\n", s32Ret);
        // Read again only after a failed try, so leaving through a successful dequeue keeps it
        // true and the warning below is skipped.
        bInited = g_bVoInited;
    }
    if (!bInited) ALOGW("[%s: %d], vo has not been initialized", __FUNCTION__, __LINE__);
    std::lock_guard<std::mutex> g(g_frameMutex);
    // init may have reset the count to zero while an older job was still running; without the test
    // that job would take it to -1.
    if (g_s32FrameCount > 0) --g_s32FrameCount;
    ALOGI("KV_UNF_VO_DeQueueFrame success, frameCount = %d", g_s32FrameCount.load());
    return nullptr;
}

// Polls every millisecond until at most two frames are counted: at 4, two work_queue runs must
// finish first. It holds no lock while waiting, because the worker needs g_frameMutex to lower the
// count.
int vo_do_framex_sync(void) {
    while (g_s32FrameCount > 2) usleep(1000);
    return 0;
}

// Repeated calls return 0 without registering twice. A failed callback registration undoes the
// manager's init, and the flag is set last, so a later call can start afresh.
int RM_Register(void) {
    std::lock_guard<std::mutex> lock(g_rmMutex);
    if (g_bRmRegistered) {
        ALOGI("RM has been registered, return");
        return 0;
    }
    int s32Ret = KV_UNF_RM_Init();
    if (s32Ret != KV_SUCCESS) {
        ALOGE("ERR :%s LINE %d | KV_UNF_RM_Init Failed ret(%x)", __FUNCTION__, __LINE__, s32Ret);
        return s32Ret;
    }
    s32Ret = KV_UNF_RM_RegisterCallback(&g_s32RmClient, SMP_RM_EVENT_Callback, 1);
    if (s32Ret != KV_SUCCESS) {
        ALOGE("ERR :%s LINE %d | KV_UNF_RM_RegisterCallback Failed ret(%x)", __FUNCTION__, __LINE__, s32Ret);
        KV_UNF_RM_Deinit();
        return s32Ret;
    }
    g_bRmRegistered = true;
    return 0;
}

int RM_unregister(void) {
    std::lock_guard<std::mutex> lock(g_rmMutex);
    if (!g_bRmRegistered) {
        ALOGI("RM has been unregister, return");
        return 0;
    }
    // The client address and callback must be the pair given at registration. A failure is only
    // logged, and the manager is still deinitialised and the flag cleared.
    if (KV_UNF_RM_UnRegisterCallback(&g_s32RmClient, SMP_RM_EVENT_Callback) != KV_SUCCESS)
        ALOGE("KV_UNF_RM_unRegisterCallback failed");
    KV_UNF_RM_Deinit();
    g_bRmRegistered = false;
    return 0;
}

int RM_AcquireResource(void) {
    bool bRegistered;
    {
        // Released before RM_Register, which takes the same mutex. If two threads both read false,
        // the second finds the flag set inside RM_Register and returns 0.
        std::lock_guard<std::mutex> lock(g_rmMutex);
        bRegistered = g_bRmRegistered;
    }
    if (!bRegistered) {
        ALOGW("RM has not been register before, register now");
        int s32Ret = RM_Register();
        // A failed registration does not stop the request; the caller gets the request's own
        // result.
        if (s32Ret != 0) ALOGE("RM register failed, ret = 0x%x", s32Ret);
    }
    return KV_UNF_RM_RequestResource(KV_UNF_RM_RESOURCE_WINDOW);
}

// Only the window-lack event leads to action; the others are just logged. The client pointer is
// unused, and the result is 0 in each case.
int32_t SMP_RM_EVENT_Callback(void *, KV_UNF_RM_EVENT_E enEvent) {
    switch (enEvent) {
    case KV_UNF_RM_EVENT_WND_LACK:
        ALOGI("KV_UNF_RM_EVENT_WND_LACK!\n");
        // This is the SDK's thread, and whoever holds g_voMutex may be waiting on the SDK:
        // tear the window down elsewhere.
        try {
            // Nothing joins this thread, and it may run after a client has already deinitialised;
            // vo_deinit then finds the flag down and returns. A failure to start it is caught here
            // so that no exception passes into the SDK's code.
            std::thread(rm_event_deinit).detach();
        } catch (const std::system_error &e) {
            ALOGE("SMP_RM_EVENT_Callback: cannot start the deinit: %s", e.what());
        }
        break;
    case KV_UNF_RM_EVENT_WND_CREATED:
        ALOGI("KV_UNF_RM_EVENT_WND_CREATED!\n");
        break;
    case KV_UNF_RM_EVENT_WND_DESTROYED:
        ALOGI("KV_UNF_RM_EVENT_WND_DESTROYED!\n");
        break;
    default:
        ALOGI("KV_UNF_RM_EVENT_WND_BUTT!\n");
        break;
    }
    return 0;
}

}  // extern "C"

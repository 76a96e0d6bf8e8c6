// The video output sub-service (one platform operation per method) and its window table.
#include "HwmediahalVout.h"

#include <kv_safestr.h>

// Hands video-output calls to the platform table held in pstDevice_vout and keeps a record of the
// windows made through it. A call runs through forward, or through VOUT_DEVICE_OR where more steps
// follow, so a missing table is answered with -1 before the platform is touched. Creating a window
// claims an entry in g_astVoutContext and adds a relation for the calling process, attaching an
// input updates that relation, and destroying the window removes both. The platform is called
// first in each of these, and the tables follow only when it succeeded.
std::atomic<_VOUT_DEVICE_S*> pstDevice_vout{nullptr};

// One entry per recorded window, found by u32WinHdl. A u32WinHdl of 0 marks the entry free, and
// u32VoutHdl holds the channel the window was created on.
HwVoutContextDat g_astVoutContext[HW_VOUT_CONTEXT_MAX];
// Guards the fields of g_astVoutContext. It is held for one search or one change, not across
// platform calls or the relation functions.
std::mutex g_voutContextMutex;

// The table, read once; a missing one is logged and the method answers with __VA_ARGS__.
#define VOUT_DEVICE_OR(...)                               \
    _VOUT_DEVICE_S* const pstDev = pstDevice_vout.load(); \
    if (pstDev == nullptr) {                              \
        MH_LOGE("pstDevice_vout is NULL");                \
        __VA_ARGS__;                                      \
    }

MH_NS_BEGIN

namespace {

// Runs fnOp on the table and passes its status on unchanged. A refusal inside fnOp is logged like
// a platform failure, so -1 appears as "failed:0xffffffff". pszFunc must come from the caller,
// because __FUNCTION__ used here would name this helper in the log.
template <typename FN>
int32_t forward(const char* pszFunc, const char* pszOp, FN fnOp) {
    // Loaded once, so the pointer that was checked is the pointer that is used. A second load
    // could return null after a ServiceVoutOpen on another thread.
    _VOUT_DEVICE_S* const pstDev = pstDevice_vout.load();
    if (pstDev == nullptr) {
        MH_LOGE_RAW("[%s:%d] pstDevice_vout is NULL", pszFunc, __LINE__);
        return -1;
    }
    int32_t s32Ret = fnOp(pstDev);
    // A null pszOp silences this message only; the missing table above is still logged.
    if (s32Ret != 0 && pszOp != nullptr) MH_LOGE_RAW("[%s:%d] %s failed:0x%x", pszFunc, __LINE__, pszOp, s32Ret);
    return s32Ret;
}

// A setter of a platform record of u32Size bytes.
template <typename FN>
int32_t setRecord(const char* pszFunc, const char* pszOp, const hidl_vec<uint8_t>& vecRecord, size_t u32Size, FN fnOp) {
    // Capturing by reference is fine because forward calls the lambda before it returns. The size
    // check sits inside it, so a missing table is reported ahead of a record that does not fit.
    return forward(pszFunc, pszOp, [&](_VOUT_DEVICE_S* d) {
        if (!mhRecordFits(pszFunc, vecRecord, u32Size, false)) return -1;
        return fnOp(d, vecRecord.data());
    });
}

// A getter of a platform record; pszOp null: a failure is not logged.
template <typename CB, typename FN>
Return<void> getRecord(const char* pszFunc, const char* pszOp, size_t u32Size, const CB& fnCb, FN fnOp) {
    // This is the answer when the table is missing, since mhGetRecord is then not reached and
    // nothing replaces it.
    hidl_vec<uint8_t> vecOut = mhZeroByte();
    int32_t s32Ret = forward(pszFunc, pszOp, [&](_VOUT_DEVICE_S* d) {
        return mhGetRecord(pszFunc, u32Size, [&](void* p) { return fnOp(d, p); }, &vecOut);
    });
    // Runs on success and on failure alike: a HIDL client waits for its one callback and reads the
    // status from it.
    fnCb(s32Ret, vecOut);
    return Void();
}

// With the table missing the client gets -1 and four zeros. After a failing operation it gets
// whatever the platform left in the four values.
template <typename CB, typename FN>
Return<void> getRect(const char* pszFunc, const char* pszOp, const CB& fnCb, FN fnOp) {
    int32_t x = 0;
    int32_t y = 0;
    uint32_t w = 0;
    uint32_t h = 0;
    int32_t s32Ret = forward(pszFunc, pszOp, [&](_VOUT_DEVICE_S* d) { return fnOp(d, &x, &y, &w, &h); });
    fnCb(s32Ret, x, y, w, h);
    return Void();
}

// The window-table entry of a window (null when none holds it).
HwVoutContextDat* findContext(uint32_t u32WinHdl) {
    // 0 marks a free entry, so without this test a search for window 0 would return the first free
    // one.
    if (u32WinHdl == 0) return nullptr;
    std::lock_guard<std::mutex> l(g_voutContextMutex);
    for (HwVoutContextDat& e : g_astVoutContext) {
        // The pointer stays valid because the table is a static array, but the lock ends with the
        // return. The entry may be changed by then, which is why clearContext compares the window
        // again.
        if (e.u32WinHdl == u32WinHdl) return &e;
    }
    return nullptr;
}

// Searching and filling happen under one lock, so two windows created at the same time get
// different entries. Gives null when the table is full. u32WinHdl must not be 0, or the entry
// would still count as free.
HwVoutContextDat* claimContext(uint32_t u32Chan, uint32_t u32WinHdl) {
    std::lock_guard<std::mutex> l(g_voutContextMutex);
    for (HwVoutContextDat& e : g_astVoutContext) {
        if (e.u32WinHdl == 0) {
            e.u32VoutHdl = u32Chan;
            e.u32WinHdl = u32WinHdl;
            return &e;
        }
    }
    return nullptr;
}

// Clears the entry if it still holds the window (a release may have cleared it meanwhile).
void clearContext(HwVoutContextDat* pstCtx, uint32_t u32WinHdl) {
    std::lock_guard<std::mutex> l(g_voutContextMutex);
    // If the entry was released and claimed again for window 9 while the caller was destroying
    // window 5, the handles differ and the new owner's entry stays.
    if (pstCtx->u32WinHdl == u32WinHdl) {
        pstCtx->u32VoutHdl = 0;
        pstCtx->u32WinHdl = 0;
    }
}

}  // namespace

// Fetches the table only when the process has none yet, so a further instance shares the first
// one's pointer. When the fetch fails the object still exists, and its forwarding methods answer
// -1 until ServiceVoutOpen obtains a table.
HwmediahalVout::HwmediahalVout() {
    if (pstDevice_vout.load() == nullptr) {
        _VOUT_DEVICE_S* pstDev = getVoutDevice();
        if (pstDev == nullptr) MH_LOGE("getVoutDevice failed");
        pstDevice_vout.store(pstDev);
    }
}

Return<int32_t> HwmediahalVout::VoutInit() {
    return forward(__FUNCTION__, "vout_init", [](_VOUT_DEVICE_S* d) { return d->vout_init(d, nullptr); });
}

Return<int32_t> HwmediahalVout::VoutTerm() {
    return forward(__FUNCTION__, "vout_term", [](_VOUT_DEVICE_S* d) { return d->vout_term(d, nullptr); });
}

// The handle handed out is 0 when the table is missing or the attributes are refused, as the
// platform is then not called.
Return<void> HwmediahalVout::VoutOpenChannel(const hidl_vec<uint8_t>& attr, VoutOpenChannel_cb _hidl_cb) {
    uint32_t hChan = 0;
    int32_t s32Ret = forward(__FUNCTION__, "vout_open_channel", [&](_VOUT_DEVICE_S* d) {
        // The last argument is true here and false in setRecord. It goes together with
        // mhRecordOrNull below, which prepares the optional attributes for the platform.
        if (!mhRecordFits(__FUNCTION__, attr, HAL_VOUT_CHANNEL_ATTR_SIZE, true)) return -1;
        return d->vout_open_channel(d, &hChan, mhRecordOrNull(attr));
    });
    _hidl_cb(s32Ret, hChan);
    return Void();
}

// Leaves the window table alone: its entries are keyed by window and are cleared one by one when a
// window goes.
Return<int32_t> HwmediahalVout::VoutCloseChannel(uint32_t hChan) {
    return forward(__FUNCTION__, "vout_close_channel",
                   [=](_VOUT_DEVICE_S* d) { return d->vout_close_channel(d, hChan, nullptr); });
}

Return<void> HwmediahalVout::VoutGetCapability(VoutGetCapability_cb _hidl_cb) {
    return getRecord(__FUNCTION__, "vout_get_capability", HAL_VOUT_CAPABILITY_SIZE, _hidl_cb,
                     [](_VOUT_DEVICE_S* d, void* p) { return d->vout_get_capability(d, p); });
}

// Fetches the table again and answers 0 even when none was obtained. The client then notices at
// its next forwarded call, which answers -1.
Return<int32_t> HwmediahalVout::ServiceVoutOpen(const hidl_vec<uint8_t>& /* unused */) {
    _VOUT_DEVICE_S* pstDev = getVoutDevice();
    // Stored before the null test, so a failed fetch also replaces a table that was there before.
    pstDevice_vout.store(pstDev);
    if (pstDev == nullptr) MH_LOGE("vout_open failed:0x%x", 0);
    return 0;
}

// Keeps pstDevice_vout, which the whole process shares, so calls go on working after a close.
Return<int32_t> HwmediahalVout::ServiceVoutClose() { return 0; }

// Attaches in the platform first and then notes the input in the window's relation. Here a failing
// relation step becomes the method's answer, unlike in VoutWindowCreate and VoutWindowDestroy,
// although the platform has already attached the input.
Return<int32_t> HwmediahalVout::VoutWindowAttachInput(uint32_t hWin, uint32_t hInput) {
    VOUT_DEVICE_OR(return -1);
    int32_t s32Ret = pstDev->vout_window_attach_input(pstDev, hWin, hInput);
    if (s32Ret != 0) {
        MH_LOGE("vout_window_attach_input failed:0x%x", s32Ret);
        return s32Ret;
    }
    HwVoutContextDat* pstCtx = findContext(hWin);
    // A window that found no free entry at creation has no relation to adjust, so the platform's
    // success is the whole answer.
    if (pstCtx == nullptr) return 0;
    s32Ret = HwhalResmngAdjustAvVoutRelation(pstCtx, hInput);
    if (s32Ret != 0) MH_LOGE("HwhalResmngAdjustAvVoutRelation failed!");
    return s32Ret;
}

Return<int32_t> HwmediahalVout::VoutWindowDetachInput(uint32_t hWin, uint32_t hInput) {
    return forward(__FUNCTION__, "vout_window_detach_input",
                   [=](_VOUT_DEVICE_S* d) { return d->vout_window_detach_input(d, hWin, hInput); });
}

Return<int32_t> HwmediahalVout::VoutWindowMute(uint32_t hWin) {
    return forward(__FUNCTION__, "vout_window_mute", [=](_VOUT_DEVICE_S* d) { return d->vout_window_mute(d, hWin); });
}

Return<int32_t> HwmediahalVout::VoutWindowUnmute(uint32_t hWin) {
    return forward(__FUNCTION__, "vout_window_unmute",
                   [=](_VOUT_DEVICE_S* d) { return d->vout_window_unmute(d, hWin); });
}

// Checks the attributes, creates the window, records it and only then answers. Each way out calls
// _hidl_cb once.
Return<void> HwmediahalVout::VoutWindowCreate(uint32_t hChan, const hidl_vec<uint8_t>& attr,
                                              VoutWindowCreate_cb _hidl_cb) {
    uint32_t hWin = 0;
    // Both statements are passed as the macro's arguments, so the callback and the return run only
    // when the table is missing.
    VOUT_DEVICE_OR(_hidl_cb(-1, hWin); return Void());
    if (!mhRecordFits(__FUNCTION__, attr, HAL_VOUT_WINDOW_ATTR_SIZE, true)) {
        _hidl_cb(-1, hWin);
        return Void();
    }
    int32_t s32Ret = pstDev->vout_window_create(pstDev, hChan, &hWin, mhRecordOrNull(attr));
    if (s32Ret != 0) {
        MH_LOGE("vout_window_create failed:0x%x", s32Ret);
        _hidl_cb(s32Ret, hWin);
        return Void();
    }
    // Claimed after the platform call because the handle is not known earlier. When the table is
    // full pstCtx is null, the relation is skipped as well and the client still gets its window.
    HwVoutContextDat* pstCtx = claimContext(hChan, hWin);
    // The window exists and works even when it cannot be recorded: a failed bookkeeping
    // step is logged, the answer stays the platform's.
    if (pstCtx != nullptr && HwhalResmngAddAvVoutRelation(pstCtx, pstDev, mhCallingPid()) != 0) {
        MH_LOGE("HwhalResmngAddAvVoutRelation failed!");
    }
    _hidl_cb(0, hWin);
    return Void();
}

// A failing platform destroy leaves the entry and the relation in place, since the window still
// exists and can be destroyed later.
Return<int32_t> HwmediahalVout::VoutWindowDestroy(uint32_t hChan, uint32_t hWin) {
    VOUT_DEVICE_OR(return -1);
    int32_t s32Ret = pstDev->vout_window_destroy(pstDev, hChan, hWin, nullptr);
    if (s32Ret != 0) {
        MH_LOGE("vout_window_destroy failed:0x%x", s32Ret);
        return s32Ret;
    }
    HwVoutContextDat* pstCtx = findContext(hWin);
    if (pstCtx == nullptr) return 0;
    // The platform destroyed the window: a missing relation is only a bookkeeping failure.
    if (HwhalResmngDelAvVoutRelation(hWin) != 0) MH_LOGE("HwhalResmngDelAvVoutRelation failed!");
    // Done last and by handle, because the entry was found under a lock that has been released
    // since.
    clearContext(pstCtx, hWin);
    return 0;
}

// Passes no operation name, so a display that cannot be read gives the client a status but no log
// line.
Return<void> HwmediahalVout::VoutDisplayGet(uint32_t display, VoutDisplayGet_cb _hidl_cb) {
    return getRecord(__FUNCTION__, nullptr, HAL_VOUT_DISPLAY_SETTINGS_SIZE, _hidl_cb,
                     [=](_VOUT_DEVICE_S* d, void* p) { return d->vout_display_get(d, display, p); });
}

Return<int32_t> HwmediahalVout::VoutDisplaySet(uint32_t display, const hidl_vec<uint8_t>& settings) {
    return setRecord(__FUNCTION__, "vout_display_set", settings, HAL_VOUT_DISPLAY_SETTINGS_SIZE,
                     [=](_VOUT_DEVICE_S* d, const void* p) { return d->vout_display_set(d, display, p); });
}

Return<void> HwmediahalVout::VoutWindowGetInputRect(uint32_t hWin, VoutWindowGetInputRect_cb _hidl_cb) {
    return getRect(__FUNCTION__, "vout_window_get_input_rect", _hidl_cb,
                   [=](_VOUT_DEVICE_S* d, int32_t* x, int32_t* y, uint32_t* w, uint32_t* h) {
                       return d->vout_window_get_input_rect(d, hWin, x, y, w, h);
                   });
}

Return<int32_t> HwmediahalVout::VoutWindowSetInputRect(uint32_t hWin, int32_t x, int32_t y, uint32_t w, uint32_t h) {
    return forward(__FUNCTION__, "vout_window_set_input_rect",
                   [=](_VOUT_DEVICE_S* d) { return d->vout_window_set_input_rect(d, hWin, x, y, w, h); });
}

Return<int32_t> HwmediahalVout::VoutWindowSetOutputRect(uint32_t hWin, int32_t x, int32_t y, uint32_t w, uint32_t h) {
    return forward(__FUNCTION__, "vout_window_set_output_rect",
                   [=](_VOUT_DEVICE_S* d) { return d->vout_window_set_output_rect(d, hWin, x, y, w, h); });
}

Return<void> HwmediahalVout::VoutWindowGet(uint32_t hWin, VoutWindowGet_cb _hidl_cb) {
    return getRecord(__FUNCTION__, "vout_window_get", HAL_VOUT_WINDOW_SETTINGS_SIZE, _hidl_cb,
                     [=](_VOUT_DEVICE_S* d, void* p) { return d->vout_window_get(d, hWin, p); });
}

Return<int32_t> HwmediahalVout::VoutWindowSet(uint32_t hWin, const hidl_vec<uint8_t>& settings) {
    return setRecord(__FUNCTION__, "vout_window_set", settings, HAL_VOUT_WINDOW_SETTINGS_SIZE,
                     [=](_VOUT_DEVICE_S* d, const void* p) { return d->vout_window_set(d, hWin, p); });
}

Return<int32_t> HwmediahalVout::VoutWindowSetZorder(uint32_t hWin, uint32_t zorder) {
    return forward(__FUNCTION__, "vout_window_set_zorder",
                   [=](_VOUT_DEVICE_S* d) { return d->vout_window_set_zorder(d, hWin, zorder); });
}

Return<int32_t> HwmediahalVout::VoutWindowFreeze(uint32_t hWin) {
    return forward(__FUNCTION__, "vout_window_freeze",
                   [=](_VOUT_DEVICE_S* d) { return d->vout_window_freeze(d, hWin); });
}

Return<int32_t> HwmediahalVout::VoutWindowUnfreeze(uint32_t hWin) {
    return forward(__FUNCTION__, "vout_window_unfreeze",
                   [=](_VOUT_DEVICE_S* d) { return d->vout_window_unfreeze(d, hWin); });
}

Return<int32_t> HwmediahalVout::VoutWindowSetVideoRect(uint32_t hWin, int32_t x, int32_t y, uint32_t w, uint32_t h) {
    return forward(__FUNCTION__, "vout_window_set_video_rect",
                   [=](_VOUT_DEVICE_S* d) { return d->vout_window_set_video_rect(d, hWin, x, y, w, h); });
}

Return<void> HwmediahalVout::VoutWindowGetVideoRect(uint32_t hWin, VoutWindowGetVideoRect_cb _hidl_cb) {
    return getRect(__FUNCTION__, "vout_window_get_video_rect", _hidl_cb,
                   [=](_VOUT_DEVICE_S* d, int32_t* x, int32_t* y, uint32_t* w, uint32_t* h) {
                       return d->vout_window_get_video_rect(d, hWin, x, y, w, h);
                   });
}

// The operation is optional in the platform's table, so its slot is tested before the call; an
// empty one answers -1.
Return<int32_t> HwmediahalVout::VoutWindowCloseHdrPath(uint32_t hWin, uint32_t value) {
    VOUT_DEVICE_OR(return -1);
    if (pstDev->vout_window_close_hdr_path == nullptr) {
        MH_LOGE("unsupport");
        return -1;
    }
    // Only the low byte reaches the platform: 0x1FF arrives as 0xFF and 0x100 as 0.
    int32_t s32Ret = pstDev->vout_window_close_hdr_path(pstDev, hWin, static_cast<uint8_t>(value & 0xFF));
    MH_LOG_FAILED(s32Ret, "vout_window_close_hdr_path");
    return s32Ret;
}

Return<void> HwmediahalVout::VoutWindowGetHdrType(uint32_t hWin, VoutWindowGetHdrType_cb _hidl_cb) {
    // The client receives this value together with -1 when the table or the operation is missing.
    uint32_t u32Type = 7;
    VOUT_DEVICE_OR(_hidl_cb(-1, u32Type); return Void());
    if (pstDev->vout_window_get_hdr_type == nullptr) {
        MH_LOGE("unsupport");
        _hidl_cb(-1, u32Type);
        return Void();
    }
    int32_t s32Ret = pstDev->vout_window_get_hdr_type(pstDev, hWin, &u32Type);
    if (s32Ret != 0) MH_LOGE("failed:0x%x.", s32Ret);
    _hidl_cb(s32Ret, u32Type);
    return Void();
}

Return<int32_t> HwmediahalVout::VoutWindowReset(uint32_t hWin, uint32_t value) {
    return forward(__FUNCTION__, "vout_window_reset",
                   [=](_VOUT_DEVICE_S* d) { return d->vout_window_reset(d, hWin, value); });
}

Return<void> HwmediahalVout::VoutWindowGetStatus(uint32_t hWin, VoutWindowGetStatus_cb _hidl_cb) {
    return getRecord(__FUNCTION__, "vout_window_get_status", HAL_VOUT_WINDOW_STATUS_SIZE, _hidl_cb,
                     [=](_VOUT_DEVICE_S* d, void* p) { return d->vout_window_get_status(d, hWin, p); });
}

// The platform takes the flag as a number, so true is passed as 1 and false as 0.
Return<int32_t> HwmediahalVout::VoutWindowFreezeEx(uint32_t hWin, bool flag, uint32_t value) {
    return forward(__FUNCTION__, "vout_window_freeze_ex",
                   [=](_VOUT_DEVICE_S* d) { return d->vout_window_freeze_ex(d, hWin, flag ? 1 : 0, value); });
}

// The three out values start at 0 and reach the client that way when the table is missing.
Return<void> HwmediahalVout::VoutWindowGetPlayinfo(uint32_t hWin, VoutWindowGetPlayinfo_cb _hidl_cb) {
    uint32_t a = 0;
    uint32_t b = 0;
    uint32_t c = 0;
    int32_t s32Ret = forward(__FUNCTION__, "vout_window_get_playinfo",
                             [&](_VOUT_DEVICE_S* d) { return d->vout_window_get_playinfo(d, hWin, &a, &b, &c); });
    _hidl_cb(s32Ret, a, b, c);
    return Void();
}

MH_NS_END

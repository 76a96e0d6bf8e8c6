// The audio HAL service's sound controls for sound 0: open and close, mute, volume, SPDIF
// mode, track queries, the no-effect HDMI methods, and the fetch entry. SDK statuses pass
// through unchanged; these methods hold no lock (the SDK serialises itself).
#define LOG_TAG "Hwaudio"

#include "Hwaudio.h"

#include <kv_msp.h>
#include <kv_safestr.h>
#include <log/log.h>

namespace vendor {
namespace korvane {
namespace hardware {
namespace hwaudio {
namespace V1_0 {
namespace implementation {

using ::android::hardware::hidl_vec;
using ::android::hardware::Void;

// Passes sound, port and track requests from HIDL clients to the KV_UNF_SND SDK and hands its
// results back. initAndOpenSND must succeed before the sound can be used, and DeInitAndCloseSND
// undoes it in reverse order. The setters return the SDK's status, getMute returns the state
// itself, and the track queries copy an SDK record into its HIDL twin for the callback. The only
// state touched on this side is the smart-suspend flag, which the cast threads read.
Return<int32_t> Hwaudio::initAndOpenSND() {
    ALOGD("initAndOpenSND: KV_UNF_SND_Init");
    int32_t s32Ret = KV_UNF_SND_Init();
    if (s32Ret != KV_SUCCESS) {
        ALOGE("initAndOpenSND: snd init failed(0x%x)", s32Ret);
        return s32Ret;
    }
    KV_UNF_SND_ATTR_S stAttr;
    // Cleared before the SDK fills in its defaults, so a field it leaves alone is zero and not
    // stack content.
    if (memset_s(&stAttr, sizeof(stAttr), 0, sizeof(stAttr)) != 0) ALOGE("%s: memset_s stAttr failed", __func__);
    s32Ret = KV_UNF_SND_GetDefaultOpenAttr(KV_UNF_SND_0, &stAttr);
    if (s32Ret != KV_SUCCESS) {
        ALOGE("initAndOpenSND: get default snd open attr failed(0x%x)", s32Ret);
        // From here on each failure must undo the init above. The caller gets the status of the
        // step that failed, not that of the deinit.
        KV_UNF_SND_DeInit();
        return s32Ret;
    }
    ALOGD("initAndOpenSND: KV_UNF_SND_Open");
    s32Ret = KV_UNF_SND_Open(KV_UNF_SND_0, &stAttr);
    if (s32Ret != KV_SUCCESS) {
        ALOGE("initAndOpenSND: open snd0 failed(0x%x)", s32Ret);
        KV_UNF_SND_DeInit();
        return s32Ret;
    }
    ALOGI("initAndOpenSND: out");
    return 0;
}

// Closes sound 0 before the deinit, because the open was made on top of the init. A failed close
// returns at once with its status and the deinit is not reached.
Return<int32_t> Hwaudio::DeInitAndCloseSND() {
    ALOGI("DeInitAndCloseSND: in");
    ALOGI("DeInitAndCloseSND: KV_UNF_SND_Close");
    int32_t s32Ret = KV_UNF_SND_Close(KV_UNF_SND_0);
    if (s32Ret != KV_SUCCESS) {
        ALOGE("DeInitAndCloseSND: close sound0 fail(0x%x)", s32Ret);
        return s32Ret;
    }
    ALOGD("DeInitAndCloseSND: KV_UNF_SND_DeInit");
    s32Ret = KV_UNF_SND_DeInit();
    if (s32Ret != KV_SUCCESS) {
        ALOGE("DeInitAndCloseSND: deinit sound0 fail(0x%x)", s32Ret);
        return s32Ret;
    }
    ALOGI("DeInitAndCloseSND: out success");
    return 0;
}

// Logs the request and reports success whatever the arguments are; no delay is passed to the SDK.
Return<int32_t> Hwaudio::setExtDelayMs(uint32_t sound, uint32_t delayMs) {
    ALOGI("%s() Sound:%u,Delay:%ums ", "setExtDelayMs", sound, delayMs);
    return 0;
}

// Sound and port are cast to the SDK's enums as they come, with no range check here, so an unknown
// value is answered by the SDK's own status.
Return<int32_t> Hwaudio::setMute(uint32_t sound, uint32_t port, uint32_t mute) {
    ALOGI("setMute: set sound(%u) port(%u) mute(%d) in", sound, port, mute);
    int32_t s32Ret = KV_UNF_SND_SetMute(static_cast<KV_UNF_SND_E>(sound), static_cast<KV_UNF_SND_OUTPUTPORT_E>(port),
                                        mute);
    if (s32Ret != KV_SUCCESS) {
        ALOGE("setMute: set sound(%u) port(%u) mute(%d) failed(0x%x)", sound, port, mute, s32Ret);
        return s32Ret;
    }
    ALOGI("setMute: set sound(%u) port(%u) mute(%d) success", sound, port, mute);
    return s32Ret;
}

// The return value is the mute state and not a status, so a caller cannot tell a failed query from
// a muted port. getCastMute differs: it returns the error code.
Return<int32_t> Hwaudio::getMute(uint32_t sound, uint32_t port) {
    ALOGI("getMute: get sound(%u) port(%u) mute in", sound, port);
    KV_BOOL bMute = KV_TRUE;  // a failed query reads as muted
    int32_t s32Ret = KV_UNF_SND_GetMute(static_cast<KV_UNF_SND_E>(sound), static_cast<KV_UNF_SND_OUTPUTPORT_E>(port),
                                        &bMute);
    if (s32Ret != KV_SUCCESS) {
        ALOGE("getMute: get sound(%u) port(%u) mute failed(0x%x)", sound, port, s32Ret);
        return static_cast<int32_t>(bMute);
    }
    ALOGI("getMute: get sound(%u) port(%u) mute(%d) success", sound, port, bMute);
    return static_cast<int32_t>(bMute);
}

Return<int32_t> Hwaudio::setVolume(uint32_t sound, uint32_t port, int32_t volume) {
    ALOGI("setVolume: set sound(%u) port(%u) volume(%d) in", sound, port, volume);
    KV_UNF_SND_GAIN_ATTR_S stGain;
    // Linear mode tells the SDK how to read s32Gain, so the client's volume is passed on unscaled
    // as a linear value.
    stGain.bLinearMode = KV_TRUE;
    stGain.s32Gain = volume;
    int32_t s32Ret = KV_UNF_SND_SetVolume(static_cast<KV_UNF_SND_E>(sound),
                                          static_cast<KV_UNF_SND_OUTPUTPORT_E>(port), &stGain);
    if (s32Ret != KV_SUCCESS) {
        ALOGI("setVolume: set sound(%u) port(%u) volume failed(0x%x)", sound, port, s32Ret);
        return s32Ret;
    }
    ALOGI("setVolume: set sound(%u) port(%u) volume(%d) success", sound, port, volume);
    return s32Ret;
}

// The mode is cast to the SDK's enum unchecked. Only a failure is logged, and the SDK's status is
// returned either way.
Return<int32_t> Hwaudio::setSpdifMode(uint32_t sound, uint32_t port, uint32_t mode) {
    int32_t s32Ret = KV_UNF_SND_SetSpdifMode(static_cast<KV_UNF_SND_E>(sound),
                                             static_cast<KV_UNF_SND_OUTPUTPORT_E>(port),
                                             static_cast<KV_UNF_SND_SPDIF_MODE_E>(mode));
    if (s32Ret != KV_SUCCESS) ALOGE("Set spdif port failed, mode=%d", mode);
    return s32Ret;
}

// Accepts any arguments and returns 0, so clients that set an HDMI mode carry on as if it had
// worked.
Return<int32_t> Hwaudio::setHdmiMode(uint32_t, uint32_t, uint32_t) { return 0; }

Return<int32_t> Hwaudio::initAndOpenHDMI() {
    ALOGD("initAndOpenHDMI() success!");
    return 0;
}

Return<void> Hwaudio::setAudCapByHDMI(setAudCapByHDMI_cb _hidl_cb) {
    AUDIO_CAP_INFO_S stCap;
    _hidl_cb(stCap);
    return Void();
}

// Any nonzero status makes the cast threads stop fetching frames and sleep in 5 ms steps; 0 lets
// them go on. It applies to all casts of the process and takes effect at each thread's next loop.
Return<int32_t> Hwaudio::setEnterSmartSuspend(int32_t status) {
    castSetSmartSuspend(status);
    ALOGD("setEnterSmartSuspend(), status=%u", static_cast<uint32_t>(status));
    return 0;
}

// Track queries answer through the callback exactly once, a failure included: the record is
// then all zero or as far as the SDK filled it.
Return<void> Hwaudio::getTrackInfo(KV_AUDIO_SND_E sound, getTrackInfo_cb _hidl_cb) {
    // Zeroed first, so that a failed query hands the client zeros instead of leftover stack bytes.
    KV_UNF_SND_TRACK_INFO_S stTrackInfo;
    if (memset_s(&stTrackInfo, sizeof(stTrackInfo), 0, sizeof(stTrackInfo)) != 0)
        ALOGE("%s: memset_s stTrackInfo failed", __func__);
    int32_t s32Ret = KV_UNF_SND_GetTrackInfo(static_cast<KV_UNF_SND_E>(sound), &stTrackInfo);
    if (s32Ret != KV_SUCCESS)
        ALOGE("getTrackInfo: get sound(%u) track info failed(0x%x)", static_cast<uint32_t>(sound), s32Ret);
    KV_TV_SND_TRACK_INFO_S stResult{};
    // The SDK and HIDL records are declared separately. The byte copy below needs equal sizes, so
    // a change to just one of them stops the build.
    static_assert(sizeof(stResult) == sizeof(stTrackInfo), "track information crosses byte for byte");
    if (memcpy_s(&stResult, sizeof(stResult), &stTrackInfo, sizeof(stTrackInfo)) != 0)
        ALOGE("%s: memcpy_s pstTrackInfo failed", __func__);
    _hidl_cb(stResult);
    return Void();
}

// Has no status to give back: a bad track is only logged, and the client sees a zeroed or partly
// filled record.
Return<void> Hwaudio::getTrackAttr(uint32_t track, getTrackAttr_cb _hidl_cb) {
    KV_UNF_AUDIOTRACK_ATTR_S stTrackAttr;
    if (memset_s(&stTrackAttr, sizeof(stTrackAttr), 0, sizeof(stTrackAttr)) != 0)
        ALOGE("%s: memset_s stTrackAttr failed", __func__);
    int32_t s32Ret = KV_UNF_SND_GetTrackAttr(track, &stTrackAttr);
    if (s32Ret != KV_SUCCESS) ALOGE("getTrackAttr: get track(0x%x) attr failed(0x%x)", track, s32Ret);
    KV_TV_AUDIOTRACK_ATTR_S stResult{};
    // Guards the copy below in the same way as in getTrackInfo. It compares sizes only, so the
    // field order of the two records has to be kept equal by hand.
    static_assert(sizeof(stResult) == sizeof(stTrackAttr), "track attributes cross byte for byte");
    if (memcpy_s(&stResult, sizeof(stResult), &stTrackAttr, sizeof(stTrackAttr)) != 0)
        ALOGE("%s: memcpy_s pstTrackAttr failed", __func__);
    _hidl_cb(stResult);
    return Void();
}

// Follows the same steps as getTrackAttr: clear, query, copy, then answer even when the query
// failed.
Return<void> Hwaudio::getTrackPrescale(uint32_t track, getTrackPrescale_cb _hidl_cb) {
    KV_UNF_SND_PRECIGAIN_ATTR_S stPrescale;
    if (memset_s(&stPrescale, sizeof(stPrescale), 0, sizeof(stPrescale)) != 0)
        ALOGE("%s: memset_s stPrescale failed", __func__);
    int32_t s32Ret = KV_UNF_SND_GetTrackPrescale(track, &stPrescale);
    if (s32Ret != KV_SUCCESS) ALOGE("getTrackPrescale: get track(0x%x) prescale failed(0x%x)", track, s32Ret);
    KV_TV_PRESCALE_S stResult{};
    static_assert(sizeof(stResult) == sizeof(stPrescale), "prescale crosses byte for byte");
    if (memcpy_s(&stResult, sizeof(stResult), &stPrescale, sizeof(stPrescale)) != 0)
        ALOGE("%s: memcpy_s pstPrescale failed", __func__);
    _hidl_cb(stResult);
    return Void();
}

// A new object on every call; the cast table is the process's and survives it.
extern "C" IHwaudio* HIDL_FETCH_IHwaudio(const char* /* name */) {
    ALOGI("HIDL_FETCH_IHwaudio: new Hwaudio");
    // Returned as a raw pointer with no reference taken; the HIDL loader wraps it in a strong
    // pointer and so becomes its owner.
    return new Hwaudio();
}

}  // namespace implementation
}  // namespace V1_0
}  // namespace hwaudio
}  // namespace hardware
}  // namespace korvane
}  // namespace vendor

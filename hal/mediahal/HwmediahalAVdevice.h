// The AV player sub-service: each method forwards to the platform's AV table; the service
// keeps which client owns which player (with its injecters and codec data), delivers the
// platform's AV events to the registered client callback, and releases what a dead client
// held: its players, and through the relation table its windows and tracks.
//
// Locks (see HwmediahalResmng.h for the whole order):
//   g_avContextMutex  the AV-context table and the checker's running flag. Held across the
//                     platform call of every method that reads or writes the table, and for
//                     a whole release pass (which calls the relation release inside it).
//   the AV callback lock (HwmediahalAVdevice.cpp), a leaf: the callback, its cookie and
//                     the death recipient. Nothing is called while it is held.
#pragma once

#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwmediahalAVdevice.h>
#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwmediahalCallBack.h>

#include <hal/hal_av.h>

#include "HwmediahalCommon.h"

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <mutex>

// One codec data block: a heap copy of client bytes.
struct HwAvCodecDat {
    uint8_t* pu8Data;
    uint32_t u32Len;
};
static_assert(sizeof(HwAvCodecDat) == sizeof(HAL_AV_BUF_S), "a block pair is read by the platform as its buffer");
static_assert(offsetof(HwAvCodecDat, u32Len) == offsetof(HAL_AV_BUF_S, u32Len), "codec block");

struct HwAvContextDat {
    uint32_t u32AvHdl;            // 0 = free slot
    int32_t s32ClientPid;         // the client that created the player
    uint32_t au32InjecterHdl[2];  // 0 = empty
    HwAvCodecDat astCodec[4];     // blocks 1 to 4 of AvSetConfig
};
static_assert(sizeof(HwAvContextDat) == 48, "AV context (32-bit pointers)");
static_assert(offsetof(HwAvContextDat, au32InjecterHdl) == 8, "AV context");
static_assert(offsetof(HwAvContextDat, astCodec) == 16, "AV context");

#define HW_AV_CONTEXT_MAX 50

extern HwAvContextDat g_astAvContext[HW_AV_CONTEXT_MAX];
extern std::mutex g_avContextMutex;
// The platform's AV table, fetched once by the first service object.
extern std::atomic<_AV_DEVICE_S*> pstDevice_av;
// The client-check thread while one runs, else 0 (written under g_avContextMutex).
extern std::atomic<pthread_t> g_resourceCheckTask;

MH_NS_BEGIN

class HwmediahalAVdevice;

// One release pass: releases the players (and windows and tracks) of every client process
// that no longer exists; true when some AV context still has a live owner.
bool CheckAndReleaseAvSource(HwmediahalAVdevice* hwAVMedia);

// The platform's event function (registered by AvEvtConfig), called on its event thread.
int32_t AvEvtConfigCallback(uint32_t hAv, _AV_EVT_E enEvent, void* pData);

class HwAVListener {
public:
    void Notify(uint32_t hAv, _AV_EVT_E enEvent, const hidl_vec<uint8_t>& vecData);
};

class MediaAVDeathRecipient : public ::android::hardware::hidl_death_recipient {
public:
    explicit MediaAVDeathRecipient(const sp<HwmediahalAVdevice>& pService) : mService(pService) {}
    void serviceDied(uint64_t cookie, const ::android::wp<::android::hidl::base::V1_0::IBase>& who) override;

private:
    const sp<HwmediahalAVdevice> mService;
};

class HwmediahalAVdevice : public IHwmediahalAVdevice {
public:
    HwmediahalAVdevice();

    Return<int32_t> AvInit() override;
    Return<int32_t> AvTerm() override;
    Return<int32_t> AvRegisterAudiolib(const hidl_string& lib) override;
    Return<void> AvCreate(const hidl_vec<uint8_t>& attr, AvCreate_cb _hidl_cb) override;
    Return<int32_t> AvDestroy(uint32_t hAv) override;
    Return<int32_t> AvEvtConfig(uint32_t hAv, const hidl_vec<uint8_t>& config) override;
    Return<int32_t> AvStartVideo(uint32_t hAv) override;
    Return<int32_t> AvStopVideo(uint32_t hAv) override;
    Return<int32_t> AvStartAudio(uint32_t hAv) override;
    Return<int32_t> AvStopAudio(uint32_t hAv) override;
    Return<int32_t> AvPause(uint32_t hAv) override;
    Return<int32_t> AvResume(uint32_t hAv) override;
    Return<int32_t> AvSetMetadataInfo(uint32_t hAv, const hidl_vec<uint8_t>& info) override;
    Return<void> AvInjectGetFreebuf(uint32_t hAv, uint32_t size, AvInjectGetFreebuf_cb _hidl_cb) override;
    Return<int32_t> AvInjectWriteComplete(uint32_t hAv, uint32_t a, int64_t b) override;
    Return<int32_t> AvInjectEsData(uint32_t hAv, const EsData& data, uint32_t wait) override;
    Return<int32_t> AvInjectMultiEsData(uint32_t hAv, const MultiEsData& data, uint32_t offset, uint32_t wait) override;
    Return<void> AvInjecterOpen(const hidl_vec<uint8_t>& attr, AvInjecterOpen_cb _hidl_cb) override;
    Return<int32_t> AvInjecterAttach(uint32_t hInjecter, uint32_t hAv) override;
    Return<int32_t> AvInjecterDetach(uint32_t hInjecter) override;
    Return<int32_t> AvInjecterClose(uint32_t hInjecter) override;
    Return<int32_t> AvSetBufMode(uint32_t hAv, uint32_t mode) override;
    Return<void> AvGetConfig(uint32_t hAv, AvGetConfig_cb _hidl_cb) override;
    Return<int32_t> AvSetConfig(uint32_t hAv, const hidl_vec<uint8_t>& config, const hidl_vec<uint8_t>& vec1,
                                const hidl_vec<uint8_t>& vec2, const hidl_vec<uint8_t>& vec3,
                                const hidl_vec<uint8_t>& vec4) override;
    Return<int32_t> AvStop(uint32_t hAv) override;
    Return<int32_t> AvStart(uint32_t hAv) override;
    Return<void> AvGetStatus(uint32_t hAv, AvGetStatus_cb _hidl_cb) override;
    Return<int32_t> AvReset(uint32_t hAv, int64_t value) override;
    Return<int32_t> AvInvokeVcodec(uint32_t hAv, uint32_t cmd, uint32_t a, uint32_t b) override;
    Return<int32_t> AvInvokeSetStartRenderPos(uint32_t hAv, uint32_t cmd, const hidl_vec<uint8_t>& data) override;
    Return<void> AvFormatChange(uint32_t hAv, uint32_t x, uint32_t y, AvFormatChange_cb _hidl_cb) override;
    Return<int32_t> AvSetCallback(const ::android::sp<IHwmediahalCallBack>& callback) override;
    Return<int32_t> AvSetAttr(uint32_t hAv, uint32_t attrId, const hidl_vec<uint8_t>& data) override;
    Return<int32_t> AvAcquireUserBuf(uint32_t hAv, const hidl_vec<uint8_t>& data, uint32_t value) override;
    Return<void> AvAcquireFrame(uint32_t hAv, uint32_t a, uint32_t b, AvAcquireFrame_cb _hidl_cb) override;
    Return<int32_t> AvReleaseFrame(uint32_t hAv, uint32_t a, const hidl_vec<uint8_t>& frame) override;
    Return<void> AvSyncFrame(uint32_t hAv, const hidl_vec<uint8_t>& a, const hidl_vec<uint8_t>& b,
                             AvSyncFrame_cb _hidl_cb) override;
    Return<int32_t> AvReleaseUserBuf(uint32_t hAv, const hidl_vec<uint8_t>& data, uint32_t value) override;

    // The forms the release pass calls with g_avContextMutex held.
    int32_t destroyLocked(_AV_DEVICE_S* pstDev, uint32_t hAv);
    int32_t injecterCloseLocked(_AV_DEVICE_S* pstDev, uint32_t hInjecter);

private:
    void startCheckerLocked();
};

MH_NS_END

// The audio HAL service: sound 0's controls (Hwaudio.cpp) and the PCM casts into clients'
// shared-memory rings (HwaudioCast.cpp). Objects hold no state: it is all per process.
#pragma once

#include <vendor/korvane/hardware/hwaudio/1.0/IHwaudio.h>

#include <hidl/HidlSupport.h>
#include <hidl/Status.h>

namespace vendor {
namespace korvane {
namespace hardware {
namespace hwaudio {
namespace V1_0 {
namespace implementation {

using ::android::hardware::hidl_memory;
using ::android::hardware::Return;

// Implements the HIDL interface IHwaudio, with plain sound controls on one side and the life of a
// cast on the other. A client calls createCast, optionally SetCastDevice, then startCardPlay with
// its shared memory, and ends with stopCardPlay and destroyCast. The handle from createCast ties
// these calls together, and it stays valid across Hwaudio objects because the cast table belongs
// to the process.
class Hwaudio : public IHwaudio {
public:
    Return<int32_t> initAndOpenSND() override;
    Return<int32_t> setExtDelayMs(uint32_t sound, uint32_t delayMs) override;
    Return<int32_t> destroyCast(uint32_t hCast) override;
    Return<int32_t> setCastEnable(uint32_t hCast, uint32_t enable) override;
    Return<int32_t> setMute(uint32_t sound, uint32_t port, uint32_t mute) override;
    // Returns the mute state, with a failed query reported as muted; there is no error value.
    Return<int32_t> getMute(uint32_t sound, uint32_t port) override;
    Return<int32_t> setHdmiMode(uint32_t sound, uint32_t port, uint32_t mode) override;
    Return<int32_t> setSpdifMode(uint32_t sound, uint32_t port, uint32_t mode) override;
    Return<int32_t> setEnterSmartSuspend(int32_t status) override;
    Return<int32_t> setVolume(uint32_t sound, uint32_t port, int32_t volume) override;
    Return<int32_t> startCardPlay(const AUDIO_BUFFER_S& buffer, uint32_t hCast) override;
    Return<int32_t> stopCardPlay(uint32_t hCast) override;
    Return<int32_t> initAndOpenHDMI() override;
    Return<void> setAudCapByHDMI(setAudCapByHDMI_cb _hidl_cb) override;
    Return<int32_t> DeInitAndCloseSND() override;
    Return<void> getTrackInfo(KV_AUDIO_SND_E sound, getTrackInfo_cb _hidl_cb) override;
    Return<void> getTrackAttr(uint32_t track, getTrackAttr_cb _hidl_cb) override;
    Return<void> getTrackPrescale(uint32_t track, getTrackPrescale_cb _hidl_cb) override;
    Return<void> getDefaultCastAttr(KV_AUDIO_SND_E sound, getDefaultCastAttr_cb _hidl_cb) override;
    // Returns a handle and not a status, so 0 is the failure value here while the int32_t methods
    // use 0 for success.
    Return<uint32_t> createCast(KV_AUDIO_SND_E sound, const KV_TV_SND_CAST_ATTR_S& castAttr) override;
    Return<int32_t> setCastMute(uint32_t hCast, uint32_t mute) override;
    Return<int32_t> getCastMute(uint32_t hCast) override;
    Return<int32_t> setAllCastMute(KV_AUDIO_SND_E sound, uint32_t mute) override;
    Return<int32_t> getAllCastMute(KV_AUDIO_SND_E sound) override;
    // The handle is signed here and unsigned in the other cast methods; the bits are the same and
    // the implementation casts it back.
    Return<int32_t> setCastAbsWeight(int32_t hCast, const KV_TV_SND_ABSGAIN_ATTR_S& weight) override;
    Return<int32_t> releaseCastBuffer(uint32_t hCast) override;
    Return<int32_t> SetCastDevice(KV_AUDIO_CAST_DEVICE_E device, uint32_t hCast) override;
};

// The process's smart-suspend flag (set by setEnterSmartSuspend, read by the cast threads).
void castSetSmartSuspend(int32_t s32Status);

// The HIDL passthrough loader looks this symbol up by name, as HIDL_FETCH_ followed by the
// interface name, so it needs C linkage and must not be renamed.
extern "C" IHwaudio* HIDL_FETCH_IHwaudio(const char* name);

}  // namespace implementation
}  // namespace V1_0
}  // namespace hwaudio
}  // namespace hardware
}  // namespace korvane
}  // namespace vendor

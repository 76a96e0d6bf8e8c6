// The audio output sub-service: each method forwards to one operation of the platform's
// audio-output table; tracks are recorded in the relation table for their client.
#pragma once

#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwmediahalAout.h>

#include <hal/hal_aout.h>

#include "HwmediahalCommon.h"

#include <atomic>

// The process's audio-output table. Rewritten by ServiceAoutOpen while other threads use
// it: every method reads it once.
extern std::atomic<_AOUT_DEVICE_S*> pstDevice_aout;

MH_NS_BEGIN

class HwmediahalAout : public IHwmediahalAout {
public:
    // Fills the shared table pointer if it is still null; creating a second object does not
    // replace it.
    HwmediahalAout();

    Return<int32_t> AoutInit() override;
    Return<int32_t> AoutTerm() override;
    // The handle is meaningful only with status 0. The callback is called before the method
    // returns, with -1 for a missing table or a short attr.
    Return<void> AoutOpenInClass(const hidl_vec<uint8_t>& attr, AoutOpenInClass_cb _hidl_cb) override;
    Return<int32_t> AoutCloseInClass(uint32_t hAout) override;
    // On success the vector holds exactly one capability record; on failure it is a single zero
    // byte, so check the status before reading it as a record.
    Return<void> AoutGetCapability(AoutGetCapability_cb _hidl_cb) override;
    Return<void> AoutInvokeGetDolbyAtmosFlag(uint32_t a, uint32_t b, AoutInvokeGetDolbyAtmosFlag_cb _hidl_cb) override;
    // The argument is ignored. The call refreshes the table for the whole process, not just for
    // this object.
    Return<int32_t> ServiceAoutOpen(const hidl_vec<uint8_t>& unused) override;
    Return<int32_t> ServiceAoutClose() override;
    Return<void> TrackCreate(uint32_t hAout, const hidl_vec<uint8_t>& attr, TrackCreate_cb _hidl_cb) override;
    // A non-zero answer means the platform kept the track and its relation is still recorded.
    Return<int32_t> TrackDestroy(uint32_t hTrack) override;
    Return<void> TrackGetDefaultAttr(TrackGetDefaultAttr_cb _hidl_cb) override;
    // The answer may be non-zero after a successful platform attach, when adjusting the relation
    // failed.
    Return<int32_t> TrackAttachInput(uint32_t hTrack, uint32_t hInput) override;
    Return<int32_t> TrackDetachInput(uint32_t hTrack, uint32_t hInput) override;
    // An empty vector is refused by the copy step, a short one by the size check.
    Return<int32_t> TrackSetWeight(uint32_t hTrack, const hidl_vec<uint8_t>& weight) override;
    // On success the vector has the layout that TrackSetWeight takes.
    Return<void> TrackGetWeight(uint32_t hTrack, TrackGetWeight_cb _hidl_cb) override;
    Return<int32_t> AoutSetVolume(uint32_t a, uint32_t b, int32_t c, int32_t d) override;
    Return<void> AoutGetVolume(uint32_t a, uint32_t b, AoutGetVolume_cb _hidl_cb) override;
    Return<void> TrackGetMute(uint32_t hTrack, TrackGetMute_cb _hidl_cb) override;
    Return<int32_t> TrackSetMute(uint32_t hTrack, uint32_t mute) override;
    Return<void> TrackGetChannelMode(uint32_t hTrack, TrackGetChannelMode_cb _hidl_cb) override;
    Return<int32_t> TrackSetChannelMode(uint32_t hTrack, uint32_t mode) override;
    Return<int32_t> TrackStart(uint32_t hTrack) override;
    Return<int32_t> TrackStop(uint32_t hTrack) override;
    Return<int32_t> TrackPause(uint32_t hTrack) override;
    Return<int32_t> TrackFlush(uint32_t hTrack) override;
    Return<void> TrackGetLatency(uint32_t hTrack, TrackGetLatency_cb _hidl_cb) override;
    Return<void> TrackGetBufAvail(uint32_t hTrack, TrackGetBufAvail_cb _hidl_cb) override;
    Return<int32_t> TrackWrite(uint32_t hTrack, const hidl_vec<uint8_t>& data, uint32_t arg) override;
    Return<int32_t> TrackSetParams(uint32_t hTrack, const hidl_vec<uint8_t>& params) override;
};

MH_NS_END

// The AV player sub-service. Until its platform table is served, every method answers as with the table missing.
#pragma once

#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwmediahalAVdevice.h>

#include "HwmediahalCommon.h"

MH_NS_BEGIN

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
    Return<int32_t> AvSetConfig(uint32_t hAv, const hidl_vec<uint8_t>& config, const hidl_vec<uint8_t>& vec1, const hidl_vec<uint8_t>& vec2, const hidl_vec<uint8_t>& vec3, const hidl_vec<uint8_t>& vec4) override;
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
    Return<void> AvSyncFrame(uint32_t hAv, const hidl_vec<uint8_t>& a, const hidl_vec<uint8_t>& b, AvSyncFrame_cb _hidl_cb) override;
    Return<int32_t> AvReleaseUserBuf(uint32_t hAv, const hidl_vec<uint8_t>& data, uint32_t value) override;
};

MH_NS_END

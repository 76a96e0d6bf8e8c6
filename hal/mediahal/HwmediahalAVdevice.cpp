// The AV player sub-service, answering as with its platform table missing until the table is served.
#include "HwmediahalAVdevice.h"

MH_NS_BEGIN

HwmediahalAVdevice::HwmediahalAVdevice() {}

Return<int32_t> HwmediahalAVdevice::AvInit() {
    MH_LOGE("pstDevice_av is NULL");
    return -1;
}

Return<int32_t> HwmediahalAVdevice::AvTerm() {
    MH_LOGE("pstDevice_av is NULL");
    return -1;
}

Return<int32_t> HwmediahalAVdevice::AvRegisterAudiolib(const hidl_string& lib) {
    MH_LOGE("pstDevice_av is NULL");
    return -1;
}

Return<void> HwmediahalAVdevice::AvCreate(const hidl_vec<uint8_t>& attr, AvCreate_cb _hidl_cb) {
    MH_LOGE("pstDevice_av is NULL");
    _hidl_cb(-1, 0);
    return Void();
}

Return<int32_t> HwmediahalAVdevice::AvDestroy(uint32_t hAv) {
    MH_LOGE("pstDevice_av is NULL");
    return -1;
}

Return<int32_t> HwmediahalAVdevice::AvEvtConfig(uint32_t hAv, const hidl_vec<uint8_t>& config) {
    MH_LOGE("pstDevice_av is NULL");
    return -1;
}

Return<int32_t> HwmediahalAVdevice::AvStartVideo(uint32_t hAv) {
    MH_LOGE("pstDevice_av is NULL");
    return -1;
}

Return<int32_t> HwmediahalAVdevice::AvStopVideo(uint32_t hAv) {
    MH_LOGE("pstDevice_av is NULL");
    return -1;
}

Return<int32_t> HwmediahalAVdevice::AvStartAudio(uint32_t hAv) {
    MH_LOGE("pstDevice_av is NULL");
    return -1;
}

Return<int32_t> HwmediahalAVdevice::AvStopAudio(uint32_t hAv) {
    MH_LOGE("pstDevice_av is NULL");
    return -1;
}

Return<int32_t> HwmediahalAVdevice::AvPause(uint32_t hAv) {
    MH_LOGE("pstDevice_av is NULL");
    return -1;
}

Return<int32_t> HwmediahalAVdevice::AvResume(uint32_t hAv) {
    MH_LOGE("pstDevice_av is NULL");
    return -1;
}

Return<int32_t> HwmediahalAVdevice::AvSetMetadataInfo(uint32_t hAv, const hidl_vec<uint8_t>& info) {
    MH_LOGE("pstDevice_av is NULL");
    return -1;
}

Return<void> HwmediahalAVdevice::AvInjectGetFreebuf(uint32_t hAv, uint32_t size, AvInjectGetFreebuf_cb _hidl_cb) {
    MH_LOGE("pstDevice_av is NULL");
    _hidl_cb(-1, 0, 0);
    return Void();
}

Return<int32_t> HwmediahalAVdevice::AvInjectWriteComplete(uint32_t hAv, uint32_t a, int64_t b) {
    MH_LOGE("pstDevice_av is NULL");
    return -1;
}

Return<int32_t> HwmediahalAVdevice::AvInjectEsData(uint32_t hAv, const EsData& data, uint32_t wait) {
    MH_LOGE("pstDevice_av is NULL");
    return -1;
}

Return<int32_t> HwmediahalAVdevice::AvInjectMultiEsData(uint32_t hAv, const MultiEsData& data, uint32_t offset, uint32_t wait) {
    MH_LOGE("pstDevice_av is NULL");
    return -1;
}

Return<void> HwmediahalAVdevice::AvInjecterOpen(const hidl_vec<uint8_t>& attr, AvInjecterOpen_cb _hidl_cb) {
    MH_LOGE("pstDevice_av is NULL");
    _hidl_cb(-1, 0);
    return Void();
}

Return<int32_t> HwmediahalAVdevice::AvInjecterAttach(uint32_t hInjecter, uint32_t hAv) {
    MH_LOGE("pstDevice_av is NULL");
    return -1;
}

Return<int32_t> HwmediahalAVdevice::AvInjecterDetach(uint32_t hInjecter) {
    MH_LOGE("pstDevice_av is NULL");
    return -1;
}

Return<int32_t> HwmediahalAVdevice::AvInjecterClose(uint32_t hInjecter) {
    MH_LOGE("pstDevice_av is NULL");
    return -1;
}

Return<int32_t> HwmediahalAVdevice::AvSetBufMode(uint32_t hAv, uint32_t mode) {
    MH_LOGE("pstDevice_av is NULL");
    return -1;
}

Return<void> HwmediahalAVdevice::AvGetConfig(uint32_t hAv, AvGetConfig_cb _hidl_cb) {
    MH_LOGE("pstDevice_av is NULL");
    _hidl_cb(-1, mhZeroByte());
    return Void();
}

Return<int32_t> HwmediahalAVdevice::AvSetConfig(uint32_t hAv, const hidl_vec<uint8_t>& config, const hidl_vec<uint8_t>& vec1, const hidl_vec<uint8_t>& vec2, const hidl_vec<uint8_t>& vec3, const hidl_vec<uint8_t>& vec4) {
    MH_LOGE("pstDevice_av is NULL");
    return -1;
}

Return<int32_t> HwmediahalAVdevice::AvStop(uint32_t hAv) {
    MH_LOGE("pstDevice_av is NULL");
    return -1;
}

Return<int32_t> HwmediahalAVdevice::AvStart(uint32_t hAv) {
    MH_LOGE("pstDevice_av is NULL");
    return -1;
}

Return<void> HwmediahalAVdevice::AvGetStatus(uint32_t hAv, AvGetStatus_cb _hidl_cb) {
    MH_LOGE("pstDevice_av is NULL");
    _hidl_cb(-1, mhZeroByte());
    return Void();
}

Return<int32_t> HwmediahalAVdevice::AvReset(uint32_t hAv, int64_t value) {
    MH_LOGE("pstDevice_av is NULL");
    return -1;
}

Return<int32_t> HwmediahalAVdevice::AvInvokeVcodec(uint32_t hAv, uint32_t cmd, uint32_t a, uint32_t b) {
    MH_LOGE("pstDevice_av is NULL");
    return -1;
}

Return<int32_t> HwmediahalAVdevice::AvInvokeSetStartRenderPos(uint32_t hAv, uint32_t cmd, const hidl_vec<uint8_t>& data) {
    MH_LOGE("pstDevice_av is NULL");
    return -1;
}

Return<void> HwmediahalAVdevice::AvFormatChange(uint32_t hAv, uint32_t x, uint32_t y, AvFormatChange_cb _hidl_cb) {
    MH_LOGE("pstDevice_av is NULL");
    _hidl_cb(-1, 0, 0, 0);
    return Void();
}

Return<int32_t> HwmediahalAVdevice::AvSetCallback(const ::android::sp<IHwmediahalCallBack>& callback) {
    MH_LOGE("pstDevice_av is NULL");
    return -1;
}

Return<int32_t> HwmediahalAVdevice::AvSetAttr(uint32_t hAv, uint32_t attrId, const hidl_vec<uint8_t>& data) {
    MH_LOGE("pstDevice_av is NULL");
    return -1;
}

Return<int32_t> HwmediahalAVdevice::AvAcquireUserBuf(uint32_t hAv, const hidl_vec<uint8_t>& data, uint32_t value) {
    MH_LOGE("pstDevice_av is NULL");
    return -1;
}

Return<void> HwmediahalAVdevice::AvAcquireFrame(uint32_t hAv, uint32_t a, uint32_t b, AvAcquireFrame_cb _hidl_cb) {
    MH_LOGE("pstDevice_av is NULL");
    _hidl_cb(-1, mhZeroByte());
    return Void();
}

Return<int32_t> HwmediahalAVdevice::AvReleaseFrame(uint32_t hAv, uint32_t a, const hidl_vec<uint8_t>& frame) {
    MH_LOGE("pstDevice_av is NULL");
    return -1;
}

Return<void> HwmediahalAVdevice::AvSyncFrame(uint32_t hAv, const hidl_vec<uint8_t>& a, const hidl_vec<uint8_t>& b, AvSyncFrame_cb _hidl_cb) {
    MH_LOGE("pstDevice_av is NULL");
    _hidl_cb(-1, mhZeroByte());
    return Void();
}

Return<int32_t> HwmediahalAVdevice::AvReleaseUserBuf(uint32_t hAv, const hidl_vec<uint8_t>& data, uint32_t value) {
    MH_LOGE("pstDevice_av is NULL");
    return -1;
}

MH_NS_END

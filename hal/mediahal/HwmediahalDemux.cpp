// The demultiplexer sub-service, answering as with its platform table missing until the table is served.
#include "HwmediahalDemux.h"

MH_NS_BEGIN

HwmediahalDemux::HwmediahalDemux() {}

Return<int32_t> HwmediahalDemux::DmxInit() {
    MH_LOGE("pstDevice_dmx is NULL");
    return -1;
}

Return<int32_t> HwmediahalDemux::DmxTerm() {
    MH_LOGE("pstDevice_dmx is NULL");
    return -1;
}

Return<int32_t> HwmediahalDemux::DmxSetSourceParams(uint32_t port, const hidl_vec<uint8_t>& params) {
    MH_LOGE("pstDevice_dmx is NULL");
    return -1;
}

Return<void> HwmediahalDemux::DmxGetSourceParams(uint32_t port, DmxGetSourceParams_cb _hidl_cb) {
    MH_LOGE("pstDevice_dmx is NULL");
    _hidl_cb(-1, mhZeroByte());
    return Void();
}

Return<int32_t> HwmediahalDemux::DmxDisconnect(uint32_t port) {
    MH_LOGE("pstDevice_dmx is NULL");
    return -1;
}

Return<void> HwmediahalDemux::DmxChannelOpen(uint32_t port, const hidl_vec<uint8_t>& attr, DmxChannelOpen_cb _hidl_cb) {
    MH_LOGE("pstDevice_dmx is NULL");
    _hidl_cb(-1, 0);
    return Void();
}

Return<int32_t> HwmediahalDemux::DmxChannelClose(uint32_t hChan) {
    MH_LOGE("pstDevice_dmx is NULL");
    return -1;
}

Return<int32_t> HwmediahalDemux::DmxChannelSetPid(uint32_t hChan, uint16_t pid) {
    MH_LOGE("pstDevice_dmx is NULL");
    return -1;
}

Return<int32_t> HwmediahalDemux::DmxChannelEnable(uint32_t hChan) {
    MH_LOGE("pstDevice_dmx is NULL");
    return -1;
}

Return<int32_t> HwmediahalDemux::DmxChannelDisable(uint32_t hChan) {
    MH_LOGE("pstDevice_dmx is NULL");
    return -1;
}

Return<void> HwmediahalDemux::DmxTsbufferCreateEx(uint32_t port, const hidl_vec<uint8_t>& attr, DmxTsbufferCreateEx_cb _hidl_cb) {
    MH_LOGE("pstDevice_dmx is NULL");
    _hidl_cb(-1, 0);
    return Void();
}

Return<void> HwmediahalDemux::DmxTsbufferGetEx(uint32_t hTsBuf, uint32_t reqLen, uint32_t unused, DmxTsbufferGetEx_cb _hidl_cb) {
    MH_LOGE("pstDevice_dmx is NULL");
    _hidl_cb(-1, MediaBuffer(), 0);
    return Void();
}

Return<void> HwmediahalDemux::DmxChannelGetBuf(uint32_t hChan, uint32_t packNum, DmxChannelGetBuf_cb _hidl_cb) {
    MH_LOGE("pstDevice_dmx is NULL");
    _hidl_cb(-1, TsChannelData());
    return Void();
}

Return<int32_t> HwmediahalDemux::DmxChannelReleaseBuf(uint32_t hChan, uint32_t packNum) {
    MH_LOGE("pstDevice_dmx is NULL");
    return -1;
}

Return<void> HwmediahalDemux::DmxChannelAddFilter(uint32_t hChan, const DmxFilterDataServer& filter, DmxChannelAddFilter_cb _hidl_cb) {
    MH_LOGE("pstDevice_dmx is NULL");
    _hidl_cb(-1, 0);
    return Void();
}

Return<int32_t> HwmediahalDemux::DmxChannelSetFilter(uint32_t hChan, uint32_t hFilter, const DmxFilterDataServer& filter) {
    MH_LOGE("pstDevice_dmx is NULL");
    return -1;
}

Return<int32_t> HwmediahalDemux::DmxChannelDestroyFilter(uint32_t hChan, uint32_t hFilter) {
    MH_LOGE("pstDevice_dmx is NULL");
    return -1;
}

Return<int32_t> HwmediahalDemux::DmxChannelEnableFilter(uint32_t hChan, uint32_t hFilter) {
    MH_LOGE("pstDevice_dmx is NULL");
    return -1;
}

Return<int32_t> HwmediahalDemux::DmxChannelDisableFilter(uint32_t hChan, uint32_t hFilter) {
    MH_LOGE("pstDevice_dmx is NULL");
    return -1;
}

Return<int32_t> HwmediahalDemux::DmxTsbufferPut(uint32_t hTsBuf, uint32_t validLen) {
    MH_LOGE("pstDevice_dmx is NULL");
    return -1;
}

Return<int32_t> HwmediahalDemux::DmxTsbufferDestroy(uint32_t hTsBuf) {
    MH_LOGE("pstDevice_dmx is NULL");
    return -1;
}

Return<void> HwmediahalDemux::DmxAvfilterGetEsframe(uint32_t hAvFilter, DmxAvfilterGetEsframe_cb _hidl_cb) {
    MH_LOGE("pstDevice_dmx is NULL");
    _hidl_cb(-1, DmxEsframeInfoServer());
    return Void();
}

Return<int32_t> HwmediahalDemux::DmxAvfilterReleaseEsframe(uint32_t hAvFilter, const DmxEsframeInfoServer& frame) {
    MH_LOGE("pstDevice_dmx is NULL");
    return -1;
}

MH_NS_END

// The system-event sub-service (answering as with its table missing until it is served) and the SM
// sub-service: the platform has no SM table, so every method fails.
#include "HwmediahalSysdevice.h"

MH_NS_BEGIN

HwmediahalSystem::HwmediahalSystem() {}

Return<int32_t> HwmediahalSystem::SystemInit() {
    MH_LOGE("pstDevice_sys is NULL");
    return -1;
}

Return<int32_t> HwmediahalSystem::SystemTerm() {
    MH_LOGE("pstDevice_sys is NULL");
    return -1;
}

Return<int32_t> HwmediahalSystem::SystemEvtConfig(const hidl_vec<uint8_t>& config) {
    MH_LOGE("pstDevice_sys is NULL");
    return -1;
}

Return<int32_t> HwmediahalSystem::SystemSetCallback(const ::android::sp<IHwmediahalCallBack>& callback) {
    MH_LOGE("pstDevice_sys is NULL");
    return -1;
}

HwmediahalSM::HwmediahalSM() { MH_LOGE_RAW("getSMDevice failed"); }

Return<int32_t> HwmediahalSM::SmInit() {
    MH_LOGE("pstDevice_sm is NULL");
    return -1;
}

Return<int32_t> HwmediahalSM::SmTerm() {
    MH_LOGE("pstDevice_sm is NULL");
    return -1;
}

Return<void> HwmediahalSM::SmCreate(const hidl_vec<uint8_t>& attr, SmCreate_cb _hidl_cb) {
    MH_LOGE("pstDevice_sm is NULL");
    _hidl_cb(-1, 0);
    return Void();
}

Return<int32_t> HwmediahalSM::SmDestroy(uint32_t handle) {
    MH_LOGE("pstDevice_sm is NULL");
    return -1;
}

Return<int32_t> HwmediahalSM::SmAddResource(uint32_t handle, uint32_t type, const hidl_vec<uint8_t>& res) {
    MH_LOGE("pstDevice_sm is NULL");
    return -1;
}

Return<int32_t> HwmediahalSM::SmDelResource(uint32_t handle, uint32_t type, const hidl_vec<uint8_t>& res) {
    MH_LOGE("pstDevice_sm is NULL");
    return -1;
}

Return<void> HwmediahalSM::SmGetHandleBySid(uint32_t sid, SmGetHandleBySid_cb _hidl_cb) {
    MH_LOGE("pstDevice_sm is NULL");
    _hidl_cb(-1, 0);
    return Void();
}

MH_NS_END

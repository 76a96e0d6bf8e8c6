// The common-library proxy sub-service, not built yet: every method answers -1.
#include "HwmediahalKvCommon.h"

MH_NS_BEGIN

HwmediahalKvCommon::HwmediahalKvCommon() {}

Return<int32_t> HwmediahalKvCommon::KvSysInitInServer() {
    MH_LOGE("common-library proxy not available");
    return -1;
}

Return<int32_t> HwmediahalKvCommon::KvSysDeInitInServer() {
    MH_LOGE("common-library proxy not available");
    return -1;
}

Return<int32_t> HwmediahalKvCommon::KvModuleRegisterWarp(uint32_t moduleId, const hidl_string& name) {
    MH_LOGE("common-library proxy not available");
    return -1;
}

Return<void> HwmediahalKvCommon::KvModuleRegByNameWarp(const hidl_string& name, KvModuleRegByNameWarp_cb _hidl_cb) {
    MH_LOGE("common-library proxy not available");
    _hidl_cb(-1, 0);
    return Void();
}

Return<int32_t> HwmediahalKvCommon::KvModuleUnRegisterWarp(uint32_t moduleId) {
    MH_LOGE("common-library proxy not available");
    return -1;
}

Return<int32_t> HwmediahalKvCommon::KvProcAddDirWarp(const hidl_string& name) {
    MH_LOGE("common-library proxy not available");
    return -1;
}

Return<int32_t> HwmediahalKvCommon::KvProcRemoveDirWarp(const hidl_string& name) {
    MH_LOGE("common-library proxy not available");
    return -1;
}

Return<int32_t> HwmediahalKvCommon::KvProcAddEntryWarp(uint32_t moduleId, const ProcEntry& entry) {
    MH_LOGE("common-library proxy not available");
    return -1;
}

Return<int32_t> HwmediahalKvCommon::KvProcRemoveEntryWarp(uint32_t moduleId, const ProcEntry& entry) {
    MH_LOGE("common-library proxy not available");
    return -1;
}

Return<int32_t> HwmediahalKvCommon::KvProcSetCallback(const ::android::sp<IHwmediahalCallBack>& callback) {
    MH_LOGE("common-library proxy not available");
    return -1;
}

MH_NS_END

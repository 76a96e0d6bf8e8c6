// The common-library proxy sub-service. Not built yet: every method answers -1.
#pragma once

#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwmediahalKvCommon.h>

#include "HwmediahalCommon.h"

MH_NS_BEGIN

class HwmediahalKvCommon : public IHwmediahalKvCommon {
public:
    HwmediahalKvCommon();

    Return<int32_t> KvSysInitInServer() override;
    Return<int32_t> KvSysDeInitInServer() override;
    Return<int32_t> KvModuleRegisterWarp(uint32_t moduleId, const hidl_string& name) override;
    Return<void> KvModuleRegByNameWarp(const hidl_string& name, KvModuleRegByNameWarp_cb _hidl_cb) override;
    Return<int32_t> KvModuleUnRegisterWarp(uint32_t moduleId) override;
    Return<int32_t> KvProcAddDirWarp(const hidl_string& name) override;
    Return<int32_t> KvProcRemoveDirWarp(const hidl_string& name) override;
    Return<int32_t> KvProcAddEntryWarp(uint32_t moduleId, const ProcEntry& entry) override;
    Return<int32_t> KvProcRemoveEntryWarp(uint32_t moduleId, const ProcEntry& entry) override;
    Return<int32_t> KvProcSetCallback(const ::android::sp<IHwmediahalCallBack>& callback) override;
};

MH_NS_END

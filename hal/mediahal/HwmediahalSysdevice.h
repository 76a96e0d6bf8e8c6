// The system-event sub-service (not built yet: every method answers as with the table missing) and the SM sub-service, whose platform offers nothing.
#pragma once

#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwmediahalSM.h>
#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwmediahalSystem.h>

#include "HwmediahalCommon.h"

MH_NS_BEGIN

class HwmediahalSystem : public IHwmediahalSystem {
public:
    HwmediahalSystem();

    Return<int32_t> SystemInit() override;
    Return<int32_t> SystemTerm() override;
    Return<int32_t> SystemEvtConfig(const hidl_vec<uint8_t>& config) override;
    Return<int32_t> SystemSetCallback(const ::android::sp<IHwmediahalCallBack>& callback) override;
};

class HwmediahalSM : public IHwmediahalSM {
public:
    HwmediahalSM();

    Return<int32_t> SmInit() override;
    Return<int32_t> SmTerm() override;
    Return<void> SmCreate(const hidl_vec<uint8_t>& attr, SmCreate_cb _hidl_cb) override;
    Return<int32_t> SmDestroy(uint32_t handle) override;
    Return<int32_t> SmAddResource(uint32_t handle, uint32_t type, const hidl_vec<uint8_t>& res) override;
    Return<int32_t> SmDelResource(uint32_t handle, uint32_t type, const hidl_vec<uint8_t>& res) override;
    Return<void> SmGetHandleBySid(uint32_t sid, SmGetHandleBySid_cb _hidl_cb) override;
};

MH_NS_END

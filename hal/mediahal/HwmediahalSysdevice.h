// The system-event sub-service (platform system events passed on to the client's callback
// with the cookie it chose) and the SM sub-service, whose platform offers nothing.
#pragma once

#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwmediahalCallBack.h>
#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwmediahalSM.h>
#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwmediahalSystem.h>

#include <hal/hal_system.h>

#include "HwmediahalCommon.h"

#include <atomic>

// The process's system-event table, read once per method.
extern std::atomic<_SYSTEM_DEVICE_S*> pstDevice_sys;

MH_NS_BEGIN

// The record handed to system_evt_config.
struct HwSysEvtConfigRec {
    uint32_t u32Event;
    uint8_t u8Register;
    uint8_t au8Reserved[3];
    uint32_t u32Key;
    uint32_t u32Callback;  // address of SystemCallbackFn
};
static_assert(sizeof(HwSysEvtConfigRec) == HAL_SYS_EVT_CONFIG_SIZE, "event configuration record");
static_assert(offsetof(HwSysEvtConfigRec, u8Register) == 4, "register byte");
static_assert(offsetof(HwSysEvtConfigRec, u32Key) == 8, "key");
static_assert(offsetof(HwSysEvtConfigRec, u32Callback) == 12, "event function");

// The client's configuration vector: event, register byte, 3 unread bytes, key, cookie.
constexpr size_t kSysEvtConfigSize = 16;

// Cookie table: two (key, cookie) entries, key 0 = free. Callers hold the system lock.
constexpr int kSysCallbackMax = 2;
int32_t HwhalStoreCallback(uint32_t u32Key, uint64_t u64Cookie);
uint64_t HwhalGetCallback(uint32_t u32Key);
void HwhalCleanCallback(uint32_t u32Key);
void HwhalCleanAllCallback();

// The event function registered with the platform (runs on the platform's threads).
int SystemCallbackFn(void* pKey, _SYS_EVT_E enEvent, uint32_t u32Unused);

class HwmediahalSystem : public IHwmediahalSystem {
public:
    HwmediahalSystem();

    Return<int32_t> SystemInit() override;
    Return<int32_t> SystemTerm() override;
    Return<int32_t> SystemEvtConfig(const hidl_vec<uint8_t>& config) override;
    Return<int32_t> SystemSetCallback(const ::android::sp<IHwmediahalCallBack>& callback) override;

    // The death of the callback linked with u64Cookie: forgets the callback and every
    // cookie, when it is the current one.
    void onObjectDeath(uint64_t u64Cookie);
};

class MediaSystemDeathRecipient : public ::android::hardware::hidl_death_recipient {
public:
    explicit MediaSystemDeathRecipient(const sp<HwmediahalSystem>& pstService) : mService(pstService) {}
    void serviceDied(uint64_t u64Cookie, const ::android::wp<::android::hidl::base::V1_0::IBase>& who) override;

private:
    sp<HwmediahalSystem> mService;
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

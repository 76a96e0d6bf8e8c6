// The TV-middleware bridge: hosts the middleware service object in this process, relays
// request parcels to it byte for byte, hands it the clients' callbacks and drops them when
// their owner dies, and hands out the platform's capture buffer.
#pragma once

#include <vendor/korvane/hardware/hwtvmw/1.0/IHwtvmw.h>
#include <vendor/korvane/hardware/hwtvmw/1.0/IHwtvmwCallback.h>

#include <hidl/HidlSupport.h>
#include <hidl/Status.h>
#include <tvservice/TVService.h>

#include <pthread.h>

#include <cstdint>
#include <vector>

namespace vendor {
namespace korvane {
namespace hardware {
namespace hwtvmw {
namespace V1_0 {
namespace implementation {

using ::android::sp;
using ::android::TVService;
using ::android::wp;
using ::android::hardware::hidl_death_recipient;
using ::android::hardware::hidl_memory;
using ::android::hardware::hidl_string;
using ::android::hardware::Return;
using ::android::hardware::Void;

struct TvmwDeathRecipient;

struct Hwtvmw : public IHwtvmw {
    Hwtvmw();
    ~Hwtvmw() override;

    Return<void> hwInvoke(const hidl_string& request, hwInvoke_cb _hidl_cb) override;
    Return<int32_t> hwRegistCallback(const sp<IHwtvmwCallback>& callback) override;
    Return<void> getCapBuffer(uint32_t id, getCapBuffer_cb _hidl_cb) override;

    void getTvmwService();
    void onObjectDeath(uint64_t cookie);

    sp<TVService> m_pTVSerice;  // set by the constructor, never cleared
    // Lock order: m_mutexCallback is the bridge's only lock; it is held across the death
    // link and the calls of TVService::setCallback and TVService::disconnect, never
    // around invoke.
    std::vector<sp<IHwtvmwCallback>> m_vecCallbacks;  // registration order, duplicates kept
    pthread_mutex_t m_mutexCallback;
    sp<TvmwDeathRecipient> m_pDeathRecipient;
};

struct TvmwDeathRecipient : public hidl_death_recipient {
    explicit TvmwDeathRecipient(const sp<Hwtvmw>& pHwtvmw);
    void serviceDied(uint64_t cookie, const wp<::android::hidl::base::V1_0::IBase>& who) override;
    ~TvmwDeathRecipient() override;

    sp<Hwtvmw> m_pHwtvmw;
};

extern "C" IHwtvmw* HIDL_FETCH_IHwtvmw(const char* name);

}  // namespace implementation
}  // namespace V1_0
}  // namespace hwtvmw
}  // namespace hardware
}  // namespace korvane
}  // namespace vendor

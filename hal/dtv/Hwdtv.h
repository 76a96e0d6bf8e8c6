// The DTV plug-in host: loads one DTV plug-in at construction, answers the DTV system and
// closed-caption subscription commands itself, routes every other command to the loaded
// plug-in whose command range holds it, and fans the plug-in's notifications out to the
// clients' callbacks.
//
// Locks: m_mutexPlugin (the plug-in list; held for the whole of each request and of
// registerPlugin) comes before m_mutexCallback (the callback list and every ccSubscribed
// flag). No path takes them the other way. Clients are never called with
// m_mutexCallback held: the fan-out calls them from a copy of the list, so a client may
// register or subscribe from inside its hwNotify. A plug-in that notifies from inside its
// own invoke still holds m_mutexPlugin while the clients run (see dtvplugin/DtvPlugin.h).
#pragma once

#include <vendor/korvane/hardware/hwdtv/1.0/IHwdtv.h>
#include <vendor/korvane/hardware/hwdtv/1.0/IHwdtvCallback.h>

#include <binder/Parcel.h>
#include <dtvplugin/DtvPlugin.h>
#include <hidl/HidlSupport.h>
#include <hidl/Status.h>

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// The host's record of one loaded plug-in (heap-allocated, never freed).
struct tarKV_DTV_PLUGIN_S {
    ::android::DtvPlugin* pInstance;
    KV_DTV_CREATE_INSTANCE_FN pfnCreate;
    KV_DTV_DESTROY_INSTANCE_FN pfnDestroy;
    void* pLibHandle;
    char acPath[256];
};
static_assert(sizeof(void*) == 4, "built for the device's 32-bit ABI");
static_assert(offsetof(tarKV_DTV_PLUGIN_S, pInstance) == 0, "record layout");
static_assert(offsetof(tarKV_DTV_PLUGIN_S, pfnCreate) == 4, "record layout");
static_assert(offsetof(tarKV_DTV_PLUGIN_S, pfnDestroy) == 8, "record layout");
static_assert(offsetof(tarKV_DTV_PLUGIN_S, pLibHandle) == 12, "record layout");
static_assert(offsetof(tarKV_DTV_PLUGIN_S, acPath) == 16, "record layout");
static_assert(sizeof(tarKV_DTV_PLUGIN_S) == 272, "record layout");

namespace vendor {
namespace korvane {
namespace hardware {
namespace hwdtv {
namespace V1_0 {
namespace implementation {

using ::android::IPluginCallback;
using ::android::Parcel;
using ::android::sp;
using ::android::wp;
using ::android::hardware::hidl_death_recipient;
using ::android::hardware::hidl_memory;
using ::android::hardware::hidl_string;
using ::android::hardware::Return;
using ::android::hardware::Void;

struct DtvDeathRecipient;

struct DtvCallbackInfo {
    uint32_t clientId;
    sp<IHwdtvCallback> callback;
    bool ccSubscribed;
};

struct Hwdtv : public IHwdtv, public IPluginCallback {
    Hwdtv();
    ~Hwdtv() override;

    // IHwdtv
    Return<int32_t> setPlugins(const hidl_string& plugins) override;
    Return<void> hwInvoke(const hidl_string& request, hwInvoke_cb _hidl_cb) override;
    Return<void> getCapBuffer(uint32_t id, getCapBuffer_cb _hidl_cb) override;
    Return<void> disconnect() override;
    Return<int32_t> setCallback(const sp<IHwdtvCallback>& callback, uint32_t clientId) override;

    // IPluginCallback: the fan-out of a plug-in's notification.
    int32_t notify(int32_t msgType, int32_t ext1, int32_t ext2, int32_t ext3, const Parcel* obj,
                   Parcel* reply) override;

    // The request dispatch behind hwInvoke: 0 when a handler ran, -2 otherwise.
    int32_t invoke(const Parcel& request, Parcel* reply);
    int32_t subscribeNotify(const Parcel& request);
    void subscribeCCNotify(uint32_t clientId, bool subscribe);  // m_mutexCallback held
    void onObjectDeath(uint64_t cookie);
    int32_t registerPlugin(const char* url);

    std::vector<DtvCallbackInfo> m_vecCallbacks;     // registration order; m_mutexCallback
    std::vector<tarKV_DTV_PLUGIN_S*> m_vecPlugins;   // load order; m_mutexPlugin
    pthread_mutex_t m_mutexCallback;
    pthread_mutex_t m_mutexPlugin;
    int32_t isAtsc;                                  // m_mutexPlugin after construction
    sp<DtvDeathRecipient> m_pDeathRecipient;
};

struct DtvDeathRecipient : public hidl_death_recipient {
    explicit DtvDeathRecipient(const sp<Hwdtv>& pHwdtv);
    ~DtvDeathRecipient() override;
    void serviceDied(uint64_t cookie, const wp<::android::hidl::base::V1_0::IBase>& who) override;

    sp<Hwdtv> m_pHwdtv;
};

extern "C" IHwdtv* HIDL_FETCH_IHwdtv(const char* name);

}  // namespace implementation
}  // namespace V1_0
}  // namespace hwdtv
}  // namespace hardware
}  // namespace korvane
}  // namespace vendor

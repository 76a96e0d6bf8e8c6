// The system-event sub-service and the SM sub-service.
//
// Locks: the cookie-table lock and the callback slot's lock are leaves, never held together,
// across a platform call or a call to the client, so an event raised on the platform's
// thread while a binder thread configures (or the reverse) never waits on the other.
#include "HwmediahalSysdevice.h"

#include "HwmediahalCallbackSlot.h"

#include <kv_safestr.h>

#include <cinttypes>
#include <mutex>

// Carries platform system events to one remote client, and answers the SM interface without a
// device. SystemEvtConfig registers SystemCallbackFn with the platform and files the client's
// cookie under the event key; when the platform raises an event, SystemCallbackFn looks that
// cookie up by key and sends it back through EventNotify. An event therefore reaches the client
// only after both SystemSetCallback and a successful registration. When the client dies, the
// callback slot is emptied first and then the cookie table. The SM methods all report failure.
std::atomic<_SYSTEM_DEVICE_S*> pstDevice_sys{nullptr};

MH_NS_BEGIN

namespace {

// Never destroyed: platform event threads may still call SystemCallbackFn at exit.
struct SystemState {
    // Used outside the mutex below; SystemCallbackFn and SystemSetCallback reach it without
    // holding that lock.
    HwmediahalCallbackSlot g_sysCallback;
    std::mutex mutex;  // the recipient and the cookie table
    sp<MediaSystemDeathRecipient> g_sysDeathRecipient;
    // Parallel to g_sysCallbackCookie: index i of both arrays is one registration, and key 0 marks
    // a free slot. Both must change under the same hold of the mutex.
    uint32_t g_sysCallbackKey[kSysCallbackMax] = {};
    uint64_t g_sysCallbackCookie[kSysCallbackMax] = {};
};

SystemState& sys() {
    // The local static makes the first call, from whichever thread, build the state exactly once.
    static auto* s = new SystemState;
    return *s;
}

// A method that passes its operation's status on, logged when it fails.
template <typename FN>
int32_t forward(const char* pszFunc, const char* pszOp, FN fnOp) {
    // Read once, so the pointer tested for null is the one the operation uses.
    _SYSTEM_DEVICE_S* const pstDev = pstDevice_sys.load();
    if (pstDev == nullptr) {
        MH_LOGE_RAW("[%s:%d] pstDevice_sys is NULL", pszFunc, __LINE__);
        return -1;
    }
    int32_t s32Ret = fnOp(pstDev);
    if (s32Ret != 0) MH_LOGE_RAW("[%s:%d] %s failed:0x%x", pszFunc, __LINE__, pszOp, s32Ret);
    return s32Ret;
}

}  // namespace

// The caller holds the state's mutex, as for the three table functions below; none of them locks,
// and std::mutex is not recursive, so locking inside them would deadlock. Returns -1 only when no
// slot is left.
int32_t HwhalStoreCallback(uint32_t u32Key, uint64_t u64Cookie) {
    SystemState& s = sys();
    // The whole table is searched for the key before a free slot is taken, because cleaning leaves
    // gaps. With keys {0, 7}, storing 7 must find slot 1; taking slot 0 at once would enter the
    // key twice.
    for (int i = 0; i < kSysCallbackMax; i++) {
        if (s.g_sysCallbackKey[i] == u32Key) return 0;  // the first cookie stays
    }
    for (int i = 0; i < kSysCallbackMax; i++) {
        if (s.g_sysCallbackKey[i] == 0) {
            s.g_sysCallbackKey[i] = u32Key;
            s.g_sysCallbackCookie[i] = u64Cookie;
            return 0;
        }
    }
    MH_LOGE("client callback reaches max. Cannot store more!");
    return -1;
}

uint64_t HwhalGetCallback(uint32_t u32Key) {
    SystemState& s = sys();
    for (int i = 0; i < kSysCallbackMax; i++) {
        if (s.g_sysCallbackKey[i] == u32Key) return s.g_sysCallbackCookie[i];
    }
    // 0 doubles as "not registered", which SystemCallbackFn relies on to drop the event.
    return 0;
}

void HwhalCleanCallback(uint32_t u32Key) {
    SystemState& s = sys();
    for (int i = 0; i < kSysCallbackMax; i++) {
        if (s.g_sysCallbackKey[i] == u32Key) {
            s.g_sysCallbackKey[i] = 0;
            s.g_sysCallbackCookie[i] = 0;
        }
    }
}

void HwhalCleanAllCallback() {
    SystemState& s = sys();
    errno_t err = memset_s(s.g_sysCallbackCookie, sizeof(s.g_sysCallbackCookie), 0, sizeof(s.g_sysCallbackCookie));
    if (err != 0) MH_LOGE("memset_s failed return:%d.", err);
    err = memset_s(s.g_sysCallbackKey, sizeof(s.g_sysCallbackKey), 0, sizeof(s.g_sysCallbackKey));
    if (err != 0) MH_LOGE("memset_s failed return:%d.", err);
    MH_LOGE_RAW("clear all callback function in %s [%d]", "HwhalCleanAllCallback", __LINE__);
}

// Runs on the platform's thread. pKey carries the registration key as a plain number and is not
// dereferenced. Returns -1 when there is no client or no cookie for the key, and 0 for an event
// that is not forwarded.
int SystemCallbackFn(void* pKey, _SYS_EVT_E enEvent, uint32_t /* u32Unused */) {
    const uint32_t u32Key = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pKey));
    // The strong reference keeps the client's proxy alive through the call below, even if the slot
    // is cleared meanwhile.
    sp<IHwmediahalCallBack> callback = sys().g_sysCallback.get();
    if (callback == nullptr) return -1;
    uint64_t u64Cookie = 0;
    {
        // The lock covers just the lookup, so the cookie is copied out before the client is
        // called.
        std::lock_guard<std::mutex> l(sys().mutex);
        u64Cookie = HwhalGetCallback(u32Key);
    }
    if (u64Cookie == 0) return -1;
    if (enEvent != SYS_EVT_1) return 0;
    hidl_vec<uint8_t> vecData;
    vecData.resize(4);
    for (size_t i = 0; i < vecData.size(); i++) vecData[i] = 0;
    Return<void> ret = callback->EventNotify(u32Key, SYS_EVT_1, vecData, u64Cookie);
    // isOk() must be asked even though a failure is only logged: libhidl aborts the process when a
    // failed Return is destroyed unchecked.
    if (!ret.isOk() && ret.isDeadObject()) {
        MH_LOGE_RAW(" client err! in %s [%d]", "SystemCallbackFn", __LINE__);
    }
    return 0;
}

HwmediahalSystem::HwmediahalSystem() {
    // A failed lookup stores null, so a later construction tries again; until then each method
    // returns -1.
    if (pstDevice_sys.load() == nullptr) {
        _SYSTEM_DEVICE_S* pstDev = getSystemDevice();
        if (pstDev == nullptr) MH_LOGE("getSystemDevice failed");
        pstDevice_sys.store(pstDev);
    }
}

Return<int32_t> HwmediahalSystem::SystemInit() {
    return forward(__FUNCTION__, "system_init", [](_SYSTEM_DEVICE_S* d) { return d->system_init(d, nullptr); });
}

Return<int32_t> HwmediahalSystem::SystemTerm() {
    return forward(__FUNCTION__, "system_term", [](_SYSTEM_DEVICE_S* d) { return d->system_term(d, nullptr); });
}

Return<int32_t> HwmediahalSystem::SystemEvtConfig(const hidl_vec<uint8_t>& config) {
    _SYSTEM_DEVICE_S* const pstDev = pstDevice_sys.load();
    if (pstDev == nullptr) {
        MH_LOGE("pstDevice_sys is NULL");
        return -1;
    }
    // Must come before the copies below, which read fixed offsets up to byte 15.
    if (!mhRecordFits(__FUNCTION__, config, kSysEvtConfigSize, false)) return -1;
    HwSysEvtConfigRec stRec{};
    // Record layout as read here: event in bytes 0-3, register flag in byte 4, key in bytes 8-11,
    // client cookie in bytes 12-15. Bytes 5-7 are ignored.
    memcpy(&stRec.u32Event, &config[0], 4);
    stRec.u8Register = config[4];
    memcpy(&stRec.u32Key, &config[8], 4);
    // The platform is given this process's own function; the client's cookie stays in the table
    // and is not passed on.
    stRec.u32Callback = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&SystemCallbackFn));
    uint32_t u32Cookie = 0;
    memcpy(&u32Cookie, &config[12], 4);

    int32_t s32Ret = pstDev->system_evt_config(pstDev, &stRec);
    // Taken only once the platform call has returned. An event raised before the cookie is stored
    // finds none and is dropped.
    std::lock_guard<std::mutex> l(sys().mutex);
    if (s32Ret != 0) {
        MH_LOGE("system_evt_config failed:0x%x", s32Ret);
    } else if (stRec.u8Register == 1 && HwhalStoreCallback(stRec.u32Key, u32Cookie) != 0) {
        MH_LOGE("hwhal_store_callback failed");
        s32Ret = -1;
    }
    // Runs whatever the platform answered, so after an unregister request no event with this key
    // reaches the client. Flags other than 0 and 1 leave the table alone.
    if (stRec.u8Register == 0) HwhalCleanCallback(stRec.u32Key);
    return s32Ret;
}

Return<int32_t> HwmediahalSystem::SystemSetCallback(const ::android::sp<IHwmediahalCallBack>& callback) {
    sp<MediaSystemDeathRecipient> recipient;
    {
        std::lock_guard<std::mutex> l(sys().mutex);
        // Created on first use and then shared by later callbacks; the cookie, not the recipient,
        // tells one client's death from another's.
        if (sys().g_sysDeathRecipient == nullptr) sys().g_sysDeathRecipient = new MediaSystemDeathRecipient(this);
        recipient = sys().g_sysDeathRecipient;
    }
    if (recipient == nullptr) {
        MH_LOGE("create mDeathRecipient failed.");
        return -1;
    }
    if (!sys().g_sysCallback.set(callback, recipient)) {
        MH_LOGE("Failed to register death notification");
        return -1;
    }
    return 0;
}

void HwmediahalSystem::onObjectDeath(uint64_t u64Cookie) {
    MH_LOGE("HwmediahalSystem:: onObjectDeath begin");
    // A late death notice for a client that has since been replaced stops here, leaving the
    // current registrations in place.
    if (!sys().g_sysCallback.clearIfCurrent(u64Cookie)) return;
    std::lock_guard<std::mutex> l(sys().mutex);
    HwhalCleanAllCallback();
}

void MediaSystemDeathRecipient::serviceDied(uint64_t u64Cookie, const ::android::wp<::android::hidl::base::V1_0::IBase>&) {
    MH_LOGE("serviceDied cookie = 0x%llx", static_cast<unsigned long long>(u64Cookie));
    mService->onObjectDeath(u64Cookie);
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

Return<void> HwmediahalSM::SmCreate(const hidl_vec<uint8_t>& /* attr */, SmCreate_cb _hidl_cb) {
    MH_LOGE("pstDevice_sm is NULL");
    // HIDL expects the result callback to run before the method returns, so failure is delivered
    // through it too, with handle 0.
    _hidl_cb(-1, 0);
    return Void();
}

Return<int32_t> HwmediahalSM::SmDestroy(uint32_t /* handle */) {
    MH_LOGE("pstDevice_sm is NULL");
    return -1;
}

Return<int32_t> HwmediahalSM::SmAddResource(uint32_t, uint32_t, const hidl_vec<uint8_t>&) {
    MH_LOGE("pstDevice_sm is NULL");
    return -1;
}

Return<int32_t> HwmediahalSM::SmDelResource(uint32_t, uint32_t, const hidl_vec<uint8_t>&) {
    MH_LOGE("pstDevice_sm is NULL");
    return -1;
}

Return<void> HwmediahalSM::SmGetHandleBySid(uint32_t /* sid */, SmGetHandleBySid_cb _hidl_cb) {
    MH_LOGE("pstDevice_sm is NULL");
    _hidl_cb(-1, 0);
    return Void();
}

MH_NS_END

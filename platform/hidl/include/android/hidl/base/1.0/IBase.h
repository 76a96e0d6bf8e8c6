// The base interface of every HAL interface: the ten base operations and isRemote.
#pragma once

#include <hidl/HidlSupport.h>
#include <hidl/Status.h>
#include <utils/RefBase.h>

#include <cstdint>
#include <functional>
#include <string>

namespace android {
namespace hidl {
namespace manager {
namespace V1_0 {
// A forward declaration is enough here, and IServiceManager.h, which defines the type, itself
// includes this header.
struct IServiceNotification;
}  // namespace V1_0
}  // namespace manager

namespace base {
namespace V1_0 {

struct DebugInfo final {
    // The fixed int32_t base keeps the field at 4 bytes, and the numbers cross between processes,
    // so existing values must not be renumbered.
    enum class Architecture : int32_t {
        UNKNOWN = 0,
        IS_64BIT = 1,
        IS_32BIT = 2,
    };
    int32_t pid;
    // Some 32-bit ABIs align uint64_t members to 4, which would put ptr at offset 4. Forcing 8
    // gives 4 bytes of pid, 4 of padding, 8 of ptr, 4 of arch and 4 of tail padding, 24 in all.
    alignas(8) uint64_t ptr;
    Architecture arch;
};
static_assert(offsetof(DebugInfo, pid) == 0, "DebugInfo.pid");
static_assert(offsetof(DebugInfo, ptr) == 8, "DebugInfo.ptr");
static_assert(offsetof(DebugInfo, arch) == 16, "DebugInfo.arch");
static_assert(sizeof(DebugInfo) == 24, "DebugInfo is 24 bytes on the wire");

// The base operations are virtual but not pure, so an implementation overrides only those it
// needs. Interfaces must inherit IBase non-virtually, because fromBinder downcasts from it with
// static_cast.
struct IBase : virtual public ::android::RefBase {
    using Pure = IBase;
    // Besides naming the interface, this pointer is what fromBinder passes to checkSubclass as a
    // bare const void*.
    static const char* descriptor;
    // SHA-256 of the base interface's normalised definition: the base entry of every
    // hash chain.
    static const uint8_t kInterfaceHash[32];

    virtual bool isRemote() const { return false; }

    using interfaceChain_cb = std::function<void(const ::android::hardware::hidl_vec<::android::hardware::hidl_string>& descriptors)>;
    // Casts depend on this chain: canCastInterface looks for the wanted descriptor in it.
    virtual ::android::hardware::Return<void> interfaceChain(interfaceChain_cb _hidl_cb);

    virtual ::android::hardware::Return<void> debug(const ::android::hardware::hidl_handle& fd,
                                                    const ::android::hardware::hidl_vec<::android::hardware::hidl_string>& options);

    using interfaceDescriptor_cb = std::function<void(const ::android::hardware::hidl_string& descriptor)>;
    virtual ::android::hardware::Return<void> interfaceDescriptor(interfaceDescriptor_cb _hidl_cb);

    using getHashChain_cb = std::function<void(const ::android::hardware::hidl_vec<::android::hardware::hidl_array<uint8_t, 32>>& hashchain)>;
    virtual ::android::hardware::Return<void> getHashChain(getHashChain_cb _hidl_cb);

    virtual ::android::hardware::Return<void> setHALInstrumentation();

    // The adapter made for a proxy holds the recipient weakly, so the caller must keep it alive to
    // be notified.
    virtual ::android::hardware::Return<bool> linkToDeath(const ::android::sp<::android::hardware::hidl_death_recipient>& recipient,
                                                          uint64_t cookie);

    virtual ::android::hardware::Return<void> ping();

    using getDebugInfo_cb = std::function<void(const DebugInfo& info)>;
    virtual ::android::hardware::Return<void> getDebugInfo(getDebugInfo_cb _hidl_cb);

    virtual ::android::hardware::Return<void> notifySyspropsChanged();

    // Takes no cookie: on a proxy, a recipient linked with cookie 1 and then 2 loses the link with
    // 2 first, one link a call.
    virtual ::android::hardware::Return<bool> unlinkToDeath(const ::android::sp<::android::hardware::hidl_death_recipient>& recipient);

    virtual ~IBase() {}

    static ::android::hardware::Return<::android::sp<IBase>> castFrom(const ::android::sp<IBase>& parent,
                                                                      bool emitError = false);
};

}  // namespace V1_0
}  // namespace base
}  // namespace hidl
}  // namespace android

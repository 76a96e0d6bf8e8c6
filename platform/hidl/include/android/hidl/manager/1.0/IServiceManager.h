// The hardware service manager as this runtime offers it: a process-local object over the
// transport's registry (the registry itself lives in the broker).
#pragma once

#include <android/hidl/base/1.0/IBase.h>
#include <hidl/HidlSupport.h>
#include <hidl/Status.h>
#include <utils/RefBase.h>

#include <functional>
#include <string>

namespace android {
namespace hidl {
namespace manager {
namespace V1_0 {

// Told of registrations (on a binder thread of this process).
struct IServiceNotification : virtual public ::android::RefBase {
    virtual ::android::hardware::Return<void> onRegistration(const ::android::hardware::hidl_string& fqName,
                                                             const ::android::hardware::hidl_string& name,
                                                             bool preexisting) = 0;
    virtual ~IServiceNotification() {}
};

struct IServiceManager : virtual public ::android::RefBase {
    enum class Transport : uint8_t { EMPTY = 0, HWBINDER = 1, PASSTHROUGH = 2 };

    // The object registered under fqName and name, or null; never waits.
    virtual ::android::hardware::Return<::android::sp<::android::hidl::base::V1_0::IBase>> get(
            const ::android::hardware::hidl_string& fqName, const ::android::hardware::hidl_string& name) = 0;
    // Registers service under every descriptor of its chain; true on success.
    virtual ::android::hardware::Return<bool> add(const ::android::hardware::hidl_string& name,
                                                  const ::android::sp<::android::hidl::base::V1_0::IBase>& service) = 0;
    using list_cb = std::function<void(const ::android::hardware::hidl_vec<::android::hardware::hidl_string>& fqInstanceNames)>;
    // "fqName/instance" of every registration, sorted.
    virtual ::android::hardware::Return<void> list(list_cb _hidl_cb) = 0;
    virtual ::android::hardware::Return<bool> registerForNotifications(
            const ::android::hardware::hidl_string& fqName, const ::android::hardware::hidl_string& name,
            const ::android::sp<IServiceNotification>& callback) = 0;
    virtual ~IServiceManager() {}
};

}  // namespace V1_0
}  // namespace manager
}  // namespace hidl
}  // namespace android

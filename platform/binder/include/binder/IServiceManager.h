// The binder service manager: names such as "media.player" -> binder objects, kept by the
// broker for each binder domain (in loopback mode, in-process). An entry lasts until it is
// replaced or the process owning its object ends.
#pragma once

#include <sys/types.h>

#include <vector>

#include <binder/IInterface.h>
#include <utils/String16.h>
#include <utils/Vector.h>

namespace android {

class IServiceManager : public virtual RefBase {
public:
    // The object registered under name, at once; null when there is none.
    virtual sp<IBinder> checkService(const String16& name) const = 0;
    // Like checkService, but waits for a late registration (up to kServiceWaitTimeoutMs of
    // <hwbinder/HwBinderConstants.h>).
    virtual sp<IBinder> getService(const String16& name) const = 0;
    // BAD_VALUE for a null object or a name that is empty, too long or has blanks or
    // non-ASCII characters; DEAD_OBJECT without a broker.
    virtual status_t addService(const String16& name, const sp<IBinder>& service, bool allowIsolated = false,
                                int dumpsysFlags = 0) = 0;
    // Registered names, sorted.
    virtual Vector<String16> listServices(int dumpsysFlags = 0) = 0;

    struct ServiceInfo {
        String16 name;
        pid_t pid;  // of the process owning the object
    };
    virtual std::vector<ServiceInfo> listServiceInfo() = 0;

protected:
    ~IServiceManager() override = default;
};

// This process's service manager (of the device chosen by ProcessState); null when the
// broker cannot be reached.
sp<IServiceManager> defaultServiceManager();

template <typename INTERFACE>
status_t getService(const String16& name, sp<INTERFACE>* outService) {
    const sp<IServiceManager> sm = defaultServiceManager();
    if (sm == nullptr) return NAME_NOT_FOUND;
    *outService = interface_cast<INTERFACE>(sm->getService(name));
    return *outService != nullptr ? OK : NAME_NOT_FOUND;
}

}  // namespace android

// HAL runtime: thread pool, scheduling hints per implementation object, interface casts
// and the lookup template of the generated getService.
#pragma once

#include <android/hidl/base/1.0/IBase.h>
#include <hidl/HidlBinderSupport.h>
#include <hidl/HidlSupport.h>
#include <hidl/ServiceManagement.h>
#include <hidl/Status.h>

#include <sys/types.h>

#include <string>

namespace android {
namespace hardware {

// Sets the size of this process's binder thread pool; callerWillJoin: the caller then
// calls joinRpcThreadpool.
void configureRpcThreadpool(size_t maxThreads, bool callerWillJoin);
void joinRpcThreadpool();

// Scheduling floor and requesting-SID switch of the stub made for an object (applied when
// its stub is built). The transport carries them without applying them.
bool setMinSchedulerPolicy(const sp<::android::hidl::base::V1_0::IBase>& service, int policy, int priority);
bool setRequestingSid(const sp<::android::hidl::base::V1_0::IBase>& service, bool requesting);

namespace details {

struct SchedPrio {
    int sched_policy;
    int prio;
};
SchedPrio getMinSchedulerPolicy(const sp<::android::hidl::base::V1_0::IBase>& service);
bool getRequestingSid(const sp<::android::hidl::base::V1_0::IBase>& service);

// castFrom of a base object: null stays null; a failed query gives its status when
// emitError is set (else null); another interface gives null; a remote object a new proxy;
// a local one itself.
template <typename IChild, typename IParent, typename BpChild>
Return<sp<IChild>> castInterface(sp<IParent> parent, const char* childIndicator, bool emitError) {
    if (parent.get() == nullptr) return sp<IChild>(nullptr);
    Return<bool> canCast = canCastInterface(parent.get(), childIndicator, emitError);
    if (!canCast.isOk()) {
        if (emitError) return canCast.getStatus();
        return sp<IChild>(nullptr);
    }
    if (!static_cast<bool>(canCast)) return sp<IChild>(nullptr);
    if (parent->isRemote()) {
        return sp<IChild>(new BpChild(getOrCreateCachedBinder(parent.get())));
    }
    return sp<IChild>(static_cast<IChild*>(parent.get()));
}

// The generated getService: the registered object, as a new proxy when it is remote, as
// itself when it lives here and implements the interface, else null.
template <typename BpType, typename IType = typename BpType::Pure>
sp<IType> getServiceInternal(const std::string& instance, bool retry, bool getStub) {
    using ::android::hidl::base::V1_0::IBase;
    sp<IBase> base = getRawServiceInternal(IType::descriptor, instance, retry, getStub);
    if (base == nullptr) return nullptr;
    if (base->isRemote()) {
        return sp<IType>(new BpType(getOrCreateCachedBinder(base.get())));
    }
    Return<sp<IType>> cast = IType::castFrom(base, false);
    return cast.isOk() ? static_cast<sp<IType>>(cast) : nullptr;
}

}  // namespace details
}  // namespace hardware
}  // namespace android

// HAL runtime: the hardware service manager (over the transport's registry) and the
// service lookup and registration that generated code calls.
#pragma once

#include <android/hidl/base/1.0/IBase.h>
#include <android/hidl/manager/1.0/IServiceManager.h>
#include <hidl/Status.h>

#include <string>

namespace android {
namespace hardware {

// Always available on this transport; a process without a broker gets a manager whose
// calls fail with the dead-object status.
sp<::android::hidl::manager::V1_0::IServiceManager> defaultServiceManager();

namespace details {

// The object registered under descriptor and instance: a remote object (isRemote) of
// exactly that interface, or a local object of this process. retry: wait a bounded time
// (kServiceLookupRetryTimeoutMs) for a missing registration. getStub: hand out the
// implementation from the passthrough loader (/vendor/lib/hw/<package>-impl.so), not
// wrapped, as a HAL host does before registering it. Without getStub, a HAL that the
// device lists as passthrough (kPassthroughManifestPath) is loaded into the caller and
// handed out inside its passthrough wrapper (Bs<Name>); null when that fails.
sp<::android::hidl::base::V1_0::IBase> getRawServiceInternal(const std::string& descriptor,
                                                             const std::string& instance, bool retry,
                                                             bool getStub);

// Registers service under every descriptor of its interface chain with the instance name.
status_t registerAsServiceInternal(const sp<::android::hidl::base::V1_0::IBase>& service,
                                   const std::string& name);

// getpid(): this transport lets every process see its peers' pids.
int32_t getPidIfSharable();

}  // namespace details
}  // namespace hardware
}  // namespace android

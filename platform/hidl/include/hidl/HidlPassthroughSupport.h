// HAL runtime: passthrough loading and wrapping of local implementation objects.
#pragma once

#include <android/hidl/base/1.0/IBase.h>

#include <string>

namespace android {
namespace hardware {
namespace details {

// A null or remote object unchanged; a local object inside a new passthrough wrapper made
// by the wrapper factory registered for its interface; null when none is registered.
sp<::android::hidl::base::V1_0::IBase> wrapPassthroughInternal(sp<::android::hidl::base::V1_0::IBase> iface);

// The passthrough loader: opens /vendor/lib/hw/<package@version>-impl.so and calls its
// HIDL_FETCH_<IName>(instance). The library stays loaded. Null (and a log line) when the
// library or the entry is missing or the entry answers null.
sp<::android::hidl::base::V1_0::IBase> getPassthroughImpl(const std::string& descriptor,
                                                          const std::string& instance);

// Opens /vendor/lib/hw/<libraryName>.so and calls HIDL_FETCH_<interfaceName>(instance).
// libraryName is a bare file name (no directories).
sp<::android::hidl::base::V1_0::IBase> loadPassthroughImpl(const std::string& libraryName,
                                                           const std::string& interfaceName,
                                                           const std::string& instance);

// "pkg@1.0::IName" -> ("pkg@1.0", "IName"); false for another shape.
bool splitDescriptor(const std::string& descriptor, std::string* packageAndVersion, std::string* interfaceName);

}  // namespace details

template <typename IType>
sp<IType> wrapPassthrough(sp<IType> iface) {
    return static_cast<IType*>(details::wrapPassthroughInternal(iface).get());
}

}  // namespace hardware
}  // namespace android

// HAL runtime: the process-wide tables - the two factory tables that interface packages
// fill while they are loaded, and the table of live stubs.
#pragma once

#include <hidl/ConcurrentMap.h>
#include <hwbinder/Binder.h>
#include <utils/RefBase.h>

#include <functional>
#include <string>

namespace android {
namespace hidl {
namespace base {
namespace V1_0 {
struct IBase;
}  // namespace V1_0
}  // namespace base
}  // namespace hidl

namespace hardware {
namespace details {

// descriptor -> makes a stub (BnHw<Name>) around the implementation at the address given
// (an IBase*, passed untyped).
using BnConstructorMap = ConcurrentMap<std::string, std::function<sp<IBinder>(void*)>>;
// descriptor -> makes a passthrough wrapper (Bs<Name>) around the implementation.
using BsConstructorMap =
        ConcurrentMap<std::string, std::function<sp<::android::hidl::base::V1_0::IBase>(void*)>>;

BnConstructorMap& getBnConstructorMap();
BsConstructorMap& getBsConstructorMap();

// Implementation object -> the stub that serves it, so that an object has at most one
// live stub. A stub removes its entry when it is destroyed, if the entry still names it.
using BnMap = ConcurrentMap<const ::android::hidl::base::V1_0::IBase*, wp<BHwBinder>>;
extern BnMap* const gBnMap;

}  // namespace details
}  // namespace hardware
}  // namespace android

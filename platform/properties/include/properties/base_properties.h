// The base-style property calls of <android-base/properties.h>, served by libkv_properties
// so that every process of the device shares them (libbase's own keep values per process
// on a host; ours are the ones the loader binds, see platform/properties/CMakeLists.txt).
// On a host libbase does not declare WaitForProperty: it is declared here.
#pragma once

#include <android-base/properties.h>

#include <chrono>
#include <string>

#if !defined(__BIONIC__)
namespace android {
namespace base {

// Waits until `key` has the value `expected_value`; false when relative_timeout passes first.
bool WaitForProperty(const std::string &key, const std::string &expected_value,
                     std::chrono::milliseconds relative_timeout = std::chrono::milliseconds::max());

}  // namespace base
}  // namespace android
#endif

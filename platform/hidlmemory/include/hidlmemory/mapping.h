// Maps a HAL memory object into this process (libhidlmemory).
#pragma once

#include <android/hidl/memory/1.0/IMemory.h>
#include <hidl/HidlSupport.h>

namespace android {
namespace hardware {

// Maps an "ashmem" memory read-write and shared. Null when the memory is of another kind,
// carries no descriptor, or its descriptor is smaller than the size it claims or could be
// shrunk under the mapping later. The memory's handle stays the caller's: the mapping
// outlives it and ends with the returned object.
sp<::android::hidl::memory::V1_0::IMemory> mapMemory(const hidl_memory& memory);

}  // namespace hardware
}  // namespace android

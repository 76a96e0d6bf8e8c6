// The platform's capture buffer: one region of shared memory per process, handed out as a
// HAL memory value (a native handle holding the region's file descriptor, its size in
// bytes and its name). The region lives until the process ends.
#pragma once

#include <hidl/HidlSupport.h>

#include <cstddef>

namespace android {

class HidlMemory {
public:
    // The region as a HAL memory value; the handle stays owned by this object, so a copy
    // of the value (or the binder) carries a duplicate of the descriptor.
    hardware::hidl_memory getMemoryHandle();

    // Used by getHidlMemoryInstance only.
    HidlMemory(native_handle_t* pstHandle, size_t u32Size);
    ~HidlMemory();
    HidlMemory(const HidlMemory&) = delete;
    HidlMemory& operator=(const HidlMemory&) = delete;

private:
    native_handle_t* m_pstHandle;
    size_t m_u32Size;
};

// The process's capture-buffer object, created on first use; null when the platform has
// no capture buffer.
HidlMemory* getHidlMemoryInstance();

}  // namespace android

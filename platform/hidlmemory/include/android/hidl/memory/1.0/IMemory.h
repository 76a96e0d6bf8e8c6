// A HAL memory object mapped into this process (android.hidl.memory@1.0). It only lives
// inside a process: the region crosses processes as a hidl_memory, never as an IMemory.
#pragma once

#include <hidl/HidlSupport.h>
#include <hidl/Status.h>
#include <utils/RefBase.h>

#include <cstdint>

namespace android {
namespace hidl {
namespace memory {
namespace V1_0 {

class IMemory : public virtual ::android::RefBase {
public:
    // Cache maintenance around CPU access; shared memory here needs none, but callers
    // bracket their reads and writes with these as on the device.
    virtual ::android::hardware::Return<void> update() = 0;
    virtual ::android::hardware::Return<void> updateRange(uint64_t start, uint64_t length) = 0;
    virtual ::android::hardware::Return<void> read() = 0;
    virtual ::android::hardware::Return<void> readRange(uint64_t start, uint64_t length) = 0;
    virtual ::android::hardware::Return<void> commit() = 0;
    // The mapping's first byte, valid while this object lives.
    virtual ::android::hardware::Return<void*> getPointer() = 0;
    virtual ::android::hardware::Return<uint64_t> getSize() = 0;
    // The hidl_memory this mapping was made from (its handle is the caller's).
    virtual ::android::hardware::Return<void> getMemory(
        std::function<void(const ::android::hardware::hidl_memory& mem)> _hidl_cb) = 0;

protected:
    ~IMemory() override = default;
};

}  // namespace V1_0
}  // namespace memory
}  // namespace hidl
}  // namespace android

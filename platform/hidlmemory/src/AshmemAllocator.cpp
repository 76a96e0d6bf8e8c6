// The "ashmem" allocator service (android.hidl.allocator@1.0::IAllocator). Served by the
// HAL host: /vendor/lib/hw/android.hidl.allocator@1.0-impl.so, HIDL_FETCH_IAllocator.
// Regions are memfds sealed against resizing, so that whoever maps one can trust its size.
#define LOG_TAG "AshmemAllocator"

#include <android/hidl/allocator/1.0/IAllocator.h>

#include <cutils/native_handle.h>
#include <log/log.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace android {
namespace hidl {
namespace allocator {
namespace V1_0 {
namespace implementation {

using ::android::hardware::hidl_memory;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ::android::hardware::Void;

namespace {

constexpr const char kAshmem[] = "ashmem";
// No single region above this; a 32-bit process could not map it anyway.
constexpr uint64_t kMaxRegion = 1ull << 30;
constexpr uint64_t kMaxBatch = 1024;

// A new region as a native handle that owns its descriptor, or null.
native_handle_t* newRegion(uint64_t u64Size) {
    if (u64Size == 0 || u64Size > kMaxRegion) {
        ALOGE("allocate: refused size %llu", static_cast<unsigned long long>(u64Size));
        return nullptr;
    }
    int fd = memfd_create(kAshmem, MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        ALOGE("allocate: memfd_create failed: %s", strerror(errno));
        return nullptr;
    }
    if (ftruncate(fd, static_cast<off_t>(u64Size)) != 0 ||
        fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
        ALOGE("allocate: sizing %llu bytes failed: %s", static_cast<unsigned long long>(u64Size), strerror(errno));
        close(fd);
        return nullptr;
    }
    native_handle_t* handle = native_handle_create(1, 0);
    if (handle == nullptr) {
        close(fd);
        return nullptr;
    }
    handle->data[0] = fd;
    return handle;
}

void freeRegion(native_handle_t* handle) {
    native_handle_close(handle);
    native_handle_delete(handle);
}

}  // namespace

class AshmemAllocator : public IAllocator {
public:
    Return<void> allocate(uint64_t size, allocate_cb _hidl_cb) override {
        native_handle_t* handle = newRegion(size);
        if (handle == nullptr) {
            _hidl_cb(false, hidl_memory());
            return Void();
        }
        _hidl_cb(true, hidl_memory(kAshmem, handle, static_cast<size_t>(size)));
        // The reply has left (or the in-process caller has copied it): the region is theirs.
        freeRegion(handle);
        return Void();
    }

    Return<void> batchAllocate(uint64_t size, uint64_t count, batchAllocate_cb _hidl_cb) override {
        if (count == 0 || count > kMaxBatch) {
            ALOGE("batchAllocate: refused count %llu", static_cast<unsigned long long>(count));
            _hidl_cb(false, hidl_vec<hidl_memory>());
            return Void();
        }
        std::vector<native_handle_t*> handles;
        hidl_vec<hidl_memory> batch;
        batch.resize(static_cast<size_t>(count));
        bool ok = true;
        for (uint64_t i = 0; i < count && ok; ++i) {
            native_handle_t* handle = newRegion(size);
            ok = handle != nullptr;
            if (ok) {
                handles.push_back(handle);
                batch[static_cast<size_t>(i)] = hidl_memory(kAshmem, handle, static_cast<size_t>(size));
            }
        }
        if (!ok) batch = hidl_vec<hidl_memory>();
        _hidl_cb(ok, batch);
        batch = hidl_vec<hidl_memory>();
        for (native_handle_t* h : handles) freeRegion(h);
        return Void();
    }
};

}  // namespace implementation
}  // namespace V1_0
}  // namespace allocator
}  // namespace hidl
}  // namespace android

extern "C" ::android::hidl::allocator::V1_0::IAllocator* HIDL_FETCH_IAllocator(const char* /* name */) {
    return new ::android::hidl::allocator::V1_0::implementation::AshmemAllocator();
}

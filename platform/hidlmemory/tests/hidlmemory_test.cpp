// The HAL memory platform in one process: the allocator's regions and what mapMemory
// accepts. The memory a service maps comes from another process, so mapMemory must refuse
// anything whose size it cannot trust.
#include <android/hidl/allocator/1.0/IAllocator.h>
#include <hidlmemory/mapping.h>

#include <cutils/native_handle.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

using ::android::sp;
using ::android::hardware::hidl_memory;
using ::android::hardware::mapMemory;
using ::android::hidl::allocator::V1_0::IAllocator;
using ::android::hidl::memory::V1_0::IMemory;

extern "C" IAllocator* HIDL_FETCH_IAllocator(const char* name);

namespace {

hidl_memory allocate(uint64_t size, bool* ok) {
    sp<IAllocator> alloc = HIDL_FETCH_IAllocator("ashmem");
    hidl_memory out;
    alloc->allocate(size, [&](bool success, const hidl_memory& m) {
        *ok = success;
        out = m;  // copies the handle: the allocator closes its own after the call
    });
    return out;
}

TEST(HidlMemory, AllocatedRegionIsZeroSharedAndSealed) {
    bool ok = false;
    hidl_memory mem = allocate(10000, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ("ashmem", std::string(mem.name().c_str()));
    EXPECT_EQ(10000u, mem.size());
    ASSERT_NE(nullptr, mem.handle());
    int fd = mem.handle()->data[0];
    EXPECT_NE(0, fcntl(fd, F_GET_SEALS) & F_SEAL_SHRINK);
    EXPECT_NE(0, ftruncate(fd, 100));  // cannot shrink under a mapping
    sp<IMemory> a = mapMemory(mem);
    sp<IMemory> b = mapMemory(mem);
    ASSERT_NE(nullptr, a.get());
    ASSERT_NE(nullptr, b.get());
    EXPECT_EQ(10000u, static_cast<uint64_t>(a->getSize()));
    uint8_t* pa = static_cast<uint8_t*>(static_cast<void*>(a->getPointer()));
    uint8_t* pb = static_cast<uint8_t*>(static_cast<void*>(b->getPointer()));
    EXPECT_NE(pa, pb);
    for (int i = 0; i < 10000; ++i) ASSERT_EQ(0, pa[i]);
    pa[9999] = 0x42;
    EXPECT_EQ(0x42, pb[9999]);
    // The mapping outlives the handle it was made from.
    mem = hidl_memory();
    a = nullptr;
    EXPECT_EQ(0x42, pb[9999]);
}

TEST(HidlMemory, AllocatorRefusesWhatItCannotGive) {
    for (uint64_t size : {0ull, (1ull << 30) + 1, ~0ull}) {
        bool ok = true;
        hidl_memory mem = allocate(size, &ok);
        EXPECT_FALSE(ok) << size;
        EXPECT_EQ(nullptr, mem.handle());
    }
}

TEST(HidlMemory, MapRefusesUntrustedMemory) {
    bool ok = false;
    hidl_memory good = allocate(4096, &ok);
    ASSERT_TRUE(ok);
    // Another kind of memory.
    EXPECT_EQ(nullptr, mapMemory(hidl_memory("mmz", good.handle(), 4096)).get());
    // Claims more than its descriptor holds.
    EXPECT_EQ(nullptr, mapMemory(hidl_memory("ashmem", good.handle(), 8192)).get());
    EXPECT_EQ(nullptr, mapMemory(hidl_memory("ashmem", good.handle(), 0)).get());
    // No descriptor.
    EXPECT_EQ(nullptr, mapMemory(hidl_memory()).get());
    native_handle_t* empty = native_handle_create(0, 0);
    EXPECT_EQ(nullptr, mapMemory(hidl_memory("ashmem", empty, 4096)).get());
    native_handle_delete(empty);
    // A region its owner could shrink.
    int fd = memfd_create("ashmem", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, ftruncate(fd, 4096));
    native_handle_t* open = native_handle_create(1, 0);
    open->data[0] = fd;
    EXPECT_EQ(nullptr, mapMemory(hidl_memory("ashmem", open, 4096)).get());
    native_handle_close(open);
    native_handle_delete(open);
    // A smaller view of a good region is fine.
    EXPECT_NE(nullptr, mapMemory(hidl_memory("ashmem", good.handle(), 100)).get());
}

}  // namespace

// mapMemory: "ashmem" regions (memfd on this host) mapped shared into the caller.
#define LOG_TAG "libhidlmemory"

#include <hidlmemory/mapping.h>

#include <log/log.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace android {
namespace hardware {

using ::android::hidl::memory::V1_0::IMemory;

namespace {

constexpr const char kAshmem[] = "ashmem";

// One mapping of one region; unmapped when the last reference goes.
class AshmemMapping : public IMemory {
public:
    AshmemMapping(const hidl_memory& memory, void* pvBase, size_t u32Size)
        : m_memory(memory), m_pvBase(pvBase), m_u32Size(u32Size) {}
    ~AshmemMapping() override { munmap(m_pvBase, m_u32Size); }

    Return<void> update() override { return Void(); }
    Return<void> updateRange(uint64_t, uint64_t) override { return Void(); }
    Return<void> read() override { return Void(); }
    Return<void> readRange(uint64_t, uint64_t) override { return Void(); }
    Return<void> commit() override { return Void(); }
    Return<void*> getPointer() override { return m_pvBase; }
    Return<uint64_t> getSize() override { return m_u32Size; }
    Return<void> getMemory(std::function<void(const hidl_memory&)> _hidl_cb) override {
        _hidl_cb(m_memory);
        return Void();
    }

private:
    hidl_memory m_memory;  // a copy: its handle is dup'ed and ours
    void* m_pvBase;
    size_t m_u32Size;
};

}  // namespace

sp<IMemory> mapMemory(const hidl_memory& memory) {
    if (memory.name() != kAshmem) {
        ALOGE("mapMemory: unknown memory type \"%s\"", memory.name().c_str());
        return nullptr;
    }
    const native_handle_t* handle = memory.handle();
    if (handle == nullptr || handle->numFds < 1 || handle->data[0] < 0) {
        ALOGE("mapMemory: memory without a descriptor");
        return nullptr;
    }
    const uint64_t u64Size = memory.size();
    if (u64Size == 0 || u64Size > SIZE_MAX / 2) {
        ALOGE("mapMemory: bad size %llu", static_cast<unsigned long long>(u64Size));
        return nullptr;
    }
    const int fd = handle->data[0];
    struct stat st {};
    if (fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) < u64Size) {
        ALOGE("mapMemory: descriptor holds %lld bytes, memory claims %llu", static_cast<long long>(st.st_size),
              static_cast<unsigned long long>(u64Size));
        return nullptr;
    }
    // Ashmem cannot shrink under a mapping; a memfd can unless it is sealed. An unsealed one
    // would let its owner turn our accesses into SIGBUS.
    const int seals = fcntl(fd, F_GET_SEALS);
    if (seals < 0 || (seals & F_SEAL_SHRINK) == 0) {
        ALOGE("mapMemory: memory is not sealed against shrinking");
        return nullptr;
    }
    void* base = mmap(nullptr, static_cast<size_t>(u64Size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) {
        ALOGE("mapMemory: mmap of %llu bytes failed: %s", static_cast<unsigned long long>(u64Size), strerror(errno));
        return nullptr;
    }
    return new AshmemMapping(memory, base, static_cast<size_t>(u64Size));
}

}  // namespace hardware
}  // namespace android

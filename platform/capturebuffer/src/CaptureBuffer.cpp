// The capture buffer over real shared memory: a memfd in a native handle, so its
// descriptor crosses processes with the handle and both sides map the same pages.
#include <capturebuffer/CaptureBufferControl.h>
#include <capturebuffer/HidlMemory.h>

// Must stand before the log header, whose macros use it as the tag.
#define LOG_TAG "KvCaptureBuffer"
#include <log/log.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace android {

namespace {

std::atomic<bool> g_bPresent{true};
std::atomic<uint32_t> g_u32InstanceCalls{0};
std::atomic<uint32_t> g_u32HandleCalls{0};

std::mutex g_mutexInstance;          // guards g_pstInstance's creation
HidlMemory* g_pstInstance = nullptr;  // lives until the process ends

// Builds the region in a fixed order: size, marker, seals, handle. A failing step closes the
// descriptor and returns null, which leaves g_pstInstance null, so the next getHidlMemoryInstance
// call tries again.
HidlMemory* createInstance() {
    int s32Fd = memfd_create("kv_capture_buffer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (s32Fd < 0) {
        ALOGE("memfd_create failed: %s", strerror(errno));
        return nullptr;
    }
    // The size must be set before the seals, which forbid any later change. 1920 * 1080 * 4 gives
    // 8294400 bytes.
    if (ftruncate(s32Fd, capturebuffer_ctl::kCaptureBufferSize) != 0) {
        ALOGE("ftruncate failed: %s", strerror(errno));
        close(s32Fd);
        return nullptr;
    }
    // sizeof counts the terminating NUL, so 9 - 1 = 8 bytes are written.
    const size_t u32Magic = sizeof(capturebuffer_ctl::kCaptureBufferMagic) - 1;
    if (pwrite(s32Fd, capturebuffer_ctl::kCaptureBufferMagic, u32Magic, 0) != static_cast<ssize_t>(u32Magic)) {
        ALOGE("cannot mark the capture buffer: %s", strerror(errno));
        close(s32Fd);
        return nullptr;
    }
    // Like ashmem, the region never changes size under a peer's mapping.
    if (fcntl(s32Fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
        ALOGE("cannot seal the capture buffer: %s", strerror(errno));
        close(s32Fd);
        return nullptr;
    }
    native_handle_t* pstHandle = native_handle_create(1, 0);
    if (pstHandle == nullptr) {
        close(s32Fd);
        return nullptr;
    }
    // From here the handle owns the descriptor, and the HidlMemory destructor closes it.
    pstHandle->data[0] = s32Fd;
    return new HidlMemory(pstHandle, capturebuffer_ctl::kCaptureBufferSize);
}

}  // namespace

HidlMemory::HidlMemory(native_handle_t* pstHandle, size_t u32Size) : m_pstHandle(pstHandle), m_u32Size(u32Size) {}

HidlMemory::~HidlMemory() {
    // Closing reads the descriptors out of the handle, so it has to come before the handle is
    // freed.
    native_handle_close(m_pstHandle);
    native_handle_delete(m_pstHandle);
}

hardware::hidl_memory HidlMemory::getMemoryHandle() {
    ++g_u32HandleCalls;
    return hardware::hidl_memory(capturebuffer_ctl::kCaptureBufferName, m_pstHandle, m_u32Size);
}

HidlMemory* getHidlMemoryInstance() {
    // Counted before the presence check, so calls answered with null appear in the journal too.
    ++g_u32InstanceCalls;
    // Absence only hides the region. An instance created earlier is kept and returned again after
    // setPresent(true).
    if (!g_bPresent) return nullptr;
    // The lock spans both the test and the creation, so two first callers cannot each make a
    // region.
    std::lock_guard<std::mutex> lock(g_mutexInstance);
    if (g_pstInstance == nullptr) g_pstInstance = createInstance();
    return g_pstInstance;
}

namespace capturebuffer_ctl {

void setPresent(bool bPresent) { g_bPresent = bPresent; }

Journal journal() { return Journal{g_u32InstanceCalls.load(), g_u32HandleCalls.load()}; }

void clearJournal() {
    g_u32InstanceCalls = 0;
    g_u32HandleCalls = 0;
}

}  // namespace capturebuffer_ctl
}  // namespace android

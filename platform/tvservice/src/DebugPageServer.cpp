// Serves the debug console's shared page: polls the flags byte every 10 ms and answers each
// request (a TV command id and its arguments) as TVService::invoke answers it. The page
// file belongs to the console: the server never creates it, maps it only when it is a
// regular file of at least a page, and maps it again when the file was replaced.
#include "DebugPageServer.h"

#include <tvservice/TVService.h>

#define LOG_TAG "KvTVService"
#include <log/log.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace android {
namespace tvsim {

namespace {

constexpr const char* kPagePath = "/data/vendor/.tv";
constexpr size_t kPageBytes = 4096;
constexpr size_t kHeaderBytes = 8;
constexpr size_t kPayloadMax = kPageBytes - kHeaderBytes;
constexpr uint8_t kRequestReady = 0x01;
constexpr uint8_t kReplyReady = 0x02;
constexpr int kPollMs = 10;
constexpr int kCheckEvery = 50;  // polls between checks that the file is still the mapped one

// Lock order: g_mutexServer, then what TVService::invoke takes. The server holds it while
// it answers, so a detaching service waits for the answer in flight.
std::mutex& serverMutex() {
    static auto* p = new std::mutex;  // never destroyed: the server thread outlives exit
    return *p;
}
std::vector<TVService*>& attached() {
    static auto* p = new std::vector<TVService*>;
    return *p;
}
bool g_bStarted = false;  // under serverMutex()

struct Mapping {
    uint8_t* pu8Page = nullptr;
    dev_t dev = 0;
    ino_t ino = 0;
};

void unmap(Mapping& stMap) {
    if (stMap.pu8Page != nullptr) munmap(stMap.pu8Page, kPageBytes);
    stMap = Mapping();
}

bool tryMap(Mapping& stMap) {
    int s32Fd = open(kPagePath, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (s32Fd < 0) return false;
    struct stat st;
    bool bOk = fstat(s32Fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= static_cast<off_t>(kPageBytes);
    void* p = bOk ? mmap(nullptr, kPageBytes, PROT_READ | PROT_WRITE, MAP_SHARED, s32Fd, 0) : MAP_FAILED;
    close(s32Fd);
    if (p == MAP_FAILED) return false;
    stMap.pu8Page = static_cast<uint8_t*>(p);
    stMap.dev = st.st_dev;
    stMap.ino = st.st_ino;
    ALOGI("debug page %s mapped", kPagePath);
    return true;
}

bool stillSame(const Mapping& stMap) {
    struct stat st;
    return lstat(kPagePath, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == stMap.dev && st.st_ino == stMap.ino &&
           st.st_size >= static_cast<off_t>(kPageBytes);
}

void answer(TVService* pService, uint8_t* pu8Page) {
    uint32_t u32Size = 0;
    memcpy(&u32Size, pu8Page + 4, 4);
    Parcel reply;
    if (u32Size > kPayloadMax) {
        reply.writeInt32(-1);
    } else {
        Parcel request;
        request.setData(pu8Page + kHeaderBytes, u32Size);
        request.setDataPosition(0);
        pService->invoke(request, &reply);
        if (reply.dataSize() > kPayloadMax) {
            ALOGW("debug page: a reply of %zu bytes does not fit", reply.dataSize());
            reply.freeData();
            reply.writeInt32(-1);
        }
    }
    uint32_t u32Reply = static_cast<uint32_t>(reply.dataSize());
    if (u32Reply > 0) memcpy(pu8Page + kHeaderBytes, reply.data(), u32Reply);
    memcpy(pu8Page + 4, &u32Reply, 4);
    __atomic_store_n(pu8Page, kReplyReady, __ATOMIC_RELEASE);
}

void serve() {
    Mapping stMap;
    int s32Tick = 0;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        std::lock_guard<std::mutex> lock(serverMutex());
        if (attached().empty()) continue;
        if (stMap.pu8Page != nullptr && ++s32Tick >= kCheckEvery) {
            s32Tick = 0;
            if (!stillSame(stMap)) unmap(stMap);
        }
        if (stMap.pu8Page == nullptr && !tryMap(stMap)) continue;
        uint8_t u8Flags = __atomic_load_n(stMap.pu8Page, __ATOMIC_ACQUIRE);
        if ((u8Flags & kRequestReady) == 0 || (u8Flags & kReplyReady) != 0) continue;
        answer(attached().back(), stMap.pu8Page);
    }
}

}  // namespace

void debugPageAttach(TVService* pService) {
    std::lock_guard<std::mutex> lock(serverMutex());
    attached().push_back(pService);
    if (!g_bStarted) {
        g_bStarted = true;
        std::thread(&serve).detach();
    }
}

void debugPageDetach(TVService* pService) {
    std::lock_guard<std::mutex> lock(serverMutex());
    auto& vec = attached();
    vec.erase(std::remove(vec.begin(), vec.end(), pService), vec.end());
}

}  // namespace tvsim
}  // namespace android

// A demultiplexer client's calls as the demux tests make them, in this process or across
// processes: each get checks that its callback came once and that a failure hands out no region.
#pragma once

#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwmediahalDemux.h>

#include <android/hidl/allocator/1.0/IAllocator.h>
#include <hidlmemory/mapping.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/types.h>

#include <cstring>
#include <fstream>
#include <string>

namespace dmxtest {

using namespace vendor::korvane::hardware::hwandroidmediahal::V2_0;
using android::sp;
using android::hardware::hidl_vec;
using android::hidl::memory::V1_0::IMemory;

// Wraps the demultiplexer interface in plain functions that return a handle or status and make the
// test expectations themselves. Channels come from openChannel, and getBuf and getFrame then fetch
// data and copy it out of the callback for the caller. fdsOf and sharedMappingsOf read /proc, so a
// test can compare a process before and after such calls and see whether descriptors or mappings
// stay behind.
inline hidl_vec<uint8_t> word(uint32_t v) {
    hidl_vec<uint8_t> out;
    out.resize(4);
    memcpy(out.data(), &v, 4);
    return out;
}

// Shared memory of the device's ashmem allocator.
inline android::hardware::hidl_memory allocate(uint64_t u64Size) {
    android::hardware::hidl_memory out;
    sp<android::hidl::allocator::V1_0::IAllocator> alloc =
            android::hidl::allocator::V1_0::IAllocator::getService("ashmem");
    EXPECT_NE(nullptr, alloc.get());
    // EXPECT_NE does not leave the function, so the null test is repeated here; without an
    // allocator the returned memory is empty.
    if (alloc != nullptr) alloc->allocate(u64Size, [&](bool, const android::hardware::hidl_memory& mem) { out = mem; });
    return out;
}

inline uint8_t* ptrOf(const sp<IMemory>& m) { return static_cast<uint8_t*>(static_cast<void*>(m->getPointer())); }

// Open descriptors and shared-memory mappings (the allocator's regions are memfds) of a process.
inline size_t fdsOf(const std::string& strPid) {
    std::string path = "/proc/" + strPid + "/fd";
    size_t n = 0;
    // A directory that cannot be opened counts as 0. The count includes "." and "..", and the
    // directory's own descriptor when a process looks at itself, so only differences are
    // meaningful.
    if (DIR* d = opendir(path.c_str())) {
        while (readdir(d) != nullptr) n++;
        closedir(d);
    }
    return n;
}

// Counts lines of the maps file, so a region mapped twice counts twice.
inline size_t sharedMappingsOf(const std::string& strPid) {
    std::ifstream in("/proc/" + strPid + "/maps");
    std::string s;
    size_t n = 0;
    while (std::getline(in, s)) n += s.find("memfd:") != std::string::npos;
    return n;
}

inline uint32_t openChannel(const sp<IHwmediahalDemux>& dmx) {
    uint32_t h = 0;
    dmx->DmxChannelOpen(0, {}, [&](int32_t s, uint32_t v) {
        EXPECT_EQ(0, s);
        h = v;
    });
    return h;
}

// The status starts at 7, so a callback that did not come is not taken for success.
inline int32_t getBuf(const sp<IHwmediahalDemux>& dmx, uint32_t hChan, uint32_t u32Num, TsChannelData* pstOut) {
    int32_t s32 = 7;
    int n = 0;
    dmx->DmxChannelGetBuf(hChan, u32Num, [&](int32_t s, const TsChannelData& d) {
        n++;
        s32 = s;
        if (s != 0) EXPECT_EQ(nullptr, d.stMem.handle()) << "a failed get hands out no region";
        // Copying the memory duplicates its descriptors, so the caller's copy outlives the
        // callback and keeps them open until it is released.
        if (pstOut != nullptr) *pstOut = d;
    });
    EXPECT_EQ(1, n);
    return s32;
}

inline int32_t getFrame(const sp<IHwmediahalDemux>& dmx, uint32_t hAv, DmxEsframeInfoServer* pstOut) {
    int32_t s32 = 7;
    int n = 0;
    dmx->DmxAvfilterGetEsframe(hAv, [&](int32_t s, const DmxEsframeInfoServer& f) {
        n++;
        s32 = s;
        if (s != 0) EXPECT_EQ(nullptr, f.stMem.handle()) << "a failed get hands out no region";
        if (pstOut != nullptr) *pstOut = f;
    });
    EXPECT_EQ(1, n);
    return s32;
}

}  // namespace dmxtest

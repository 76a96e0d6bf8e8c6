// The demultiplexer sub-service. Data reaches clients through twenty regions of the "ashmem"
// allocator made once per process: TS region i belongs to TS entry i, channel region i to
// channel entry i. An entry is claimed and freed under the data-table lock; while claimed it
// is its holder's alone, so the mapping and copying happen outside the lock.
#include "HwmediahalDemux.h"

#include <android/hidl/allocator/1.0/IAllocator.h>
#include <hidlmemory/mapping.h>
#include <kv_safestr.h>

#include <cstdlib>
#include <mutex>

// Clients move bulk data through shared regions while this code keeps the platform's own addresses
// and descriptors to itself. A TS buffer is created, then got (a cleared region goes to the
// client), then put (the client's bytes go to the platform buffer), and finally destroyed. Packets
// and ES frames go the other way: a get copies them into a channel region and the matching release
// returns them to the platform. Both share one entry table, keyed by handle. DmxInit has to run
// first, as it makes the entries claimable.
std::atomic<_DEMUX_DEVICE_S*> pstDevice_dmx{nullptr};

// The table, read once; a missing one is logged and the method answers with __VA_ARGS__.
#define DMX_DEVICE_OR(...)                              \
    _DEMUX_DEVICE_S* const pstDev = pstDevice_dmx.load(); \
    if (pstDev == nullptr) {                            \
        MH_LOGE("pstDevice_dmx is NULL");               \
        __VA_ARGS__;                                    \
    }

MH_NS_BEGIN

using ::android::hardware::mapMemory;
using ::android::hidl::allocator::V1_0::IAllocator;
using ::android::hidl::memory::V1_0::IMemory;

namespace {

// State of one TS buffer between its calls. Create sets the handle and copy mode, get adds the
// length and address, and put reads them. An entry is free exactly when its handle is
// kDmxFreeHandle.
struct TsDataServer {
    uint32_t u32Handle;
    // With 0, put copies the client's bytes into the platform buffer; with other values it only
    // reports the length.
    uint32_t u32CopyMode;
    // Length of the latest get; put accepts no more bytes than this.
    uint32_t u32Length;
    // The platform buffer's address as a 32-bit word. It stays in this process and is not sent to
    // the client.
    uint32_t u32BufAddr;
    bool bGot;  // the region was handed out by a get
};

// State of one outstanding get, for packets or for an ES frame. Packets use pstDesc and u32AcqNum,
// frames use the two frame words and leave pstDesc null. The same handle may hold several entries.
struct ChannelDataServer {
    uint32_t u32Handle;
    // A malloc'd array owned by the entry once DmxChannelGetBuf has stored it; it must be released
    // with free.
    HAL_DMX_PACKET_S* pstDesc;
    uint32_t u32AcqNum;  // packets acquired with pstDesc
    uint32_t u32FrameAddr;
    uint32_t u32FrameWord;
};

// Process-wide; all-zero at start: no entry is free before DmxInit or DmxTerm.
std::mutex g_dmxDataMutex;
// Entry i and region i go together, so an index found here also selects the shared memory.
TsDataServer g_tsDataServer[kDmxEntries];
ChannelDataServer g_channelDataServer[kDmxEntries];

// Guards the region handles, not the bytes inside the regions. It is not recursive, so it must be
// released before regionOf is called.
std::mutex g_regionMutex;
sp<IAllocator> g_ashmemAllocator;
hidl_memory g_demux_server_hidl_memory[kDmxEntries];
hidl_memory g_demux_chanelbuf_hidl_memory[kDmxEntries];

template <typename FN>
int32_t forward(const char* pszFunc, const char* pszOp, FN fnOp) {
    // The same table is used for the test and the call, whatever is stored meanwhile.
    _DEMUX_DEVICE_S* const pstDev = pstDevice_dmx.load();
    if (pstDev == nullptr) {
        MH_LOGE_RAW("[%s:%d] pstDevice_dmx is NULL", pszFunc, __LINE__);
        return -1;
    }
    int32_t s32Ret = fnOp(pstDev);
    // A -1 that fnOp returns from its own check, such as mhRecordFits, is logged here too, under
    // the operation's name.
    if (s32Ret != 0) MH_LOGE_RAW("[%s:%d] %s failed:0x%x", pszFunc, __LINE__, pszOp, s32Ret);
    return s32Ret;
}

// Frees every entry of both tables, with the descriptor arrays they still hold.
void freeAllEntries() {
    std::lock_guard<std::mutex> l(g_dmxDataMutex);
    // Only the handle is reset; the other fields are overwritten when the entry is next claimed by
    // a create.
    for (TsDataServer& e : g_tsDataServer) e.u32Handle = kDmxFreeHandle;
    for (ChannelDataServer& e : g_channelDataServer) {
        e.u32Handle = kDmxFreeHandle;
        // free accepts null, so entries without descriptors need no test. The pointer is nulled
        // next so that a later free cannot touch the array again.
        free(e.pstDesc);
        e.pstDesc = nullptr;
        e.u32AcqNum = 0;
    }
}

// The first channel entry free (claimed for u32Handle) or -1.
int claimChannelEntry(uint32_t u32Handle) {
    std::lock_guard<std::mutex> l(g_dmxDataMutex);
    for (int i = 0; i < kDmxEntries; i++) {
        if (g_channelDataServer[i].u32Handle == kDmxFreeHandle) {
            // Claiming resets the whole entry. The null pstDesc matters: both getters test it
            // before they write their results into the entry.
            g_channelDataServer[i] = ChannelDataServer{u32Handle, nullptr, 0, 0, 0};
            return i;
        }
    }
    return -1;
}

// Used to back out of a get that failed after its claim. The caller has not yet given its array to
// the entry at that point, so it still frees that array itself.
void freeChannelEntry(int i) {
    std::lock_guard<std::mutex> l(g_dmxDataMutex);
    free(g_channelDataServer[i].pstDesc);
    g_channelDataServer[i] = ChannelDataServer{kDmxFreeHandle, nullptr, 0, 0, 0};
}

// Takes out the first channel entry held by u32Handle and frees it; false when none.
bool takeChannelEntry(uint32_t u32Handle, ChannelDataServer* pstOut) {
    std::lock_guard<std::mutex> l(g_dmxDataMutex);
    for (ChannelDataServer& e : g_channelDataServer) {
        if (e.u32Handle == u32Handle) {
            *pstOut = e;
            // The entry is cleared without a free because the descriptor array now belongs to the
            // copy in pstOut, and the receiver must free it.
            e = ChannelDataServer{kDmxFreeHandle, nullptr, 0, 0, 0};
            return true;
        }
    }
    return false;
}

// The index of the first TS entry held by u32Handle, its copy, or -1.
int findTsEntry(uint32_t u32Handle, TsDataServer* pstOut) {
    std::lock_guard<std::mutex> l(g_dmxDataMutex);
    for (int i = 0; i < kDmxEntries; i++) {
        if (g_tsDataServer[i].u32Handle == u32Handle) {
            // Copied under the lock, so the caller sees fields that belong together even if
            // another thread changes the entry afterwards.
            if (pstOut != nullptr) *pstOut = g_tsDataServer[i];
            return i;
        }
    }
    return -1;
}

// Returns the handle by value so that the lock is gone before the caller maps it.
hidl_memory regionOf(hidl_memory* pastRegions, int i) {
    std::lock_guard<std::mutex> l(g_regionMutex);
    return pastRegions[i];
}

// Clears n bytes of a mapping from its start, never past its end.
void clearRegion(const char* pszFunc, uint8_t* pu8, uint64_t u64Size, uint64_t n) {
    // Callers ask for one byte more than the data. When the data fills the region exactly, that
    // extra byte does not exist and the count is cut to the region's size.
    size_t u32Clear = static_cast<size_t>(n < u64Size ? n : u64Size);
    errno_t s32Err = memset_s(pu8, u32Clear, 0, u32Clear);
    if (s32Err != EOK) MH_LOGE_RAW("[%s:%d] memset_s failed return:%d.", pszFunc, __LINE__, s32Err);
}

// Makes sure the regions of one table exist. A region that can be mapped is left alone, so
// repeated calls do not replace memory a client may be using; one that cannot is allocated again.
// The status turns 0 once one region is usable and is not set back by later failures.
void allocateRegions(hidl_memory* pastRegions, const char* pszOk, const char* pszFailed, int32_t* ps32Status) {
    for (int i = 0; i < kDmxEntries; i++) {
        if (mapMemory(regionOf(pastRegions, i)) != nullptr) {
            *ps32Status = 0;
            continue;
        }
        bool bOk = false;
        // The allocator answers through the callback before allocate returns, so capturing locals
        // by reference works. The lock is taken only to store the handle and not across the call
        // to the allocator.
        Return<void> ret = g_ashmemAllocator->allocate(kDmxRegionSize, [&](bool bSuccess, const hidl_memory& mem) {
            if (!bSuccess) return;
            std::lock_guard<std::mutex> l(g_regionMutex);
            pastRegions[i] = mem;
            bOk = true;
        });
        if (bOk) *ps32Status = 0;
        // A failed transport leaves ret not ok, which is logged as a failure as well.
        if (ret.isOk() && bOk) MH_LOGD_RAW("%s", pszOk);
        else MH_LOGD_RAW("%s", pszFailed);
    }
}

// Maps the filter's memory and hands the platform its three arrays (null when empty) for the
// call only; -1 when the memory cannot be mapped or is smaller than its arrays.
int32_t withFilter(const char* pszFunc, const DmxFilterDataServer& stFilter,
                   const std::function<int32_t(const HAL_DMX_FILTER_S*)>& fnOp) {
    sp<IMemory> spMemory = mapMemory(stFilter.stMem);
    if (spMemory == nullptr) return -1;
    auto* pu8 = static_cast<const uint8_t*>(static_cast<void*>(spMemory->getPointer()));
    uint64_t u64Size = spMemory->getSize();
    // Added in 64 bits: two lengths of 0x80000000 would sum to 0 in 32 bits and pass the size
    // check, while here they give 0x100000000.
    uint64_t u64Need = uint64_t{stFilter.u32Len0} + stFilter.u32Len1 + stFilter.u32Len2;
    if (pu8 == nullptr || u64Size < u64Need) {
        MH_LOGE_RAW("[%s:%d] totalsize is err, size:%d", pszFunc, __LINE__, static_cast<int32_t>(u64Size));
        return -1;
    }
    spMemory->read();
    HAL_DMX_FILTER_S stRecord{stFilter.u32Value0, stFilter.u32Value1, nullptr, nullptr, nullptr};
    // The arrays lie back to back. With lengths 4, 0 and 2, the first starts at offset 0, the
    // second is null and the third starts at offset 4.
    if (stFilter.u32Len0 != 0) stRecord.pu8Array0 = pu8;
    if (stFilter.u32Len1 != 0) stRecord.pu8Array1 = pu8 + stFilter.u32Len0;
    if (stFilter.u32Len2 != 0) stRecord.pu8Array2 = pu8 + stFilter.u32Len0 + stFilter.u32Len1;
    // The mapping is released when spMemory goes out of scope, so the record's pointers hold only
    // while fnOp runs.
    return fnOp(&stRecord);
}

}  // namespace

// Finds the allocator and fills both region tables. It answers -1 without an allocator or when no
// region is usable, and 0 if at least one region of either table is.
int32_t _Demux_Server_GetShareMemory() {
    int32_t s32Status = -1;
    {
        // The scope ends before the allocation because allocateRegions takes the same mutex;
        // holding it across the call would deadlock.
        std::lock_guard<std::mutex> l(g_regionMutex);
        // A service that was not found is looked up again on the next call.
        if (g_ashmemAllocator == nullptr) g_ashmemAllocator = IAllocator::getService("ashmem");
        if (g_ashmemAllocator == nullptr) {
            MH_LOGE("getService failed");
            return -1;
        }
    }
    allocateRegions(g_demux_server_hidl_memory, "_QTX_AV_GetShareMemory g_demux_server_hidl_memory success",
                    "allocate share memory g_demux_server_hidl_memory failed", &s32Status);
    allocateRegions(g_demux_chanelbuf_hidl_memory, "_QTX_AV_GetShareMemory  g_demux_chanelbuf_hidl_memory success",
                    "allocate share memory g_demux_chanelbuf_hidl_memory failed", &s32Status);
    return s32Status;
}

// Fetches the table if there is none and makes the regions. Failures are only logged: the object
// exists regardless, and the methods report the missing table or memory when called.
HwmediahalDemux::HwmediahalDemux() {
    if (pstDevice_dmx.load() == nullptr) {
        _DEMUX_DEVICE_S* pstDev = getDemuxDevice();
        if (pstDev == nullptr) MH_LOGE_RAW("getDemuxDevice failed");
        pstDevice_dmx.store(pstDev);
    }
    if (_Demux_Server_GetShareMemory() != 0) MH_LOGE("_Demux_Server_GetShareMemory failed");
}

Return<int32_t> HwmediahalDemux::DmxInit() {
    DMX_DEVICE_OR(return -1);
    int32_t s32Ret = pstDev->dmx_init(pstDev, nullptr);
    MH_LOG_FAILED(s32Ret, "dmx_init");
    // The entries are freed whatever the platform answered. This step also turns the all-zero
    // tables of a fresh process into free ones, without which no create or get could claim an
    // entry.
    freeAllEntries();
    return s32Ret;
}

Return<int32_t> HwmediahalDemux::DmxTerm() {
    DMX_DEVICE_OR(return -1);
    int32_t s32Ret = pstDev->dmx_term(pstDev, nullptr);
    MH_LOG_FAILED(s32Ret, "dmx_term");
    // Handles from before the term no longer match an entry, so a later put or release with one is
    // refused.
    freeAllEntries();
    return s32Ret;
}

Return<int32_t> HwmediahalDemux::DmxSetSourceParams(uint32_t port, const hidl_vec<uint8_t>& params) {
    return forward(__FUNCTION__, "dmx_set_source_params", [&](_DEMUX_DEVICE_S* d) {
        // An empty vector is allowed and reaches the platform as null; a non-empty one must hold a
        // whole record.
        if (!mhRecordFits(__FUNCTION__, params, HAL_DMX_SOURCE_PARAMS_SIZE, true)) return -1;
        return d->dmx_set_source_params(d, port, mhRecordOrNull(params));
    });
}

Return<void> HwmediahalDemux::DmxGetSourceParams(uint32_t port, DmxGetSourceParams_cb _hidl_cb) {
    // Stays the answer when the table is missing and the getter never runs.
    hidl_vec<uint8_t> vecOut = mhZeroByte();
    int32_t s32Ret = forward(__FUNCTION__, "dmx_get_source_params", [&](_DEMUX_DEVICE_S* d) {
        return mhGetRecord(__FUNCTION__, HAL_DMX_SOURCE_PARAMS_SIZE,
                           [&](void* p) { return d->dmx_get_source_params(d, port, p); }, &vecOut);
    });
    _hidl_cb(s32Ret, vecOut);
    return Void();
}

Return<int32_t> HwmediahalDemux::DmxDisconnect(uint32_t port) {
    return forward(__FUNCTION__, "dmx_disconnect", [&](_DEMUX_DEVICE_S* d) { return d->dmx_disconnect(d, port); });
}

Return<void> HwmediahalDemux::DmxChannelOpen(uint32_t port, const hidl_vec<uint8_t>& attr, DmxChannelOpen_cb _hidl_cb) {
    // The client sees 0 when the attributes are refused before the platform is called.
    uint32_t hChan = 0;
    int32_t s32Ret = forward(__FUNCTION__, "dmx_channel_open", [&](_DEMUX_DEVICE_S* d) {
        if (!mhRecordFits(__FUNCTION__, attr, HAL_DMX_CHANNEL_ATTR_SIZE, true)) return -1;
        return d->dmx_channel_open(d, port, &hChan, mhRecordOrNull(attr));
    });
    _hidl_cb(s32Ret, hChan);
    return Void();
}

Return<int32_t> HwmediahalDemux::DmxChannelClose(uint32_t hChan) {
    return forward(__FUNCTION__, "dmx_channel_close",
                   [&](_DEMUX_DEVICE_S* d) { return d->dmx_channel_close(d, hChan, nullptr); });
}

Return<int32_t> HwmediahalDemux::DmxChannelSetPid(uint32_t hChan, uint16_t pid) {
    return forward(__FUNCTION__, "dmx_channel_set_pid",
                   [&](_DEMUX_DEVICE_S* d) { return d->dmx_channel_set_pid(d, hChan, pid); });
}

Return<int32_t> HwmediahalDemux::DmxChannelEnable(uint32_t hChan) {
    return forward(__FUNCTION__, "dmx_channel_enable", [&](_DEMUX_DEVICE_S* d) { return d->dmx_channel_enable(d, hChan); });
}

Return<int32_t> HwmediahalDemux::DmxChannelDisable(uint32_t hChan) {
    return forward(__FUNCTION__, "dmx_channel_disable",
                   [&](_DEMUX_DEVICE_S* d) { return d->dmx_channel_disable(d, hChan); });
}

Return<void> HwmediahalDemux::DmxTsbufferCreateEx(uint32_t port, const hidl_vec<uint8_t>& attr,
                                                  DmxTsbufferCreateEx_cb _hidl_cb) {
    // Reserves nothing before the attributes are checked, so a short record leaves both the table
    // and the platform untouched.
    DMX_DEVICE_OR(_hidl_cb(-1, 0); return Void());
    // The copy mode is the attributes' first word: the client sends at least that.
    if (!mhRecordFits(__FUNCTION__, attr, HAL_DMX_TSBUF_ATTR_SIZE, false)) {
        _hidl_cb(-1, 0);
        return Void();
    }
    uint32_t hTsBuf = 0;
    int32_t s32Ret = -1;
    {
        // Held across the create so that the entry found is the one stored.
        std::lock_guard<std::mutex> l(g_dmxDataMutex);
        // A free entry is looked for before the platform creates anything, so a full table cannot
        // leave behind a buffer that has no entry.
        int s32Index = -1;
        for (int i = 0; i < kDmxEntries && s32Index < 0; i++) {
            if (g_tsDataServer[i].u32Handle == kDmxFreeHandle) s32Index = i;
        }
        if (s32Index < 0) {
            MH_LOGE("out of range dmx id number");
        } else {
            s32Ret = pstDev->dmx_tsbuffer_create_ex(pstDev, port, attr.data(), &hTsBuf);
            if (s32Ret != 0) {
                MH_LOGE("TsbufId =%x ", hTsBuf);
            } else {
                uint32_t u32Mode = 0;
                // Copied with memcpy because the vector's bytes need not be aligned for a 32-bit
                // read.
                memcpy(&u32Mode, attr.data(), sizeof(u32Mode));
                // bGot starts false, so a put before the first get is refused.
                g_tsDataServer[s32Index] = TsDataServer{hTsBuf, u32Mode, 0, 0, false};
            }
        }
    }
    // Called after the lock is released: a client in this process may call the demux again from
    // its callback, and the mutex is not recursive.
    _hidl_cb(s32Ret, hTsBuf);
    return Void();
}

// Asks the platform for writable space, then hands the client a cleared region of its own in place
// of the platform's buffer. The third argument is ignored; the wait is HAL_DMX_TIMEOUT_MS.
Return<void> HwmediahalDemux::DmxTsbufferGetEx(uint32_t hTsBuf, uint32_t reqLen, uint32_t, DmxTsbufferGetEx_cb _hidl_cb) {
    MediaBuffer stBuf{};  // a failure hands out no memory
    int32_t s32Extra = 0;
    DMX_DEVICE_OR(_hidl_cb(-1, stBuf, s32Extra); return Void());
    HAL_DMX_TSBUF_S stDesc{0, 0};
    int32_t s32Ret = pstDev->dmx_tsbuffer_get_ex(pstDev, hTsBuf, reqLen, HAL_DMX_TIMEOUT_MS, &stDesc, &s32Extra);
    if (s32Ret != 0) {
        _hidl_cb(s32Ret, stBuf, s32Extra);
        MH_LOGE("  dmx_tsbuffer_get_ex failed:0x%x", s32Ret);
        return Void();
    }
    // The client writes into the region and not the platform buffer, so a grant larger than the
    // region could not be used in full.
    if (stDesc.u32Length > kDmxRegionSize) {
        MH_LOGE("totallen is large:%d", stDesc.u32Length);
        _hidl_cb(-1, stBuf, s32Extra);
        return Void();
    }
    int s32Index = findTsEntry(hTsBuf, nullptr);
    if (s32Index < 0) {
        MH_LOGE("out of range dmx id number TsbufId[%x]   ", hTsBuf);
        _hidl_cb(-1, stBuf, s32Extra);
        return Void();
    }
    hidl_memory stRegion = regionOf(g_demux_server_hidl_memory, s32Index);
    sp<IMemory> spMemory = mapMemory(stRegion);
    void* pMem = spMemory != nullptr ? static_cast<void*>(spMemory->getPointer()) : nullptr;
    if (pMem == nullptr) {
        MH_LOGE("mapMemory failed");
        _hidl_cb(-1, stBuf, s32Extra);
        return Void();
    }
    spMemory->update();
    // Old contents are wiped before the client sees the region, plus one zero byte after the
    // granted length where there is room. update and commit bracket the write.
    clearRegion(__FUNCTION__, static_cast<uint8_t*>(pMem), spMemory->getSize(), uint64_t{stDesc.u32Length} + 1);
    spMemory->commit();
    {
        std::lock_guard<std::mutex> l(g_dmxDataMutex);
        TsDataServer& e = g_tsDataServer[s32Index];
        // The lock was released after the lookup, so the entry may have been freed or claimed by
        // another buffer; the handle is compared again before it is written.
        if (e.u32Handle == hTsBuf) {
            e.u32Length = stDesc.u32Length;
            e.u32BufAddr = stDesc.u32Addr;
            e.bGot = true;
        }
    }
    stBuf.u32Length = stDesc.u32Length;
    stBuf.stMem = stRegion;
    _hidl_cb(0, stBuf, s32Extra);
    return Void();
}

// Takes back what the client wrote. It works on a copy of the entry, so mapping and copying need
// no lock.
Return<int32_t> HwmediahalDemux::DmxTsbufferPut(uint32_t hTsBuf, uint32_t validLen) {
    DMX_DEVICE_OR(return -1);
    TsDataServer stEntry{};
    int s32Index = findTsEntry(hTsBuf, &stEntry);
    if (s32Index < 0) {
        MH_LOGE("out of range dmx id number TsbufId[%x]", hTsBuf);
        return -1;
    }
    // Without an earlier get there is no length or address to work with, so the region is not
    // mapped and the call ends like a failed mapping.
    sp<IMemory> spMemory = stEntry.bGot ? mapMemory(regionOf(g_demux_server_hidl_memory, s32Index)) : nullptr;
    void* pMem = spMemory != nullptr ? static_cast<void*>(spMemory->getPointer()) : nullptr;
    if (pMem == nullptr) {
        MH_LOGE("mapMemory failed");
        return -1;
    }
    uint64_t u64Size = spMemory->getSize();
    // Only the valid bytes travel, and never more than the platform buffer or the region hold.
    uint64_t u64Max = stEntry.u32Length < u64Size ? stEntry.u32Length : u64Size;
    // If the get granted 1880 bytes and the region is larger, 1880 passes and 1881 is refused
    // before a byte is copied.
    if (validLen > u64Max) {
        MH_LOGE("src size:%lld is lager than dst size:%d.return", static_cast<long long>(validLen),
                static_cast<int32_t>(u64Max));
        return -1;
    }
    // The bytes must be in the platform buffer before dmx_tsbuffer_put reports them. A length of 0
    // skips the copy and is still reported.
    if (stEntry.u32CopyMode == 0 && validLen > 0) {
        spMemory->read();
        void* pDst = reinterpret_cast<void*>(static_cast<uintptr_t>(stEntry.u32BufAddr));
        // The destination limit is the granted length, not validLen, so the copy is checked
        // against the platform buffer's own size.
        errno_t s32Err = memcpy_s(pDst, stEntry.u32Length, pMem, validLen);
        if (s32Err != EOK) {
            MH_LOGE("memcpy_s failed return:%d.", s32Err);
            return s32Err;
        }
    }
    int32_t s32Ret = pstDev->dmx_tsbuffer_put(pstDev, hTsBuf, validLen);
    MH_LOG_FAILED(s32Ret, "dmx_tsbuffer_put");
    return s32Ret;
}

Return<int32_t> HwmediahalDemux::DmxTsbufferDestroy(uint32_t hTsBuf) {
    DMX_DEVICE_OR(return -1);
    int32_t s32Ret = pstDev->dmx_tsbuffer_destroy(pstDev, hTsBuf);
    MH_LOG_FAILED(s32Ret, "dmx_tsbuffer_destroy");
    // Taken after the platform call, and the entry is freed even when that call failed, so its
    // region can serve another buffer.
    std::lock_guard<std::mutex> l(g_dmxDataMutex);
    for (TsDataServer& e : g_tsDataServer) {
        if (e.u32Handle == hTsBuf) {
            e.u32Handle = kDmxFreeHandle;
            break;
        }
    }
    return s32Ret;
}

// Acquires packets, packs them into a channel region and leaves the descriptors in the entry for
// DmxChannelReleaseBuf. Up to the point where the entry takes pstDesc, this method owns the array,
// and an early exit has to free it.
Return<void> HwmediahalDemux::DmxChannelGetBuf(uint32_t hChan, uint32_t packNum, DmxChannelGetBuf_cb _hidl_cb) {
    TsChannelData stData{};  // a failure hands out no memory
    DMX_DEVICE_OR(_hidl_cb(-1, stData); return Void());
    // Also bounds the size of the array allocated from the client's number.
    if (packNum > kDmxMaxPackets) {
        MH_LOGE("acqPackNum is %d, max is %d.", packNum, kDmxMaxPackets);
        _hidl_cb(-1, stData);
        return Void();
    }
    size_t u32ArraySize = static_cast<size_t>(packNum) * sizeof(HAL_DMX_PACKET_S);
    // malloc of 0 bytes may return null, which would look like a lack of memory, so at least one
    // byte is requested.
    auto* pstDesc = static_cast<HAL_DMX_PACKET_S*>(malloc(u32ArraySize == 0 ? 1 : u32ArraySize));
    if (pstDesc == nullptr) {
        MH_LOGE("malloc failed");
        _hidl_cb(-1, stData);
        return Void();
    }
    errno_t s32Err = memset_s(pstDesc, u32ArraySize, 0, u32ArraySize);
    if (s32Err != EOK && u32ArraySize != 0) MH_LOGE("memset_s failed return:%d.", s32Err);
    uint32_t u32Acq = 0;
    int32_t s32Ret = pstDev->dmx_channel_get_buf(pstDev, hChan, packNum, &u32Acq, pstDesc, HAL_DMX_TIMEOUT_MS);
    if (s32Ret != 0) {
        MH_LOGE("dmx_channel_get_buf failed:0x%x", s32Ret);
        free(pstDesc);
        _hidl_cb(s32Ret, stData);
        return Void();
    }
    if (u32Acq > packNum) u32Acq = packNum;  // never walk past the array
    // Refusals below give the acquired packets back before answering.
    auto refuse = [&](int32_t s32Code) {
        // The release reads the descriptors, so the array is freed only afterwards.
        int32_t s = pstDev->dmx_channel_release_buf(pstDev, hChan, u32Acq, pstDesc);
        MH_LOG_FAILED(s, "dmx_channel_release_buf");
        free(pstDesc);
        _hidl_cb(s32Code, stData);
        return Void();
    };
    uint64_t u64Total = 0;
    // Each packet takes its descriptor plus its payload. Were a descriptor 16 bytes, payloads of
    // 188 and 0 would need 16 + 188 + 16 = 220 bytes. The 64-bit sum keeps large lengths from
    // wrapping below the limit.
    for (uint32_t i = 0; i < u32Acq; i++) u64Total += sizeof(HAL_DMX_PACKET_S) + uint64_t{pstDesc[i].u32Len};
    if (u64Total > kDmxRegionSize) {
        MH_LOGE("totallen is large:%d", static_cast<int32_t>(u64Total > INT32_MAX ? INT32_MAX : u64Total));
        return refuse(-1);
    }
    // Claimed only once the size is known to fit, so oversized data never occupies an entry.
    int s32Index = claimChannelEntry(hChan);
    if (s32Index < 0) {
        MH_LOGE("out of range chanel data number");
        return refuse(-1);
    }
    hidl_memory stRegion = regionOf(g_demux_chanelbuf_hidl_memory, s32Index);
    sp<IMemory> spMemory = mapMemory(stRegion);
    auto* pu8 = spMemory != nullptr ? static_cast<uint8_t*>(static_cast<void*>(spMemory->getPointer())) : nullptr;
    if (pu8 == nullptr) {
        MH_LOGE("mapMemory failed");
        // The entry is freed before the packets are returned; otherwise it would stay claimed with
        // nothing to release.
        freeChannelEntry(s32Index);
        return refuse(-1);
    }
    uint64_t u64Size = spMemory->getSize();
    spMemory->update();
    clearRegion(__FUNCTION__, pu8, u64Size, u64Total + 1);
    size_t u32Off = 0;
    // The capacity covers the data and the extra zero byte, cut to the mapping's real size, so
    // memcpy_s fails if the region is smaller than the data.
    size_t u32Cap = static_cast<size_t>(u64Total + 1 < u64Size ? u64Total + 1 : u64Size);
    // Packs descriptor, payload, descriptor, payload. With 16-byte descriptors and payloads of 188
    // and 0, the second descriptor lands at 204 and the offset ends at 220. The first failing copy
    // ends the loop.
    for (uint32_t i = 0; i < u32Acq && s32Err == EOK; i++) {
        s32Err = memcpy_s(pu8 + u32Off, u32Cap - u32Off, &pstDesc[i], sizeof(HAL_DMX_PACKET_S));
        u32Off += sizeof(HAL_DMX_PACKET_S);
        // A packet without payload contributes its descriptor alone, and its address is not used.
        if (s32Err != EOK || pstDesc[i].u32Len == 0) continue;
        const void* pSrc = reinterpret_cast<const void*>(static_cast<uintptr_t>(pstDesc[i].u32Addr));
        s32Err = memcpy_s(pu8 + u32Off, u32Cap - u32Off, pSrc, pstDesc[i].u32Len);
        u32Off += pstDesc[i].u32Len;
    }
    if (s32Err != EOK) {
        MH_LOGE("memcpy_s failed return:%d.", s32Err);
        freeChannelEntry(s32Index);
        return refuse(s32Err);
    }
    spMemory->commit();
    {
        std::lock_guard<std::mutex> l(g_dmxDataMutex);
        ChannelDataServer& e = g_channelDataServer[s32Index];
        // The handle and the null pstDesc together show that the entry is still claimed and has no
        // array yet; overwriting an array would leak it.
        if (e.u32Handle == hChan && e.pstDesc == nullptr) {
            e.pstDesc = pstDesc;
            e.u32AcqNum = u32Acq;
            // Marks that the entry owns the array now; a pointer that is still set below means it
            // was not taken over.
            pstDesc = nullptr;
        }
    }
    if (pstDesc != nullptr) {
        // A DmxInit or DmxTerm freed the entry meanwhile: the packets go back.
        int32_t s = pstDev->dmx_channel_release_buf(pstDev, hChan, u32Acq, pstDesc);
        MH_LOG_FAILED(s, "dmx_channel_release_buf");
        free(pstDesc);
        _hidl_cb(-1, stData);
        return Void();
    }
    // The client needs both numbers to walk the region: how many descriptors to expect and where
    // the packed data ends.
    stData.u32PackNum = u32Acq;
    stData.u32TotalLen = static_cast<uint32_t>(u64Total);
    stData.stMem = stRegion;
    _hidl_cb(0, stData);
    return Void();
}

Return<int32_t> HwmediahalDemux::DmxChannelReleaseBuf(uint32_t hChan, uint32_t packNum) {
    DMX_DEVICE_OR(return -1);
    ChannelDataServer stEntry{};
    // The entry is taken out before the platform call, so two releases at the same time cannot
    // return the same packets. With several entries for one channel, the one with the lowest index
    // goes first.
    if (!takeChannelEntry(hChan, &stEntry)) {
        MH_LOGE("dmx_channel_release_buf failed, ChnId  =%d", hChan);
        return -1;
    }
    // The platform reads no more descriptors than it handed out.
    uint32_t u32Num = packNum < stEntry.u32AcqNum ? packNum : stEntry.u32AcqNum;
    int32_t s32Ret = pstDev->dmx_channel_release_buf(pstDev, hChan, u32Num, stEntry.pstDesc);
    if (s32Ret != 0) MH_LOGE("dmx_channel_release_buf failed:0x%x", s32Ret);
    // takeChannelEntry passed the array to this method, so it is freed here whatever the platform
    // answered.
    free(stEntry.pstDesc);
    return s32Ret;
}

Return<void> HwmediahalDemux::DmxChannelAddFilter(uint32_t hChan, const DmxFilterDataServer& filter,
                                                  DmxChannelAddFilter_cb _hidl_cb) {
    DMX_DEVICE_OR(_hidl_cb(-1, 0); return Void());
    // Stays 0 when withFilter refuses the memory, because the platform is then not called.
    uint32_t hFilter = 0;
    int32_t s32Ret = withFilter(__FUNCTION__, filter, [&](const HAL_DMX_FILTER_S* p) {
        int32_t s = pstDev->dmx_channel_add_filter(pstDev, hChan, &hFilter, p);
        // withFilter logs only a size problem, so the operation's own failure is logged inside the
        // lambda.
        MH_LOG_FAILED(s, "dmx_channel_add_filter");
        return s;
    });
    _hidl_cb(s32Ret, hFilter);
    return Void();
}

Return<int32_t> HwmediahalDemux::DmxChannelSetFilter(uint32_t hChan, uint32_t hFilter, const DmxFilterDataServer& filter) {
    DMX_DEVICE_OR(return -1);
    // The filter handle already exists here and goes in by value; the arrays are checked and laid
    // out as for DmxChannelAddFilter.
    return withFilter(__FUNCTION__, filter, [&](const HAL_DMX_FILTER_S* p) {
        int32_t s = pstDev->dmx_channel_set_filter(pstDev, hChan, hFilter, p);
        MH_LOG_FAILED(s, "dmx_channel_set_filter");
        return s;
    });
}

Return<int32_t> HwmediahalDemux::DmxChannelDestroyFilter(uint32_t hChan, uint32_t hFilter) {
    return forward(__FUNCTION__, "dmx_channel_destroy_filter",
                   [&](_DEMUX_DEVICE_S* d) { return d->dmx_channel_destroy_filter(d, hChan, hFilter); });
}

Return<int32_t> HwmediahalDemux::DmxChannelEnableFilter(uint32_t hChan, uint32_t hFilter) {
    return forward(__FUNCTION__, "dmx_channel_enable_filter",
                   [&](_DEMUX_DEVICE_S* d) { return d->dmx_channel_enable_filter(d, hChan, hFilter); });
}

Return<int32_t> HwmediahalDemux::DmxChannelDisableFilter(uint32_t hChan, uint32_t hFilter) {
    return forward(__FUNCTION__, "dmx_channel_disable_filter",
                   [&](_DEMUX_DEVICE_S* d) { return d->dmx_channel_disable_filter(d, hChan, hFilter); });
}

// Works like DmxChannelGetBuf for a single frame and draws on the same entries and regions, so
// outstanding packets and frames compete for the same places.
Return<void> HwmediahalDemux::DmxAvfilterGetEsframe(uint32_t hAvFilter, DmxAvfilterGetEsframe_cb _hidl_cb) {
    DmxEsframeInfoServer stInfo{};  // a failure hands out no memory
    DMX_DEVICE_OR(_hidl_cb(-1, stInfo); return Void());
    HAL_DMX_ESFRAME_S stFrame;
    errno_t s32Err = memset_s(&stFrame, sizeof(stFrame), 0, sizeof(stFrame));
    if (s32Err != EOK) MH_LOGE("memset_s failed return:%d.", s32Err);
    int32_t s32Ret = pstDev->dmx_avfilter_get_esframe(pstDev, hAvFilter, &stFrame);
    if (s32Ret != 0) {
        MH_LOGE("s32Ret =%x ", s32Ret);
        _hidl_cb(s32Ret, stInfo);
        return Void();
    }
    // Refusals give the frame back before answering.
    auto refuse = [&](int32_t s32Code) {
        // The platform gets back the very record it filled, so this has to use stFrame before it
        // goes out of scope.
        int32_t s = pstDev->dmx_avfilter_release_esframe(pstDev, hAvFilter, &stFrame);
        if (s != 0) MH_LOGE("s32Ret =%x ", s);
        _hidl_cb(s32Code, stInfo);
        return Void();
    };
    // Checked before an entry is claimed, so only the frame has to be given back.
    if (stFrame.u32Len > kDmxRegionSize) {
        MH_LOGE("es frame totallen is large:%d", stFrame.u32Len);
        return refuse(-1);
    }
    // The entry is claimed under the lock; filling it and the callback run without it, so a
    // client in this process may call the demux from its callback.
    int s32Index = claimChannelEntry(hAvFilter);
    if (s32Index < 0) {
        MH_LOGE("out of range chanel data number");
        return refuse(-1);
    }
    hidl_memory stRegion = regionOf(g_demux_chanelbuf_hidl_memory, s32Index);
    sp<IMemory> spMemory = mapMemory(stRegion);
    if (spMemory == nullptr) {
        MH_LOGE("mapMemory failed");
        freeChannelEntry(s32Index);
        return refuse(-1);
    }
    auto* pu8 = static_cast<uint8_t*>(static_cast<void*>(spMemory->getPointer()));
    if (pu8 == nullptr) {
        MH_LOGE("spMemory->getPointer null");
        freeChannelEntry(s32Index);
        return refuse(-1);
    }
    uint64_t u64Size = spMemory->getSize();
    spMemory->update();
    clearRegion(__FUNCTION__, pu8, u64Size, uint64_t{stFrame.u32Len} + 1);
    // An empty frame skips the copy; its region holds just the cleared byte and the client gets
    // length 0.
    if (stFrame.u32Len != 0) {
        // The comparison is made in 64 bits so that adding 1 cannot wrap. A 1000-byte frame gives
        // a capacity of 1001, or the mapping's size if that is smaller.
        size_t u32Cap = static_cast<size_t>(uint64_t{stFrame.u32Len} + 1 < u64Size ? stFrame.u32Len + 1 : u64Size);
        s32Err = memcpy_s(pu8, u32Cap, reinterpret_cast<const void*>(static_cast<uintptr_t>(stFrame.u32Addr)),
                          stFrame.u32Len);
        if (s32Err != EOK) {
            MH_LOGE("memcpy_s failed return:%d.", s32Err);
            freeChannelEntry(s32Index);
            return refuse(s32Err);
        }
    }
    spMemory->commit();
    bool bKept = false;
    {
        std::lock_guard<std::mutex> l(g_dmxDataMutex);
        ChannelDataServer& e = g_channelDataServer[s32Index];
        if (e.u32Handle == hAvFilter && e.pstDesc == nullptr) {
            // These two words are not part of the client's answer; they are kept so that
            // DmxAvfilterReleaseEsframe can rebuild the platform's record.
            e.u32FrameAddr = stFrame.u32Addr;
            e.u32FrameWord = stFrame.u32FrameWord;
            bKept = true;
        }
    }
    if (!bKept) return refuse(-1);  // a DmxInit or DmxTerm freed the entry meanwhile
    stInfo.u32Len = stFrame.u32Len;
    stInfo.stMem = stRegion;
    // Copies as many bytes as the platform's array has, so the client's attribute array must be at
    // least that long.
    memcpy(stInfo.au8Attr.data(), stFrame.au8Attr, sizeof(stFrame.au8Attr));
    _hidl_cb(0, stInfo);
    return Void();
}

Return<int32_t> HwmediahalDemux::DmxAvfilterReleaseEsframe(uint32_t hAvFilter, const DmxEsframeInfoServer& frame) {
    DMX_DEVICE_OR(return -1);
    ChannelDataServer stEntry{};
    // Taking the entry out first means a frame can be released once; a second call finds no entry
    // for it and gets -1.
    if (!takeChannelEntry(hAvFilter, &stEntry)) {
        MH_LOGE("no frame held by AvFilter =%x", hAvFilter);
        return -1;
    }
    free(stEntry.pstDesc);  // packets of a channel with the same handle value would leak otherwise
    // The record is put together from two sources: address and frame word from the entry, length
    // and attributes from the client.
    HAL_DMX_ESFRAME_S stFrame{stEntry.u32FrameAddr, stEntry.u32FrameWord, frame.u32Len, 0, {}};
    memcpy(stFrame.au8Attr, frame.au8Attr.data(), sizeof(stFrame.au8Attr));
    int32_t s32Ret = pstDev->dmx_avfilter_release_esframe(pstDev, hAvFilter, &stFrame);
    if (s32Ret != 0) MH_LOGE("s32Ret =%x ", s32Ret);
    return s32Ret;
}

MH_NS_END

// The AV player sub-service, its AV-context table, the AV event path, the callback with its
// death recipient and the dead-client release (locks in HwmediahalAVdevice.h).
#include "HwmediahalAVdevice.h"

#include "HwmediahalResmng.h"

#include <hidlmemory/mapping.h>
#include <kv_safestr.h>

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

// One slot per player. A handle of 0 marks a slot free for a new player; its pid and injecters may
// still be set, because the release of a dead client needs them after the player is gone. Read and
// written under g_avContextMutex.
HwAvContextDat g_astAvContext[HW_AV_CONTEXT_MAX];
// Guards the table, the codec blocks it owns and the start and end of the checker thread. It is
// not recursive: code that holds it calls the ...Locked methods, since AvDestroy and
// AvInjecterClose would lock it again.
std::mutex g_avContextMutex;
// Null until the platform device was obtained, and still null when that failed. Methods load it
// once and use that copy for the whole call.
std::atomic<_AV_DEVICE_S*> pstDevice_av{nullptr};
// The id of the running checker, 0 when there is none. The thread is detached, so the id is not
// for joining, and startCheckerLocked decides by g_bCheckerRunning, not by this.
std::atomic<pthread_t> g_resourceCheckTask{0};

MH_NS_BEGIN

namespace {

using ::android::hidl::memory::V1_0::IMemory;

// Whether a client-check thread runs; set and cleared under g_avContextMutex, the clear
// in the same critical section as the thread's last pass.
bool g_bCheckerRunning = false;

// The AV-event callback: the current one, the cookie of the last registration (a callback
// dropped after a failed event is still that registration) and the one death recipient.
// Allocated once and never destroyed: platform threads may deliver events while the
// process exits.
struct AvCallbackSlot {
    // Held for copying or swapping the members and released before any call into the client, so a
    // client may register again from inside its event handler.
    std::mutex mutex;  // a leaf
    sp<IHwmediahalCallBack> callback;
    uint64_t u64Cookie = 0;
    sp<MediaAVDeathRecipient> deathRecipient;
};

// The function-local static is created once even when two threads ask for it at the same time.
AvCallbackSlot& avCallbackSlot() {
    static AvCallbackSlot* s = new AvCallbackSlot;
    return *s;
}

// The proxy's address serves as the registration's identity. A null callback is refused before
// this is used, so 0 is free to mean that there is no registration.
uint64_t cookieOf(const sp<IHwmediahalCallBack>& cb) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(cb.get()));
}

HwAVListener* listener() {
    static HwAVListener* s_pListener = new HwAVListener;  // g_avListener: made on the first event
    return s_pListener;
}

// One forwarded operation: the table check with the method's message, the call and its
// failure logged with the operation's name (pszOp null: not logged).
enum class NullMsg { kPrefixed, kBare, kLowerBare };

// The operation receives the device pointer already checked. A missing device is answered with -1
// whichever message is chosen; enMsg changes the text alone. Callers pass a null pszOp where the
// operation logs its failures itself, which avoids a second line for the same error.
template <typename FN>
int32_t forward(const char* pszFunc, const char* pszOp, NullMsg enMsg, FN fnOp) {
    _AV_DEVICE_S* const pstDev = pstDevice_av.load();
    if (pstDev == nullptr) {
        if (enMsg == NullMsg::kPrefixed) MH_LOGE_RAW("[%s:%d] pstDevice_av is NULL", pszFunc, __LINE__);
        else if (enMsg == NullMsg::kBare) MH_LOGE_RAW("pstDevice_av is NULL");
        else MH_LOGE_RAW("pstDevice_av is null");
        return -1;
    }
    int32_t s32Ret = fnOp(pstDev);
    if (s32Ret != 0 && pszOp != nullptr) MH_LOGE_RAW("[%s:%d] %s failed:0x%x", pszFunc, __LINE__, pszOp, s32Ret);
    return s32Ret;
}

// The client's callback runs in every case, also without a device: it then gets -1 and the vector
// prepared by mhZeroByte. The operation fills a buffer of the given size through mhGetRecord,
// which delivers it in vecOut.
template <typename CB, typename FN>
Return<void> getRecord(const char* pszFunc, const char* pszOp, size_t u32Size, const CB& fnCb, FN fnOp) {
    hidl_vec<uint8_t> vecOut = mhZeroByte();
    int32_t s32Ret = forward(pszFunc, pszOp, NullMsg::kPrefixed, [&](_AV_DEVICE_S* d) {
        return mhGetRecord(pszFunc, u32Size, [&](void* p) { return fnOp(d, p); }, &vecOut);
    });
    fnCb(s32Ret, vecOut);
    return Void();
}

// Can be called twice on the same context, because free(nullptr) does nothing and the pointers are
// cleared as they go.
void freeCodec(HwAvContextDat& ctx) {
    for (HwAvCodecDat& b : ctx.astCodec) {
        free(b.pu8Data);
        b.pu8Data = nullptr;
        b.u32Len = 0;
    }
}

// The slot holding a player (handle 0 is never looked up: it marks free slots).
int findContext(uint32_t hAv) {
    if (hAv == 0) return -1;
    for (int i = 0; i < HW_AV_CONTEXT_MAX; i++) {
        if (g_astAvContext[i].u32AvHdl == hAv) return i;
    }
    return -1;
}

// Copied with memcpy since a word inside a client's byte vector need not be aligned for a direct
// read.
uint32_t wordAt(const uint8_t* p, size_t off) {
    uint32_t v;
    memcpy(&v, p + off, sizeof(v));
    return v;
}

template <typename T>
void putAt(uint8_t* p, size_t off, T v) {
    memcpy(p + off, &v, sizeof(v));
}

// The owner of a context counts as gone only when the probe says there is no such process.
bool processGone(int32_t s32Pid) { return kill(s32Pid, 0) != 0 && errno == ESRCH; }

// Releases every relation entry of a gone client that a pass has not released with a
// player: windows and tracks of clients that hold no player any more.
void releaseGoneRelations() {
    int32_t as32Pids[HW_AV_RELATION_MAX];
    int n = HwhalResmngClientPids(as32Pids, HW_AV_RELATION_MAX);
    for (int i = 0; i < n; i++) {
        if (!processGone(as32Pids[i])) continue;
        MH_LOGE_RAW(" process %d is not exist!", as32Pids[i]);
        for (int k = 0; k < HW_AV_RELATION_MAX && HwhalResmngCountAvRelation(as32Pids[i], 0, false) > 0; k++) {
            HwhalResmngDestroyAvRelationResource(as32Pids[i], 0);
        }
    }
}

// Releases all that one dead client holds in this slot: stop the player, detach its windows and
// tracks, detach and close the injecters, destroy the player, clear the slot. Failures are logged
// and the next step still runs, since nobody is left who could try again. Called with
// g_avContextMutex held; AvStop and AvInjecterDetach can be used as they are because they do not
// take it.
void ReleaseAvSourceById(HwmediahalAVdevice* pService, _AV_DEVICE_S* pstDev, HwAvContextDat& ctx) {
    const int32_t s32Pid = ctx.s32ClientPid;
    const uint32_t hAv = ctx.u32AvHdl;
    int32_t s32Ret;
    if (hAv != 0) {
        s32Ret = pService->AvStop(hAv);
        if (s32Ret != 0) MH_LOGE("AvStop failed:0x%x", s32Ret);
        // The entries of this player first, detached from it, then the client's unattached
        // ones. A context without a player leaves the client's entries to
        // releaseGoneRelations, after every player of the pass, so that each entry is
        // detached from its own player first.
        if (HwhalResmngCountAvRelation(s32Pid, hAv, false) == 0) {
            // With no entry recorded for this player the release is still requested once, and its
            // answer is logged. With entries, the loops below do the work.
            s32Ret = HwhalResmngDestroyAvRelationResource(s32Pid, hAv);
            if (s32Ret != 0) MH_LOGE("DestroyAvRelationResource failed:0x%x", s32Ret);
        }
        // The loop's work is in its condition: one entry of exactly this player per turn, until
        // the call reports that none was released or the bound is reached.
        for (int k = 0; k < HW_AV_RELATION_MAX && HwhalResmngDestroyAvRelationExact(s32Pid, hAv) == 0; k++) {
        }
        for (int k = 0; k < HW_AV_RELATION_MAX && HwhalResmngCountAvRelation(s32Pid, hAv, false) > 0; k++) {
            HwhalResmngDestroyAvRelationResource(s32Pid, hAv);
        }
    }
    // A copy, because injecterCloseLocked sets the matching handles in the table to 0 while this
    // loop runs over them.
    const uint32_t au32Injecter[2] = {ctx.au32InjecterHdl[0], ctx.au32InjecterHdl[1]};
    for (uint32_t hInjecter : au32Injecter) {
        if (hInjecter == 0) continue;
        s32Ret = pService->AvInjecterDetach(hInjecter);
        if (s32Ret != 0) MH_LOGE_RAW("[%s:%d]av_injecter_detach failed:0x%x", __FUNCTION__, __LINE__, s32Ret);
        s32Ret = pService->injecterCloseLocked(pstDev, hInjecter);
        if (s32Ret != 0) MH_LOGE("AvInjecterClose failed:0x%x", s32Ret);
    }
    if (hAv != 0) {
        s32Ret = pService->destroyLocked(pstDev, hAv);
        if (s32Ret != 0) MH_LOGE("AvDestroy failed:0x%x", s32Ret);
    }
    // A successful destroyLocked has already emptied the handle and the blocks, and repeating it
    // is harmless. After a failed one this is what frees the slot, so the next pass does not start
    // on the same dead client again.
    freeCodec(ctx);
    ctx.u32AvHdl = 0;
    ctx.s32ClientPid = 0;
    ctx.au32InjecterHdl[0] = 0;
    ctx.au32InjecterHdl[1] = 0;
}

// The pass itself, g_avContextMutex held.
bool releasePassLocked(HwmediahalAVdevice* pService) {
    _AV_DEVICE_S* const pstDev = pstDevice_av.load();
    bool bLive = false;
    for (HwAvContextDat& ctx : g_astAvContext) {
        if (ctx.s32ClientPid == 0) continue;
        if (!processGone(ctx.s32ClientPid)) {
            bLive = true;
            continue;
        }
        MH_LOGE_RAW(" process %d is not exist!", ctx.s32ClientPid);
        ReleaseAvSourceById(pService, pstDev, ctx);
    }
    releaseGoneRelations();
    return bLive;
}

// Repeats the pass every 50 ms until no slot has a living owner. The lock is given up before the
// sleep, otherwise clients could not create or destroy players in between.
void* CheckClientFun(void* pArg) {
    auto* pService = static_cast<HwmediahalAVdevice*>(pArg);
    for (;;) {
        {
            std::lock_guard<std::mutex> l(g_avContextMutex);
            if (!releasePassLocked(pService)) {
                MH_LOGE("No client running.");
                // Cleared while the lock is still held. An AvCreate that waits for the lock then
                // finds no checker and starts a new one; clearing it after unlocking could leave a
                // new player without a checker.
                g_bCheckerRunning = false;
                g_resourceCheckTask.store(0);
                return nullptr;
            }
        }
        usleep(50000);
    }
}

// Stores one codec block: the held one freed, a copy of the client's bytes made.
bool UpdateAvCodecContext(HwAvCodecDat& b, const uint8_t* pu8Src, uint32_t u32Len) {
    free(b.pu8Data);
    b.pu8Data = static_cast<uint8_t*>(malloc(u32Len));
    if (b.pu8Data == nullptr) {
        b.u32Len = 0;
        MH_LOGE_RAW("malloc err! fun (%s), line (%d)", __FUNCTION__, __LINE__);
        return false;
    }
    b.u32Len = u32Len;
    errno_t s32Err = memcpy_s(b.pu8Data, u32Len, pu8Src, u32Len);
    if (s32Err != EOK) MH_LOGE_RAW("[%s:%d] memcpy_s failed return:%d.", __FUNCTION__, __LINE__, s32Err);
    return true;
}

void clearBlock(HwAvCodecDat& b) {
    free(b.pu8Data);
    b.pu8Data = nullptr;
    b.u32Len = 0;
}

}  // namespace

HwmediahalAVdevice::HwmediahalAVdevice() {
    // The device is fetched once for the process; a later object finds it and skips this. After a
    // failure null is stored, and every forwarded call answers -1 until another construction
    // succeeds in getting it.
    if (pstDevice_av.load() == nullptr) {
        _AV_DEVICE_S* pstDev = getAVDevice();
        if (pstDev == nullptr) {
            MH_LOGE("getAVDevice failed");
        } else {
            // The AV-context lock is constant-initialised; the relation table's needs nothing.
            HwhalResmngInit();
        }
        pstDevice_av.store(pstDev);
    }
}

Return<int32_t> HwmediahalAVdevice::AvInit() {
    return forward(__FUNCTION__, "av_init", NullMsg::kPrefixed, [](_AV_DEVICE_S* d) { return d->av_init(d, nullptr); });
}

Return<int32_t> HwmediahalAVdevice::AvTerm() {
    return forward(__FUNCTION__, "av_term", NullMsg::kPrefixed, [](_AV_DEVICE_S* d) { return d->av_term(d, nullptr); });
}

Return<int32_t> HwmediahalAVdevice::AvRegisterAudiolib(const hidl_string& lib) {
    return forward(__FUNCTION__, "av_register_audiolib", NullMsg::kPrefixed,
                   [&](_AV_DEVICE_S* d) { return d->av_register_audiolib(d, lib.c_str()); });
}

// The caller holds g_avContextMutex. A failure is logged and leaves g_bCheckerRunning false: the
// player just created stays valid, and the next AvCreate tries to start the thread again.
void HwmediahalAVdevice::startCheckerLocked() {
    if (g_bCheckerRunning) return;
    MH_LOGE_RAW("start task to release in %s [%d]", "CreateThreadCheckClient", __LINE__);
    pthread_attr_t stAttr;
    int s32Ret = pthread_attr_init(&stAttr);
    if (s32Ret != 0) {
        MH_LOGE_RAW("[%s:%d] pthread_attr_init fail:%d", "CreateThreadCheckClient", __LINE__, s32Ret);
        return;
    }
    s32Ret = pthread_attr_setdetachstate(&stAttr, PTHREAD_CREATE_DETACHED);
    if (s32Ret != 0) {
        MH_LOGE_RAW("[%s:%d] pthread_attr_setdetachstate fail:%d", "CreateThreadCheckClient", __LINE__, s32Ret);
        pthread_attr_destroy(&stAttr);
        return;
    }
    pthread_t tid = 0;
    // The thread gets the bare pointer and takes no reference of its own, so the service must
    // outlive it.
    s32Ret = pthread_create(&tid, &stAttr, CheckClientFun, this);
    pthread_attr_destroy(&stAttr);
    if (s32Ret != 0) {
        MH_LOGE_RAW("[%s:%d] pthread_create fail:%d", "CreateThreadCheckClient", __LINE__, s32Ret);
        return;
    }
    // The thread's first pass waits for this lock, so it cannot end before this store.
    g_bCheckerRunning = true;
    g_resourceCheckTask.store(tid);
}

Return<void> HwmediahalAVdevice::AvCreate(const hidl_vec<uint8_t>& attr, AvCreate_cb _hidl_cb) {
    uint32_t hAv = 0;
    _AV_DEVICE_S* const pstDev = pstDevice_av.load();
    if (pstDev == nullptr) {
        MH_LOGE("pstDevice_av is NULL");
        _hidl_cb(-1, 0);
        return Void();
    }
    // The pid of the calling client is what ties the player to its owner; the checker later probes
    // this number.
    const int32_t s32Pid = mhCallingPid();
    if (!mhRecordFits(__FUNCTION__, attr, HAL_AV_ATTR_SIZE, true)) {
        _hidl_cb(-1, 0);
        return Void();
    }
    int32_t s32Ret;
    {
        // Held from the search for a free slot until the handle is stored. Otherwise two clients
        // could pick the same slot, or a release pass could see it half filled.
        std::lock_guard<std::mutex> l(g_avContextMutex);
        int i = 0;
        while (i < HW_AV_CONTEXT_MAX && g_astAvContext[i].u32AvHdl != 0) i++;
        // A full table is refused before the platform is asked, so no player is created that could
        // not be recorded and released.
        if (i == HW_AV_CONTEXT_MAX) {
            MH_LOGE("create too many av hadle");
            s32Ret = -1;
        } else {
            s32Ret = pstDev->av_create(pstDev, &hAv, mhRecordOrNull(attr));
            if (s32Ret != 0) {
                MH_LOGE("av_create failed:0x%x", s32Ret);
            } else {
                HwAvContextDat& ctx = g_astAvContext[i];
                // Nothing of an earlier player is handed to this one; injecters stay only
                // with the client that opened them.
                freeCodec(ctx);
                if (ctx.s32ClientPid != s32Pid) {
                    ctx.au32InjecterHdl[0] = 0;
                    ctx.au32InjecterHdl[1] = 0;
                }
                ctx.u32AvHdl = hAv;
                ctx.s32ClientPid = s32Pid;
                // Started after the slot has its pid; a first pass that found no owner would end
                // the thread at once.
                startCheckerLocked();
            }
        }
    }
    _hidl_cb(s32Ret, hAv);
    return Void();
}

// Needs g_avContextMutex. When the platform refuses, the slot is left as it was, so the handle can
// still be found and destroyed later.
int32_t HwmediahalAVdevice::destroyLocked(_AV_DEVICE_S* pstDev, uint32_t hAv) {
    int32_t s32Ret = pstDev->av_destroy(pstDev, hAv, nullptr);
    if (s32Ret != 0) {
        MH_LOGE("av_destroy failed:0x%x", s32Ret);
        return s32Ret;
    }
    int i = findContext(hAv);
    if (i >= 0) {
        // The slot is free; its pid and injecters stay, so a dead owner's injecters and
        // windows are still released. The player's codec data goes with it.
        g_astAvContext[i].u32AvHdl = 0;
        freeCodec(g_astAvContext[i]);
    }
    return 0;
}

Return<int32_t> HwmediahalAVdevice::AvDestroy(uint32_t hAv) {
    return forward(__FUNCTION__, nullptr, NullMsg::kPrefixed, [&](_AV_DEVICE_S* d) {
        // One lock for both the platform's destroy and the slot's release, so the checker cannot
        // destroy the same handle in between.
        std::lock_guard<std::mutex> l(g_avContextMutex);
        return destroyLocked(d, hAv);
    });
}

Return<int32_t> HwmediahalAVdevice::AvEvtConfig(uint32_t hAv, const hidl_vec<uint8_t>& config) {
    return forward(__FUNCTION__, "av_evt_config", NullMsg::kLowerBare, [&](_AV_DEVICE_S* d) {
        if (!mhRecordFits(__FUNCTION__, config, sizeof(uint32_t), false)) return -1;
        // The record is built here and takes just its first word, the event number, from the
        // client. The function pointer is the service's own, because an address from another
        // process would mean nothing in this one.
        HAL_AV_EVT_CONFIG_S stRec;
        memset(&stRec, 0, sizeof(stRec));
        stRec.u32Event = wordAt(config.data(), 0);
        stRec.pfnCallback = AvEvtConfigCallback;
        stRec.u8Enable = 1;
        return d->av_evt_config(d, hAv, &stRec);
    });
}

// Defines a method that takes a handle and passes it on. The operation's name in the log is made
// from the same token as the call, so the two cannot drift apart. None of these methods takes
// g_avContextMutex.
#define AV_FORWARD_HANDLE(METHOD, OP)                                                                \
    Return<int32_t> HwmediahalAVdevice::METHOD(uint32_t hAv) {                                       \
        return forward(__FUNCTION__, #OP, NullMsg::kPrefixed, [=](_AV_DEVICE_S* d) { return d->OP(d, hAv); }); \
    }

AV_FORWARD_HANDLE(AvStartVideo, av_start_video)
AV_FORWARD_HANDLE(AvStopVideo, av_stop_video)
AV_FORWARD_HANDLE(AvStartAudio, av_start_audio)
AV_FORWARD_HANDLE(AvStopAudio, av_stop_audio)
AV_FORWARD_HANDLE(AvPause, av_pause)
AV_FORWARD_HANDLE(AvResume, av_resume)
AV_FORWARD_HANDLE(AvStop, av_stop)
AV_FORWARD_HANDLE(AvStart, av_start)

Return<int32_t> HwmediahalAVdevice::AvSetMetadataInfo(uint32_t hAv, const hidl_vec<uint8_t>& info) {
    return forward(__FUNCTION__, "av_set_metadata_info", NullMsg::kPrefixed, [&](_AV_DEVICE_S* d) {
        if (!mhRecordFits(__FUNCTION__, info, HAL_AV_METADATA_INFO_SIZE, false)) return -1;
        return d->av_set_metadata_info(d, hAv, info.data());
    });
}

Return<void> HwmediahalAVdevice::AvInjectGetFreebuf(uint32_t hAv, uint32_t size, AvInjectGetFreebuf_cb _hidl_cb) {
    // Start at 0 so that the client gets defined values when there is no device to fill them.
    uint32_t u32Addr = 0;
    int32_t s32Len = 0;
    int32_t s32Ret = forward(__FUNCTION__, "av_inject_get_freebuf", NullMsg::kBare, [&](_AV_DEVICE_S* d) {
        return d->av_inject_get_freebuf(d, hAv, size, &u32Addr, &s32Len);
    });
    _hidl_cb(s32Ret, static_cast<uint64_t>(u32Addr), s32Len);
    return Void();
}

Return<int32_t> HwmediahalAVdevice::AvInjectWriteComplete(uint32_t hAv, uint32_t a, int64_t b) {
    return forward(__FUNCTION__, "av_inject_write_complete", NullMsg::kBare,
                   [=](_AV_DEVICE_S* d) { return d->av_inject_write_complete(d, hAv, a, b); });
}

Return<int32_t> HwmediahalAVdevice::AvInjectEsData(uint32_t hAv, const EsData& data, uint32_t wait) {
    _AV_DEVICE_S* const pstDev = pstDevice_av.load();
    if (pstDev == nullptr) {
        MH_LOGE("pstDevice_av is NULL");
        return -1;
    }
    // The mapping lives as long as this reference, so the addresses put into the record below are
    // valid until the method returns.
    sp<IMemory> pHidlMemory = ::android::hardware::mapMemory(data.stMem);
    if (pHidlMemory == nullptr) {
        MH_LOGE("pHidlMemory is NULL!");
        return -1;
    }
    auto* pu8Base = static_cast<uint8_t*>(static_cast<void*>(pHidlMemory->getPointer()));
    const uint64_t u64Size = pHidlMemory->getSize();
    const uint32_t au32Len[3] = {data.u32Len0, data.u32Len1, data.u32Len2};
    // Summed in 64 bits: three lengths of 0xFFFFFFFF would wrap in 32 bits and could pass the size
    // check.
    const uint64_t u64Total = static_cast<uint64_t>(au32Len[0]) + au32Len[1] + au32Len[2];
    if (u64Size < u64Total) {
        MH_LOGE("totalsize is err, size:%d", static_cast<int>(u64Size));
        return -1;
    }
    HAL_AV_ES_DATA_S stRec;
    memset(&stRec, 0, sizeof(stRec));
    stRec.u64Value = data.u64Value;
    uint32_t u32Off = 0;
    // The three parts lie one after the other in the memory. With lengths 16, 0 and 100, part 0
    // starts at 0, part 1 keeps its null address and length 0, and part 2 starts at 16.
    for (int i = 0; i < 3; i++) {
        if (au32Len[i] == 0) continue;
        stRec.astPart[i].pAddr = pu8Base + u32Off;
        stRec.astPart[i].u32Len = au32Len[i];
        u32Off += au32Len[i];
    }
    // The platform's result goes back as it is and is not logged, since positive values are byte
    // counts and not errors.
    return pstDev->av_inject_es_data(pstDev, hAv, &stRec, wait);
}

// Feeds frames that lie back to back in one memory and returns the position reached, so a client
// can call again with that value as offset. Example with frames of 100 and 200 bytes and offset
// 150: frame 0 is skipped and 50 bytes remain to skip, frame 1 is sent from position 150 with 150
// bytes, and the result is 300.
Return<int32_t> HwmediahalAVdevice::AvInjectMultiEsData(uint32_t hAv, const MultiEsData& data, uint32_t offset,
                                                       uint32_t wait) {
    _AV_DEVICE_S* const pstDev = pstDevice_av.load();
    if (pstDev == nullptr) {
        MH_LOGE("pstDevice_av is NULL");
        return -1;
    }
    sp<IMemory> pHidlMemory = ::android::hardware::mapMemory(data.stMem);
    if (pHidlMemory == nullptr) {
        MH_LOGE("pHidlMemory is NULL!");
        return -1;
    }
    auto* pu8Base = static_cast<uint8_t*>(static_cast<void*>(pHidlMemory->getPointer()));
    const uint64_t u64Size = pHidlMemory->getSize();
    if (u64Size < data.u32TotalLen) {
        MH_LOGE("totalsize is err, size:%d", static_cast<int>(u64Size));
        return -1;
    }
    if (data.vecFrames.size() == 0) {
        MH_LOGE("pstFrameInfo is NULL!");
        return -1;
    }
    if (data.u32FrameNum == 0) return static_cast<int32_t>(offset);
    // The frame count and lengths are the client's: the frames read are those given, and
    // every byte they name lies in the memory.
    if (data.u32FrameNum > data.vecFrames.size()) {
        MH_LOGE("frame count %u is beyond the %zu frames given", data.u32FrameNum, data.vecFrames.size());
        return -1;
    }
    // Also summed in 64 bits. As the lengths together fit the memory, no address computed in the
    // loop below lies outside it, wherever the offset makes it start.
    uint64_t u64Frames = 0;
    for (uint32_t i = 0; i < data.u32FrameNum; i++) u64Frames += data.vecFrames[i].u32Len;
    if (u64Frames > u64Size) {
        MH_LOGE("totalsize is err, size:%d", static_cast<int>(u64Size));
        return -1;
    }
    // u32Pos is the place in the memory, while u32Skip is the part of the offset not yet used up
    // by skipped frames.
    uint32_t u32Pos = offset;
    uint32_t u32Skip = offset;
    for (uint32_t i = 0; i < data.u32FrameNum; i++) {
        EsFrameInfo stFrame;
        memset(&stFrame, 0, sizeof(stFrame));
        errno_t s32Err = memcpy_s(&stFrame, sizeof(stFrame), &data.vecFrames[i], sizeof(stFrame));
        if (s32Err != EOK) {
            MH_LOGE("memcpy_s failed return:%d.", s32Err);
            return s32Err;
        }
        // Also passes over frames of length 0, as 0 >= 0 holds. An offset at or beyond the last
        // byte skips every frame and is returned unchanged.
        if (u32Skip >= stFrame.u32Len) {
            u32Skip -= stFrame.u32Len;
            continue;
        }
        uint32_t u32Remain = stFrame.u32Len - u32Skip;
        HAL_AV_ES_DATA_S stRec;
        memset(&stRec, 0, sizeof(stRec));
        // A frame's own value goes with its first byte. A piece that starts inside a frame carries
        // all ones instead, so the value is not given twice for one frame.
        stRec.u64Value = u32Skip == 0 ? stFrame.u64Value : ~0ULL;
        for (;;) {
            stRec.astPart[1].pAddr = pu8Base + u32Pos;
            stRec.astPart[1].u32Len = u32Remain;
            int32_t s32Accepted = pstDev->av_inject_es_data(pstDev, hAv, &stRec, wait);
            // Nothing accepted, or an error: the bytes taken so far are reported as a position,
            // and the platform's own code is not passed on.
            if (s32Accepted <= 0) return static_cast<int32_t>(u32Pos);
            if (static_cast<uint32_t>(s32Accepted) >= u32Remain) break;
            // Part of the frame was taken, so the rest is offered again. If 60 of 150 bytes at
            // position 150 are accepted, the next try offers 90 bytes at 210.
            u32Pos += static_cast<uint32_t>(s32Accepted);
            u32Remain -= static_cast<uint32_t>(s32Accepted);
            stRec.u64Value = ~0ULL;
        }
        u32Pos += u32Remain;
        u32Skip = 0;
    }
    return static_cast<int32_t>(u32Pos);
}

Return<void> HwmediahalAVdevice::AvInjecterOpen(const hidl_vec<uint8_t>& attr, AvInjecterOpen_cb _hidl_cb) {
    uint32_t hInjecter = 0;
    // No player is named when an injecter is opened, so the calling pid decides which slot records
    // it.
    const int32_t s32Pid = mhCallingPid();
    int32_t s32Ret = forward(__FUNCTION__, nullptr, NullMsg::kPrefixed, [&](_AV_DEVICE_S* d) {
        if (!mhRecordFits(__FUNCTION__, attr, HAL_AV_INJECTER_ATTR_SIZE, true)) return -1;
        // Covers the open and the recording together, so that a release pass cannot run between
        // them.
        std::lock_guard<std::mutex> l(g_avContextMutex);
        int32_t s = d->av_injecter_open(d, &hInjecter, mhRecordOrNull(attr));
        // 0 is the mark of an empty entry and cannot be recorded. Other handles are noted in the
        // first slot of this client, so that they can be closed should it die.
        if (hInjecter == 0) return s;
        for (HwAvContextDat& ctx : g_astAvContext) {
            if (ctx.s32ClientPid != s32Pid) continue;
            for (uint32_t& h : ctx.au32InjecterHdl) {
                if (h == 0) {
                    h = hInjecter;
                    break;
                }
            }
            break;
        }
        return s;
    });
    _hidl_cb(s32Ret, hInjecter);
    return Void();
}

Return<int32_t> HwmediahalAVdevice::AvInjecterAttach(uint32_t hInjecter, uint32_t hAv) {
    return forward(__FUNCTION__, "av_injecter_attach", NullMsg::kPrefixed,
                   [=](_AV_DEVICE_S* d) { return d->av_injecter_attach(d, hInjecter, hAv); });
}

Return<int32_t> HwmediahalAVdevice::AvInjecterDetach(uint32_t hInjecter) {
    return forward(__FUNCTION__, "av_injecter_detach", NullMsg::kPrefixed,
                   [=](_AV_DEVICE_S* d) { return d->av_injecter_detach(d, hInjecter); });
}

// Needs g_avContextMutex. The handle leaves the table even when the platform reports an error, so
// a later release pass does not close it a second time.
int32_t HwmediahalAVdevice::injecterCloseLocked(_AV_DEVICE_S* pstDev, uint32_t hInjecter) {
    int32_t s32Ret = pstDev->av_injecter_close(pstDev, hInjecter, nullptr);
    if (s32Ret != 0) MH_LOGE("av_injecter_close failed:0x%x", s32Ret);
    if (hInjecter == 0) return s32Ret;
    // Forgotten wherever it is recorded, also in a slot whose player is gone.
    for (HwAvContextDat& ctx : g_astAvContext) {
        for (uint32_t& h : ctx.au32InjecterHdl) {
            if (h == hInjecter) h = 0;
        }
    }
    return s32Ret;
}

Return<int32_t> HwmediahalAVdevice::AvInjecterClose(uint32_t hInjecter) {
    return forward(__FUNCTION__, nullptr, NullMsg::kPrefixed, [&](_AV_DEVICE_S* d) {
        std::lock_guard<std::mutex> l(g_avContextMutex);
        return injecterCloseLocked(d, hInjecter);
    });
}

Return<int32_t> HwmediahalAVdevice::AvSetBufMode(uint32_t hAv, uint32_t mode) {
    return forward(__FUNCTION__, "av_set_buf_mode", NullMsg::kPrefixed, [=](_AV_DEVICE_S* d) {
        if (mode >= 2) {
            MH_LOGE("eBufMode is invalid:%u", mode);
            return -1;
        }
        return d->av_set_buf_mode(d, hAv, mode);
    });
}

Return<void> HwmediahalAVdevice::AvGetConfig(uint32_t hAv, AvGetConfig_cb _hidl_cb) {
    // The blanking is part of the operation, so it is done before the record is turned into the
    // client's vector. After a failure there is nothing to blank.
    return getRecord(__FUNCTION__, "av_get_config", HAL_AV_CONFIG_SIZE, _hidl_cb, [=](_AV_DEVICE_S* d, void* p) {
        int32_t s = d->av_get_config(d, hAv, p);
        if (s == 0) {
            // The service's own addresses and lengths do not leave the process.
            auto* pu8 = static_cast<uint8_t*>(p);
            memset(pu8 + HAL_AV_CONFIG_LEN2, 0, HAL_AV_CONFIG_LEN1 - HAL_AV_CONFIG_LEN2);  // bytes 28 to 39
            memset(pu8 + HAL_AV_CONFIG_PAIR3, 0, HAL_AV_CONFIG_LEN3 - HAL_AV_CONFIG_PAIR3);  // bytes 80 to 83
        }
        return s;
    });
}

// Keeps copies of the client's codec data in the player's context and gives the platform a record
// that points to them. The client's record may be empty; then both lengths are 0, no block is
// taken over and the blocks held from an earlier call are used.
Return<int32_t> HwmediahalAVdevice::AvSetConfig(uint32_t hAv, const hidl_vec<uint8_t>& config,
                                               const hidl_vec<uint8_t>& vec1, const hidl_vec<uint8_t>& vec2,
                                               const hidl_vec<uint8_t>& vec3, const hidl_vec<uint8_t>& vec4) {
    _AV_DEVICE_S* const pstDev = pstDevice_av.load();
    if (pstDev == nullptr) {
        MH_LOGE("pstDevice_av is NULL");
        return -1;
    }
    if (config.size() != 0 && !mhRecordFits(__FUNCTION__, config, HAL_AV_CONFIG_SIZE, false)) return -1;
    uint8_t au8Rec[HAL_AV_CONFIG_SIZE];
    errno_t s32Err = memset_s(au8Rec, sizeof(au8Rec), 0, sizeof(au8Rec));
    if (s32Err != EOK) MH_LOGE("memset_s failed return:%d.", s32Err);
    if (config.size() != 0) {
        s32Err = memcpy_s(au8Rec, sizeof(au8Rec), config.data(), HAL_AV_CONFIG_SIZE);
        if (s32Err != EOK) {
            MH_LOGE("memcpy_s failed return:%d.", s32Err);
            return s32Err;
        }
    }
    // Blocks 1 and 3 take the lengths the record names from vectors 2 and 4; blocks 2 and 4
    // come with them, from vectors 1 and 3 with their own sizes.
    const uint32_t u32Len1 = wordAt(au8Rec, HAL_AV_CONFIG_LEN1);
    const uint32_t u32Len3 = wordAt(au8Rec, HAL_AV_CONFIG_LEN3);
    const bool bTake1 = vec2.size() != 0 && u32Len1 != 0;
    const bool bTake3 = vec4.size() != 0 && u32Len3 != 0;
    // Decided before the lock and before any block is touched, so a refused call leaves the held
    // data intact. A named length of 32 with 40 bytes given copies the first 32; a length of 48 is
    // refused.
    if ((bTake1 && u32Len1 > vec2.size()) || (bTake3 && u32Len3 > vec4.size())) {
        MH_LOGE("codec length %u/%u is beyond the %zu/%zu bytes given, refused", u32Len1, u32Len3, vec2.size(),
                vec4.size());
        return -1;
    }
    const bool bTake2 = bTake1 && vec1.size() != 0;
    const bool bTake4 = bTake3 && vec3.size() != 0;

    // Taken for the rest of the method: the slot's index and the blocks must stay valid until the
    // platform has read them.
    std::lock_guard<std::mutex> l(g_avContextMutex);
    int i = findContext(hAv);
    if (i < 0) {
        MH_LOGE_RAW("invalid av handle (0x%x), fun (%s), line (%d)", hAv, "GetValidIndex", __LINE__);
        MH_LOGE_RAW("get index err! fun (%s), line (%d), index (%d), hAVhdl (%d)", __FUNCTION__, __LINE__, -1,
                    static_cast<int>(hAv));
        return -1;
    }
    HwAvContextDat& ctx = g_astAvContext[i];
    struct Pair {
        bool bFirst, bSecond;
        const hidl_vec<uint8_t>&vecFirst, &vecSecond;
        uint32_t u32FirstLen;
        int s32Block;
    };
    // Each pair fills two neighbouring blocks, 0 and 1 or 2 and 3. A pair whose leading vector or
    // length is missing is skipped and keeps what it held.
    const Pair astPairs[2] = {{bTake1, bTake2, vec2, vec1, u32Len1, 0}, {bTake3, bTake4, vec4, vec3, u32Len3, 2}};
    for (const Pair& p : astPairs) {
        if (!p.bFirst) continue;
        HwAvCodecDat& first = ctx.astCodec[p.s32Block];
        HwAvCodecDat& second = ctx.astCodec[p.s32Block + 1];
        bool bOk = UpdateAvCodecContext(first, p.vecFirst.data(), p.u32FirstLen);
        if (bOk && p.bSecond && !UpdateAvCodecContext(second, p.vecSecond.data(), p.vecSecond.size())) {
            // The first block is dropped when its companion cannot be stored, so data of this call
            // is not combined with an emptied second block.
            clearBlock(first);
            bOk = false;
        }
        if (!bOk) {
            MH_LOGE_RAW("update av codec context err! i (%d), fun (%s), line (%d)", i, "GetValidIndex", __LINE__);
            MH_LOGE_RAW("get index err! fun (%s), line (%d), index (%d), hAVhdl (%d)", __FUNCTION__, __LINE__, i,
                        static_cast<int>(hAv));
            return -1;
        }
    }
    // These fields are overwritten whatever the client sent in them, so its own addresses do not
    // reach the platform from here. The lengths come from the stored blocks and therefore match
    // the data the addresses lead to.
    putAt<uint32_t>(au8Rec, HAL_AV_CONFIG_LEN2, ctx.astCodec[1].u32Len);
    putAt<const void*>(au8Rec, HAL_AV_CONFIG_ADDR2, ctx.astCodec[1].pu8Data);
    putAt<const void*>(au8Rec, HAL_AV_CONFIG_PAIR1, &ctx.astCodec[0]);
    putAt<uint32_t>(au8Rec, HAL_AV_CONFIG_LEN1, ctx.astCodec[0].u32Len);
    putAt<const void*>(au8Rec, HAL_AV_CONFIG_PAIR3, &ctx.astCodec[2]);
    putAt<uint32_t>(au8Rec, HAL_AV_CONFIG_LEN3, ctx.astCodec[2].u32Len);
    // Held across the call: the platform reads the blocks the record points to.
    int32_t s32Ret = pstDev->av_set_config(pstDev, hAv, au8Rec);
    if (s32Ret != 0) MH_LOGE_RAW("av_set_config failed:0x%x, fun (%s), line (%d)", s32Ret, __FUNCTION__, __LINE__);
    return s32Ret;
}

Return<void> HwmediahalAVdevice::AvGetStatus(uint32_t hAv, AvGetStatus_cb _hidl_cb) {
    return getRecord(__FUNCTION__, "av_get_status", HAL_AV_STATUS_SIZE, _hidl_cb,
                     [=](_AV_DEVICE_S* d, void* p) { return d->av_get_status(d, hAv, p); });
}

Return<int32_t> HwmediahalAVdevice::AvReset(uint32_t hAv, int64_t value) {
    return forward(__FUNCTION__, "av_reset", NullMsg::kPrefixed, [=](_AV_DEVICE_S* d) { return d->av_reset(d, hAv, value); });
}

Return<int32_t> HwmediahalAVdevice::AvInvokeVcodec(uint32_t hAv, uint32_t cmd, uint32_t a, uint32_t b) {
    return forward(__FUNCTION__, nullptr, NullMsg::kPrefixed, [=](_AV_DEVICE_S* d) {
        // The parameter record holds an address, so b needs a place in memory. What the platform
        // may write there is not returned to the client.
        uint32_t u32B = b;
        HAL_AV_INVOKE_PARAM_S stParam{a, &u32B};
        int32_t s = d->av_invoke(d, hAv, cmd, &stParam);
        if (s != 0) MH_LOGE_RAW("[%s:%d] av_invoke %u failed:0x%x", "AvInvokeVcodec", __LINE__, cmd, s);
        return s;
    });
}

Return<int32_t> HwmediahalAVdevice::AvInvokeSetStartRenderPos(uint32_t hAv, uint32_t cmd, const hidl_vec<uint8_t>& data) {
    return forward(__FUNCTION__, nullptr, NullMsg::kBare, [&](_AV_DEVICE_S* d) {
        if (!mhRecordFits(__FUNCTION__, data, HAL_AV_INVOKE_PARAM_SIZE, false)) return -1;
        // A writable copy, since the platform's call takes a pointer it may write through and the
        // client's vector is constant.
        std::vector<uint8_t> vecParam(data.data(), data.data() + data.size());
        int32_t s = d->av_invoke(d, hAv, cmd, vecParam.data());
        if (s != 0) MH_LOGE_RAW("[%s:%d] av_invoke %u failed:0x%x", "AvInvokeSetStartRenderPos", __LINE__, cmd, s);
        return s;
    });
}

Return<void> HwmediahalAVdevice::AvFormatChange(uint32_t hAv, uint32_t x, uint32_t y, AvFormatChange_cb _hidl_cb) {
    // Passed by address and returned afterwards. Without a device the client gets its own x and y
    // back, with flag 0 and result -1.
    uint32_t u32X = x;
    uint32_t u32Y = y;
    uint8_t u8Flag = 0;
    int32_t s32Ret = forward(__FUNCTION__, "av_format_change", NullMsg::kPrefixed,
                             [&](_AV_DEVICE_S* d) { return d->av_format_change(d, hAv, &u32X, &u32Y, &u8Flag); });
    _hidl_cb(s32Ret, u32X, u32Y, u8Flag);
    return Void();
}

// Links to the new client's death first and makes its callback current after that, so a client
// that is already dead is refused and the previous callback stays in use. The lock is taken twice
// for this, because the binder calls between must not run under it.
Return<int32_t> HwmediahalAVdevice::AvSetCallback(const sp<IHwmediahalCallBack>& callback) {
    if (callback == nullptr) {
        MH_LOGE("callback is NULL, refused");
        return -1;
    }
    AvCallbackSlot& slot = avCallbackSlot();
    sp<MediaAVDeathRecipient> recipient;
    {
        std::lock_guard<std::mutex> l(slot.mutex);
        if (slot.deathRecipient == nullptr) slot.deathRecipient = new MediaAVDeathRecipient(this);
        if (slot.deathRecipient == nullptr) {
            MH_LOGE("av_setCallback, create mDeathRecipient failed.");
            return -1;
        }
        // A callback dropped after a failed event does not match here, as the slot holds null by
        // then, and is linked anew.
        if (slot.callback == callback) return 0;  // already registered and linked
        recipient = slot.deathRecipient;
    }
    const uint64_t u64Cookie = cookieOf(callback);
    Return<bool> linked = callback->linkToDeath(recipient, u64Cookie);
    if (!linked.isOk() || !static_cast<bool>(linked)) {
        MH_LOGE_RAW("setCallback Failed to register death notification");
        return -1;
    }
    sp<IHwmediahalCallBack> previous;
    {
        std::lock_guard<std::mutex> l(slot.mutex);
        previous = slot.callback;
        slot.callback = callback;
        // Stored together with the callback: serviceDied compares this number, and it has to
        // belong to the same registration.
        slot.u64Cookie = u64Cookie;
    }
    // A replaced callback's owner may die later: that must not clear this one.
    if (previous != nullptr && previous != callback) {
        Return<bool> unlinked = previous->unlinkToDeath(recipient);
        (void)unlinked.isOk();
    }
    return 0;
}

Return<int32_t> HwmediahalAVdevice::AvSetAttr(uint32_t hAv, uint32_t attrId, const hidl_vec<uint8_t>& data) {
    return forward(__FUNCTION__, nullptr, NullMsg::kBare, [&](_AV_DEVICE_S* d) {
        // This entry of the device's table may be absent, unlike those the other methods call
        // without asking.
        if (d->av_set_attr == nullptr) {
            MH_LOGE_RAW("av_set_attr is NULL");
            return -1;
        }
        // The expected size is known for attribute 7 alone. Another id is refused because its data
        // could not be checked.
        if (attrId != 7) {
            MH_LOGE("unsupport av_set_attr enAttrID:%u", attrId);
            return -1;
        }
        if (!mhRecordFits(__FUNCTION__, data, HAL_AV_ATTR7_SIZE, false)) return -1;
        int32_t s = d->av_set_attr(d, hAv, attrId, data.data());
        if (s != 0) MH_LOGE("av_set_attr %u failed:0x%x", attrId, s);
        return s;
    });
}

Return<int32_t> HwmediahalAVdevice::AvAcquireUserBuf(uint32_t hAv, const hidl_vec<uint8_t>& data, uint32_t value) {
    return forward(__FUNCTION__, "av_acquire_user_buf", NullMsg::kBare, [&](_AV_DEVICE_S* d) {
        if (!mhRecordFits(__FUNCTION__, data, HAL_AV_USER_BUF_SIZE, false)) return -1;
        return d->av_acquire_user_buf(d, hAv, data.data(), value);
    });
}

Return<void> HwmediahalAVdevice::AvAcquireFrame(uint32_t hAv, uint32_t a, uint32_t b, AvAcquireFrame_cb _hidl_cb) {
    return getRecord(__FUNCTION__, "av_acquire_frame", HAL_AV_FRAME_SIZE, _hidl_cb,
                     [=](_AV_DEVICE_S* d, void* p) { return d->av_acquire_frame(d, hAv, a, p, b); });
}

Return<int32_t> HwmediahalAVdevice::AvReleaseFrame(uint32_t hAv, uint32_t a, const hidl_vec<uint8_t>& frame) {
    return forward(__FUNCTION__, "av_release_frame", NullMsg::kBare, [&](_AV_DEVICE_S* d) {
        if (!mhRecordFits(__FUNCTION__, frame, HAL_AV_FRAME_SIZE, false)) return -1;
        return d->av_release_frame(d, hAv, a, frame.data());
    });
}

Return<void> HwmediahalAVdevice::AvSyncFrame(uint32_t hAv, const hidl_vec<uint8_t>& a, const hidl_vec<uint8_t>& b,
                                             AvSyncFrame_cb _hidl_cb) {
    hidl_vec<uint8_t> vecOut = mhZeroByte();
    int32_t s32Ret = forward(__FUNCTION__, "av_sync_frame", NullMsg::kPrefixed, [&](_AV_DEVICE_S* d) {
        if (!mhRecordFits(__FUNCTION__, a, HAL_AV_FRAME_SIZE, false) ||
            !mhRecordFits(__FUNCTION__, b, HAL_AV_SYNC_SIZE, false)) {
            return -1;
        }
        // The platform reads this record and changes it in place, so it works on a local copy. The
        // client gets the changed bytes on success; otherwise it gets what mhZeroByte gave.
        uint8_t au8Sync[HAL_AV_SYNC_SIZE];
        memcpy(au8Sync, b.data(), sizeof(au8Sync));
        int32_t s = d->av_sync_frame(d, hAv, 0, a.data(), au8Sync);
        if (s == 0) {
            vecOut.resize(sizeof(au8Sync));
            memcpy(vecOut.data(), au8Sync, sizeof(au8Sync));
        }
        return s;
    });
    _hidl_cb(s32Ret, vecOut);
    return Void();
}

Return<int32_t> HwmediahalAVdevice::AvReleaseUserBuf(uint32_t hAv, const hidl_vec<uint8_t>& data, uint32_t value) {
    return forward(__FUNCTION__, "av_release_user_buf", NullMsg::kBare, [&](_AV_DEVICE_S* d) {
        if (!mhRecordFits(__FUNCTION__, data, HAL_AV_USER_BUF_SIZE, false)) return -1;
        return d->av_release_user_buf(d, hAv, data.data(), value);
    });
}

// ---------------------------------------------------------------- events and death

int32_t AvEvtConfigCallback(uint32_t hAv, _AV_EVT_E enEvent, void* pData) {
    size_t u32Size = 0;
    if (enEvent == 2) u32Size = HAL_AV_EVENT_2_DATA_SIZE;
    else if (enEvent == 7) u32Size = HAL_AV_EVENT_7_DATA_SIZE;
    else if (enEvent == 102) u32Size = HAL_AV_EVENT_102_DATA_SIZE;
    hidl_vec<uint8_t> vecData;
    vecData.resize(u32Size);
    if (u32Size != 0) {
        errno_t s32Err = memcpy_s(vecData.data(), u32Size, pData, u32Size);
        if (s32Err != EOK) {
            MH_LOGE("memcpy_s failed return:%d.", s32Err);
            return -1;
        }
    }
    listener()->Notify(hAv, enEvent, vecData);
    return 0;
}

// The reference copied under the lock keeps the proxy alive during the call, even if another
// thread replaces the callback meanwhile. Without a registered client the event is dropped.
void HwAVListener::Notify(uint32_t hAv, _AV_EVT_E enEvent, const hidl_vec<uint8_t>& vecData) {
    AvCallbackSlot& slot = avCallbackSlot();
    sp<IHwmediahalCallBack> cb;
    {
        std::lock_guard<std::mutex> l(slot.mutex);
        cb = slot.callback;
    }
    if (cb == nullptr) return;
    Return<void> ret = cb->EventNotify(hAv, enEvent, vecData, 0);
    // A dead client's callback is removed here, but the cookie is left in place. serviceDied can
    // therefore still recognise the registration and release what the client held.
    if (!ret.isOk() && ret.isDeadObject()) {
        {
            std::lock_guard<std::mutex> l(slot.mutex);
            if (slot.callback == cb) slot.callback = nullptr;  // not a newer client's
        }
        MH_LOGE_RAW("client err! in %s [%d]", "Notify", __LINE__);
    }
}

// Works by cookie and not by the stored callback, which Notify may already have cleared. A
// matching notice empties the slot and then runs a release pass.
void MediaAVDeathRecipient::serviceDied(uint64_t cookie, const ::android::wp<::android::hidl::base::V1_0::IBase>&) {
    MH_LOGE("serviceDied");
    MH_LOGE_RAW("[%s:%d] HwmediahalAVdevice::onObjectDeath begin", "OnObjectDeath", __LINE__);
    AvCallbackSlot& slot = avCallbackSlot();
    sp<IHwmediahalCallBack> dropped;
    {
        std::lock_guard<std::mutex> l(slot.mutex);
        if (slot.u64Cookie == 0 || cookie != slot.u64Cookie) {
            // A replaced callback's owner: the current client keeps its callback.
            return;
        }
        // Moved out so that the last reference is not dropped under the lock; the proxy's
        // destructor is foreign code.
        dropped = std::move(slot.callback);  // that registration's callback, if no event dropped it
        slot.callback = nullptr;
        slot.u64Cookie = 0;
    }
    dropped = nullptr;  // the proxy goes outside the lock
    if (mService == nullptr) {
        MH_LOGE_RAW("[%s:%d] hwAVMedia is NULL", "OnObjectDeath", __LINE__);
        return;
    }
    // The notice does not say which process died, so the pass probes the owner of each occupied
    // slot. This releases at once what the checker would find up to 50 ms later.
    CheckAndReleaseAvSource(mService.get());
}

// One pass on the caller's thread, with the same meaning of the result as for the checker: true
// while a living process still owns a slot. The lock makes it wait for a pass that is already
// under way, and slots released there are then skipped.
bool CheckAndReleaseAvSource(HwmediahalAVdevice* hwAVMedia) {
    if (hwAVMedia == nullptr) {
        MH_LOGE_RAW("hwAVMedia is NULL, fun(%s), line(%d)", __FUNCTION__, __LINE__);
        return false;
    }
    std::lock_guard<std::mutex> l(g_avContextMutex);
    return releasePassLocked(hwAVMedia);
}

MH_NS_END

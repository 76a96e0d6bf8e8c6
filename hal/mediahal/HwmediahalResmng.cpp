// The relation table of windows and tracks (lock order in HwmediahalResmng.h).
#include "HwmediahalResmng.h"

#include "HwmediahalCommon.h"

#include <utility>

HwAvRelationDat g_astAvRelation[HW_AV_RELATION_MAX];
std::mutex g_avRelationMutex;

namespace {

// The window handle of a window-table entry (the video output writes entries under the
// leaf lock).
uint32_t windowOf(const HwVoutContextDat* pstCtx) {
    std::lock_guard<std::mutex> l(g_voutContextMutex);
    return pstCtx->u32WinHdl;
}

bool isFree(const HwAvRelationDat& e) { return e.s32ClientPid == 0 && e.u32AvHdl == 0; }

int firstFree() {
    for (int i = 0; i < HW_AV_RELATION_MAX; i++) {
        if (isFree(g_astAvRelation[i])) return i;
    }
    return -1;
}

void swapWindow(HwAvRelationDat& a, HwAvRelationDat& b) {
    std::swap(a.pstVoutContext, b.pstVoutContext);
    std::swap(a.pstVoutDev, b.pstVoutDev);
}

void swapTrack(HwAvRelationDat& a, HwAvRelationDat& b) {
    std::swap(a.u32TrackHdl, b.u32TrackHdl);
    std::swap(a.pstAoutDev, b.pstAoutDev);
}

// Links entry i (holding a window or track) to the AV handle: moves what it holds into the
// entry of that AV handle of the same client, or marks i, or moves it to a new entry. The
// AV handle is only matched within i's own pid, so nothing moves into another client's
// entry. With every entry taken a move to a new entry fails and nothing changes.
int adjust(int i, uint32_t u32AvHdl, void (*fnSwap)(HwAvRelationDat&, HwAvRelationDat&)) {
    HwAvRelationDat& ei = g_astAvRelation[i];
    for (int j = 0; j < HW_AV_RELATION_MAX; j++) {
        HwAvRelationDat& ej = g_astAvRelation[j];
        if (ej.u32AvHdl != u32AvHdl || ej.s32ClientPid != ei.s32ClientPid) continue;
        if (j != i) fnSwap(ei, ej);
        return 0;
    }
    if (ei.u32AvHdl == 0) {
        ei.u32AvHdl = u32AvHdl;
        return 0;
    }
    int k = firstFree();
    if (k < 0) return -1;
    g_astAvRelation[k].s32ClientPid = ei.s32ClientPid;
    g_astAvRelation[k].u32AvHdl = u32AvHdl;
    fnSwap(ei, g_astAvRelation[k]);
    return 0;
}

int findWindow(uint32_t u32WinHdl) {
    for (int i = 0; i < HW_AV_RELATION_MAX; i++) {
        const HwAvRelationDat& e = g_astAvRelation[i];
        if (e.pstVoutContext != nullptr && windowOf(e.pstVoutContext) == u32WinHdl) return i;
    }
    return -1;
}

int findTrack(uint32_t u32TrackHdl) {
    for (int i = 0; i < HW_AV_RELATION_MAX; i++) {
        if (g_astAvRelation[i].u32TrackHdl == u32TrackHdl) return i;
    }
    return -1;
}

// Stores a window or a track for a client: in the client's first entry that can take it
// (fnFits), else in a free entry; -1 when every entry is taken.
template <typename FITS, typename STORE>
int addFor(int s32Pid, FITS fnFits, STORE fnStore) {
    for (HwAvRelationDat& e : g_astAvRelation) {
        if (e.s32ClientPid == s32Pid && fnFits(e)) {
            fnStore(e);
            return 0;
        }
    }
    int k = firstFree();
    if (k < 0) return -1;
    fnStore(g_astAvRelation[k]);
    g_astAvRelation[k].s32ClientPid = s32Pid;
    return 0;
}

// An entry that holds neither a window nor a track any more is free.
void freeIfEmpty(HwAvRelationDat& e) {
    if (e.pstVoutContext == nullptr && e.u32TrackHdl == 0) {
        e.s32ClientPid = 0;
        e.u32AvHdl = 0;
    }
}

void HwhalResmngDestroyAoutResource(HwAvRelationDat& e, uint32_t u32AvHdl) {
    _AOUT_DEVICE_S* pstDev = e.pstAoutDev;
    if (e.u32AvHdl != 0 && e.u32AvHdl == u32AvHdl) {
        int32_t s = pstDev->track_detach_input(pstDev, e.u32TrackHdl, u32AvHdl);
        if (s != 0) MH_LOGE("track_detach_input failed:0x%x", s);
    }
    int32_t s = pstDev->track_destroy(pstDev, e.u32TrackHdl);
    if (s != 0) {
        MH_LOGE("track_destroy failed:0x%x", s);
        MH_LOGE_RAW("[%s:%d] HwhalResmngDestroyAoutResource failed:0x%x", "HwhalResmngDestroyAvRelationResource",
                    __LINE__, s);
    }
    e.u32TrackHdl = 0;
    e.pstAoutDev = nullptr;
}

void HwhalResmngDestroyVoutResource(HwAvRelationDat& e, uint32_t u32WinHdl, uint32_t u32AvHdl) {
    _VOUT_DEVICE_S* pstDev = e.pstVoutDev;
    uint32_t u32Chan;
    {
        std::lock_guard<std::mutex> l(g_voutContextMutex);
        u32Chan = e.pstVoutContext->u32VoutHdl;
    }
    if (e.u32AvHdl != 0 && e.u32AvHdl == u32AvHdl) {
        int32_t s = pstDev->vout_window_detach_input(pstDev, u32WinHdl, u32AvHdl);
        if (s != 0) MH_LOGE("vout_window_detach_input failed:0x%x", s);
    }
    int32_t s = pstDev->vout_window_destroy(pstDev, u32Chan, u32WinHdl, nullptr);
    if (s != 0) {
        MH_LOGE("vout_window_destroy failed:0x%x", s);
        MH_LOGE_RAW("[%s:%d] HwhalResmngDestroyVoutResource failed:0x%x", "HwhalResmngDestroyAvRelationResource",
                    __LINE__, s);
    }
    {
        std::lock_guard<std::mutex> l(g_voutContextMutex);
        if (e.pstVoutContext->u32WinHdl == u32WinHdl) {
            e.pstVoutContext->u32VoutHdl = 0;
            e.pstVoutContext->u32WinHdl = 0;
        }
    }
    e.pstVoutContext = nullptr;
    e.pstVoutDev = nullptr;
}

// An entry that a release of (pid, AV handle) takes: the pid's, unattached or attached to
// that handle (any of the pid's with handle 0); bExact: only attached to that handle.
bool releaseMatches(const HwAvRelationDat& e, int s32Pid, uint32_t u32AvHdl, bool bExact) {
    if (e.s32ClientPid != s32Pid) return false;
    if (bExact) return e.u32AvHdl == u32AvHdl;
    return e.u32AvHdl == 0 || e.u32AvHdl == u32AvHdl || u32AvHdl == 0;
}

// Releases the first entry that matches: its track and window in the platform, then the
// entry. 0, or -1 when none matches.
int destroyFirst(int s32Pid, uint32_t u32AvHdl, bool bExact) {
    std::lock_guard<std::mutex> l(g_avRelationMutex);
    HwAvRelationDat* pstEntry = nullptr;
    for (HwAvRelationDat& e : g_astAvRelation) {
        if (releaseMatches(e, s32Pid, u32AvHdl, bExact)) {
            pstEntry = &e;
            break;
        }
    }
    if (pstEntry == nullptr) {
        if (!bExact) MH_LOGE_RAW("[%s:%d] clientPid invalid:0x%x", "HwhalResmngDestroyAvRelationResource", __LINE__, s32Pid);
        return -1;
    }
    HwAvRelationDat& e = *pstEntry;
    if (e.u32TrackHdl != 0 && e.pstAoutDev != nullptr) HwhalResmngDestroyAoutResource(e, u32AvHdl);
    if (e.pstVoutContext != nullptr && e.pstVoutDev != nullptr) {
        uint32_t u32Win = windowOf(e.pstVoutContext);
        if (u32Win != 0) HwhalResmngDestroyVoutResource(e, u32Win, u32AvHdl);
    }
    e.s32ClientPid = 0;
    e.u32AvHdl = 0;
    return 0;
}

}  // namespace

// The lock is constant-initialised; initialising it again could break a holder.
int HwhalResmngInit() { return 0; }

int HwhalResmngAddAvVoutRelation(HwVoutContextDat* pstVoutContext, _VOUT_DEVICE_S* pstDev, int s32Pid) {
    std::lock_guard<std::mutex> l(g_avRelationMutex);
    return addFor(
        s32Pid,
        [&](const HwAvRelationDat& e) { return e.pstVoutContext == nullptr || e.pstVoutContext == pstVoutContext; },
        [&](HwAvRelationDat& e) {
            e.pstVoutContext = pstVoutContext;
            e.pstVoutDev = pstDev;
        });
}

int HwhalResmngAdjustAvVoutRelation(HwVoutContextDat const* pstVoutContext, uint32_t u32AvHdl) {
    if (pstVoutContext == nullptr) {
        MH_LOGE_RAW("voutContext is NULL!");
        return -1;
    }
    std::lock_guard<std::mutex> l(g_avRelationMutex);
    int i = findWindow(windowOf(pstVoutContext));
    if (i < 0) {
        MH_LOGE_RAW("Make sure HwhalResmngAddAvVoutRelation is called!");
        return -1;
    }
    return adjust(i, u32AvHdl, swapWindow);
}

int HwhalResmngDelAvVoutRelation(uint32_t u32WinHdl) {
    std::lock_guard<std::mutex> l(g_avRelationMutex);
    int i = findWindow(u32WinHdl);
    if (i < 0) return -1;
    HwAvRelationDat& e = g_astAvRelation[i];
    e.pstVoutContext = nullptr;
    e.pstVoutDev = nullptr;
    freeIfEmpty(e);
    return 0;
}

int HwhalResmngAddAvAoutRelation(uint32_t u32TrackHdl, _AOUT_DEVICE_S* pstDev, int s32Pid) {
    std::lock_guard<std::mutex> l(g_avRelationMutex);
    return addFor(
        s32Pid, [&](const HwAvRelationDat& e) { return e.u32TrackHdl == 0 || e.u32TrackHdl == u32TrackHdl; },
        [&](HwAvRelationDat& e) {
            e.u32TrackHdl = u32TrackHdl;
            e.pstAoutDev = pstDev;
        });
}

int HwhalResmngAdjustAvAoutRelation(uint32_t u32TrackHdl, uint32_t u32AvHdl) {
    std::lock_guard<std::mutex> l(g_avRelationMutex);
    int i = findTrack(u32TrackHdl);
    if (i < 0) {
        MH_LOGE_RAW("Make sure HwhalResmngAddAvAoutRelation is called!");
        return -1;
    }
    return adjust(i, u32AvHdl, swapTrack);
}

int HwhalResmngDelAvAoutRelation(uint32_t u32TrackHdl) {
    std::lock_guard<std::mutex> l(g_avRelationMutex);
    int i = findTrack(u32TrackHdl);
    if (i < 0) return -1;
    HwAvRelationDat& e = g_astAvRelation[i];
    e.u32TrackHdl = 0;
    e.pstAoutDev = nullptr;
    freeIfEmpty(e);
    return 0;
}

int HwhalResmngCountAvRelation(int s32Pid, uint32_t u32AvHdl, bool bExact) {
    if (s32Pid == 0) return 0;
    std::lock_guard<std::mutex> l(g_avRelationMutex);
    int n = 0;
    for (const HwAvRelationDat& e : g_astAvRelation) n += releaseMatches(e, s32Pid, u32AvHdl, bExact) ? 1 : 0;
    return n;
}

int HwhalResmngClientPids(int32_t* ps32Pids, int s32Max) {
    std::lock_guard<std::mutex> l(g_avRelationMutex);
    int n = 0;
    for (const HwAvRelationDat& e : g_astAvRelation) {
        if (e.s32ClientPid == 0 || n >= s32Max) continue;
        bool bSeen = false;
        for (int i = 0; i < n && !bSeen; i++) bSeen = ps32Pids[i] == e.s32ClientPid;
        if (!bSeen) ps32Pids[n++] = e.s32ClientPid;
    }
    return n;
}

int HwhalResmngDestroyAvRelationResource(int s32Pid, uint32_t u32AvHdl) {
    if (s32Pid == 0) {
        MH_LOGE("clientPid invalid:0x%x", 0);
        return -1;
    }
    return destroyFirst(s32Pid, u32AvHdl, false);
}

int HwhalResmngDestroyAvRelationExact(int s32Pid, uint32_t u32AvHdl) {
    if (s32Pid == 0 || u32AvHdl == 0) return -1;
    return destroyFirst(s32Pid, u32AvHdl, true);
}

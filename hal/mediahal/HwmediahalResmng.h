// The relation table: every window and track with the pid of the client that made it and
// the AV handle attached to it, so a dead client's window and track can be released.
//
// Lock order of the media HAL (every path takes them in this order, none the other way):
//   1. the AV-context lock (g_avContextMutex, AV player service),
//   2. the relation lock (g_avRelationMutex, this table),
//   3. the window-table leaf lock (g_voutContextMutex, video output), held only around a
//      claim, a clear or a read of one window-table entry.
// The callback locks and the demux lock are leaves. All are constant-initialised, so they
// are usable from load.
#pragma once

#include <hal/hal_aout.h>
#include <hal/hal_vout.h>

#include <cstddef>
#include <cstdint>
#include <mutex>

struct HwVoutContextDat {
    uint32_t u32VoutHdl;  // video output channel
    uint32_t u32WinHdl;   // window; 0 = free entry
};
static_assert(sizeof(HwVoutContextDat) == 8, "window-table entry");
static_assert(offsetof(HwVoutContextDat, u32WinHdl) == 4, "window-table entry");

struct HwAvRelationDat {
    int32_t s32ClientPid;             // 0 = none
    uint32_t u32AvHdl;                // 0 = none
    HwVoutContextDat* pstVoutContext;  // entry of the window table, null = no window
    _VOUT_DEVICE_S* pstVoutDev;
    uint32_t u32TrackHdl;             // 0 = no track
    _AOUT_DEVICE_S* pstAoutDev;
};
static_assert(sizeof(HwAvRelationDat) == 24, "relation entry (32-bit pointers)");
static_assert(offsetof(HwAvRelationDat, pstVoutContext) == 8, "relation entry");
static_assert(offsetof(HwAvRelationDat, u32TrackHdl) == 16, "relation entry");
static_assert(offsetof(HwAvRelationDat, pstAoutDev) == 20, "relation entry");

#define HW_AV_RELATION_MAX 50
#define HW_VOUT_CONTEXT_MAX 50

extern HwAvRelationDat g_astAvRelation[HW_AV_RELATION_MAX];
extern std::mutex g_avRelationMutex;

// The video output's window table and its leaf lock (HwmediahalVout.cpp).
extern HwVoutContextDat g_astVoutContext[HW_VOUT_CONTEXT_MAX];
extern std::mutex g_voutContextMutex;

int HwhalResmngInit();
int HwhalResmngAddAvVoutRelation(HwVoutContextDat* pstVoutContext, _VOUT_DEVICE_S* pstDev, int s32Pid);
int HwhalResmngAdjustAvVoutRelation(HwVoutContextDat const* pstVoutContext, uint32_t u32AvHdl);
int HwhalResmngDelAvVoutRelation(uint32_t u32WinHdl);
int HwhalResmngAddAvAoutRelation(uint32_t u32TrackHdl, _AOUT_DEVICE_S* pstDev, int s32Pid);
int HwhalResmngAdjustAvAoutRelation(uint32_t u32TrackHdl, uint32_t u32AvHdl);
int HwhalResmngDelAvAoutRelation(uint32_t u32TrackHdl);
int HwhalResmngDestroyAvRelationResource(int s32Pid, uint32_t u32AvHdl);
// For the dead-client release: how many entries HwhalResmngDestroyAvRelationResource would
// find for (pid, AV handle) (bExact: only those attached to that handle), the release of
// the first entry attached exactly to it (0, or -1 when none), and the pids that hold
// entries (each once, at most s32Max).
int HwhalResmngCountAvRelation(int s32Pid, uint32_t u32AvHdl, bool bExact);
int HwhalResmngDestroyAvRelationExact(int s32Pid, uint32_t u32AvHdl);
int HwhalResmngClientPids(int32_t* ps32Pids, int s32Max);

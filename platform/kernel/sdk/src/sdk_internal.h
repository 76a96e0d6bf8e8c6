// Shared parts of the simulated SDK drivers.
//
// Physical regions: every driver that hands out simulated physical memory (the media-
// memory allocator, the log table, proc show buffers, statistics records) lists it here,
// so that the allocator's map request, which carries only an address, maps the whole
// region whoever owns it.
//
// Locks: each driver has one mutex for its own state; the region table has its own. A
// driver may take the region lock under its own, never the other way round, and no
// driver calls another while holding its lock.
#ifndef KV_SDK_SIM_INTERNAL_H
#define KV_SDK_SIM_INTERNAL_H

#include <simkernel/sdk_control.h>
#include <simkernel/sim_driver.h>
#include <simkernel/sim_remote.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "kv_ioctl_defs.h"

namespace simkernel {
namespace sdk {

struct Region {
    uint64_t u64PhyAddr = 0;
    size_t szBytes = 0;      // as allocated (whole pages)
    uint32_t u32Size = 0;    // as asked
    uint32_t u32SmmuAddr = 0;
    std::string strName;
    std::string strZone;
    std::string strOwner;
    unsigned u32Maps = 0;
};

// Allocates simulated physical memory and lists it; 0 when none is left.
uint64_t regionAlloc(uint32_t u32Size, const std::string &strOwner, const std::string &strName = "",
                     const std::string &strZone = "");
void regionFree(uint64_t u64PhyAddr);
// The region holding `u64PhyAddr`: its start and the bytes from the address to its end.
bool regionFind(uint64_t u64PhyAddr, Region *pstRegion, size_t *pszRest);
bool regionBySmmu(uint32_t u32SmmuAddr, Region *pstRegion);
bool regionSetSmmu(uint64_t u64PhyAddr, uint32_t u32SmmuAddr);
void regionMapped(uint64_t u64PhyAddr, int s32Delta);
std::vector<Region> regionList();
// Frees every region of `strOwner` that no mapping holds.
void regionReset(const std::string &strOwner);

// The driver objects (created on first use, never destroyed).
class SysDriver;
class LogDriver;
class ModuleDriver;
class UprocDriver;
class MmzDriver;
class StatDriver;
class MemmgrDriver;

// The control records as the kernel service sends them.
template <typename A>
void fields(A &a, ProcEntry &e) {
    a(e.strDir, e.strEntry, e.u32ShowFn, e.u32CmdFn, e.u32PrivData);
}
template <typename A>
void fields(A &a, LogModule &m) {
    a(m.strName, m.u8Level, m.u8PrintPos, m.u8AllToDevice);
}
template <typename A>
void fields(A &a, LogStoreStatus &s) {
    a(s.u32StoreActive, s.u32StoreClaimed, s.s32OwnerPid);
}
template <typename A>
void fields(A &a, MmzRegion &r) {
    a(r.u64PhyAddr, r.u32SmmuAddr, r.u32Size, r.strName, r.strZone, r.strOwner, r.u32Maps);
}
template <typename A>
void fields(A &a, StatRecord &r) {
    a(r.u32PhyAddr, r.strName, r.u32Min, r.u32Max, r.u32Avg);
}
// A proc read or write: its outcome, the text and the error.
struct ProcResult {
    bool bOk = false;
    std::string strText;
    std::string strError;
};
template <typename A>
void fields(A &a, ProcResult &r) {
    a(r.bOk, r.strText, r.strError);
}

uint32_t toU32(const void *p);
void *toPtr(uint32_t u32);

}  // namespace sdk
}  // namespace simkernel

#endif

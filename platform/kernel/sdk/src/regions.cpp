// The physical regions of every SDK driver, and the paths the drivers claim.
#include "sdk_internal.h"

#include <map>

namespace simkernel {
namespace sdk {

const char kSysPath[] = "/dev/kv_sys";
const char kLogPath[] = "/dev/kv_log";
const char kModulePath[] = "/dev/kv_module";
const char kUprocPath[] = "/dev/kv_userproc";
const char kMmzPath[] = "/dev/mmz_userdev";
const char kStatPath[] = "/dev/kv_stat";
const char kMemmgrPath[] = "/dev/kv_memmgr";

namespace {

// Keyed by start address. The order lets regionFind() reach the region around an address with one
// search.
struct Regions {
    std::mutex mutex;
    std::map<uint64_t, Region> byPhys;
};

// The table is not deleted, so code that runs during process exit still finds it.
Regions &regions() {
    static Regions *p = new Regions;
    return *p;
}
// Made as the library loads, before threads use it (its first use then races nobody).
const bool g_bRegionsMade = (regions(), true);

}  // namespace

// Keeps the low 32 bits, so a pointer survives the trip through toPtr() only if it lies below 4
// GiB.
uint32_t toU32(const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
void *toPtr(uint32_t u32) { return reinterpret_cast<void *>(static_cast<uintptr_t>(u32)); }

uint64_t regionAlloc(uint32_t u32Size, const std::string &strOwner, const std::string &strName,
                     const std::string &strZone) {
    if (u32Size == 0) return 0;
    uint64_t u64Phys = physmem::alloc(u32Size);
    if (u64Phys == 0) return 0;
    Region stRegion;
    stRegion.u64PhyAddr = u64Phys;
    // Rounds up to whole pages: 5000 bytes become 8192, and 4096 stay 4096. u32Size keeps the
    // number asked for.
    stRegion.szBytes = (static_cast<size_t>(u32Size) + 4095) / 4096 * 4096;
    stRegion.u32Size = u32Size;
    stRegion.strName = strName;
    stRegion.strZone = strZone;
    stRegion.strOwner = strOwner;
    Regions &r = regions();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.byPhys[u64Phys] = stRegion;
    return u64Phys;
}

void regionFree(uint64_t u64PhyAddr) {
    Regions &r = regions();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        // The entry goes before the memory does. In the other order, a new allocation could get
        // the same address and have its fresh entry erased. An address that is not listed ends
        // here, so a repeated free does nothing.
        if (r.byPhys.erase(u64PhyAddr) == 0) return;
    }
    physmem::free(u64PhyAddr);
}

bool regionFind(uint64_t u64PhyAddr, Region *pstRegion, size_t *pszRest) {
    Regions &r = regions();
    std::lock_guard<std::mutex> lock(r.mutex);
    // upper_bound gives the first region that starts after the address, and the one before it is
    // the only candidate. With regions at 0x1000 (0x2000 bytes) and 0x8000, address 0x2800 steps
    // back to 0x1000: the offset 0x1800 is inside and 0x800 bytes remain. Address 0x3000 has
    // offset 0x2000 and fails.
    auto it = r.byPhys.upper_bound(u64PhyAddr);
    if (it == r.byPhys.begin()) return false;
    --it;
    const Region &stRegion = it->second;
    if (u64PhyAddr - stRegion.u64PhyAddr >= stRegion.szBytes) return false;
    if (pstRegion) *pstRegion = stRegion;
    if (pszRest) *pszRest = stRegion.szBytes - static_cast<size_t>(u64PhyAddr - stRegion.u64PhyAddr);
    return true;
}

bool regionBySmmu(uint32_t u32SmmuAddr, Region *pstRegion) {
    // 0 marks regions without an IOMMU address, so searching for it would match an unrelated one.
    if (u32SmmuAddr == 0) return false;
    Regions &r = regions();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const auto &[phys, stRegion] : r.byPhys) {
        if (stRegion.u32SmmuAddr == u32SmmuAddr) {
            if (pstRegion) *pstRegion = stRegion;
            return true;
        }
    }
    return false;
}

// Needs the exact start of a region, and returns false when none is listed there.
bool regionSetSmmu(uint64_t u64PhyAddr, uint32_t u32SmmuAddr) {
    Regions &r = regions();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.byPhys.find(u64PhyAddr);
    if (it == r.byPhys.end()) return false;
    it->second.u32SmmuAddr = u32SmmuAddr;
    return true;
}

void regionMapped(uint64_t u64PhyAddr, int s32Delta) {
    Regions &r = regions();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.byPhys.upper_bound(u64PhyAddr);
    if (it == r.byPhys.begin()) return;
    --it;
    // The count is unsigned: going below 0 would wrap to a huge value, and regionReset() would
    // then keep the region as mapped.
    if (s32Delta < 0 && it->second.u32Maps == 0) return;
    it->second.u32Maps += s32Delta;
}

std::vector<Region> regionList() {
    Regions &r = regions();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::vector<Region> vec;
    for (const auto &[phys, stRegion] : r.byPhys) vec.push_back(stRegion);
    return vec;
}

void regionReset(const std::string &strOwner) {
    // Addresses are collected first, because regionFree() takes the same non-recursive lock and
    // erases from the map being walked.
    std::vector<uint64_t> vecFree;
    {
        Regions &r = regions();
        std::lock_guard<std::mutex> lock(r.mutex);
        for (const auto &[phys, stRegion] : r.byPhys) {
            if (stRegion.strOwner == strOwner && stRegion.u32Maps == 0) vecFree.push_back(phys);
        }
    }
    for (uint64_t u64Phys : vecFree) regionFree(u64Phys);
}

std::vector<MmzRegion> mmzRegions() {
    if (auto r = remote::forward<std::vector<MmzRegion>>("sdk.mmzRegions")) return *r;

    std::vector<MmzRegion> vec;
    // regionList() returns a copy, so the lock is not held while the records are built.
    for (const Region &stRegion : regionList()) {
        vec.push_back({stRegion.u64PhyAddr, stRegion.u32SmmuAddr, stRegion.u32Size, stRegion.strName, stRegion.strZone,
                       stRegion.strOwner, stRegion.u32Maps});
    }
    return vec;
}

// Needs no forwarding of its own, since mmzRegions() already does it; the filter leaves out the
// other drivers' regions.
std::vector<MmzRegion> mmzAllocations() {
    std::vector<MmzRegion> vec;
    for (const MmzRegion &stRegion : mmzRegions()) {
        if (stRegion.strOwner == "mmz") vec.push_back(stRegion);
    }
    return vec;
}

}  // namespace sdk
}  // namespace simkernel

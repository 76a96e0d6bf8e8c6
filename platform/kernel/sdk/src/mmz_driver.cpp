// /dev/mmz_userdev: the media-memory allocator over simulated physical memory, with an
// IOMMU address space beside the physical one, and the secure-memory requests.
#include <cerrno>
#include <cstring>
#include <map>

#include "sdk_internal.h"

namespace simkernel {
namespace sdk {

namespace {

// First IOMMU address handed out. It cannot be 0, because 0 means "no IOMMU address" in requests,
// mappings and regions.
constexpr uint32_t kSmmuBase = 0x10000000u;

struct Mapping {
    uint64_t u64Phys;    // the address it was asked for (inside a region)
    uint32_t u32Smmu;    // 0 for a map by physical address
    // Bytes from u64Phys to the end of its region, kept because user::unmap() needs the length
    // again.
    size_t szBytes;
    // Descriptor that made the mapping. It is compared and not dereferenced, so it may outlast the
    // file.
    SimFile *pFile;
};
// A mapping is the caller's: its process and its address there.
using MapKey = std::pair<pid_t, uint32_t>;

}  // namespace

// A buffer goes through alloc, map, unmap and free. The buffers themselves are in the shared
// region table; this class remembers which process mapped what. When a request carries both
// addresses, the IOMMU one decides. nextSmmu() takes m_mutex, which is not recursive, so its
// callers must not hold it.
class MmzDriver : public SimDriver {
public:
    long ioctl(SimFile &file, unsigned long ulReq, void *pArg) override {
        switch (ulReq) {
        case KV_IOC_MMB_ALLOC: return alloc(req(pArg));
        case KV_IOC_MMB_FREE: return free(req(pArg));
        case KV_IOC_MMB_USER_REMAP:
        case KV_IOC_MMB_USER_REMAP_CACHED: return map(file, req(pArg));
        case KV_IOC_MMB_USER_UNMAP: return unmap(file, req(pArg));
        case KV_IOC_MMB_USER_GETPHYADDR: return lookup(req(pArg));
        case KV_IOC_MMB_MAP_PHY_TO_SMMU: {
            KV_MMB_USER_REQUEST_S *pst = req(pArg);
            if (pst == nullptr) return -EFAULT;
            Region stRegion;
            // An IOMMU address stands for a whole region, so an address inside one is refused.
            if (!regionFind(pst->u32PhyAddr, &stRegion, nullptr) || stRegion.u64PhyAddr != pst->u32PhyAddr) return -EINVAL;
            // A region that already has an IOMMU address keeps it, and repeated requests return
            // the same one. stRegion is a copy, so a new address must be written back with
            // regionSetSmmu().
            if (stRegion.u32SmmuAddr == 0) {
                stRegion.u32SmmuAddr = nextSmmu(stRegion.szBytes);
                regionSetSmmu(stRegion.u64PhyAddr, stRegion.u32SmmuAddr);
            }
            pst->u32SmmuAddr = stRegion.u32SmmuAddr;
            return 0;
        }
        case KV_IOC_MMB_UNMAP_PHY_FROM_SMMU: {
            KV_MMB_USER_REQUEST_S *pst = req(pArg);
            if (pst == nullptr) return -EFAULT;
            Region stRegion;
            if (!regionBySmmu(pst->u32SmmuAddr, &stRegion)) return -EINVAL;
            // Only the IOMMU address goes; the region and its user mappings stay.
            regionSetSmmu(stRegion.u64PhyAddr, 0);
            return 0;
        }
        case KV_IOC_MMB_FLUSH: {
            // A call without an argument stands for flushing everything and is counted. A call
            // with one is checked to name a known region, and is not counted.
            if (pArg == nullptr) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_u32FlushAll++;
                return 0;
            }
            KV_MMB_USER_REQUEST_S *pst = req(pArg);
            Region stRegion;
            return find(pst, &stRegion) ? 0 : -EINVAL;
        }
        case KV_IOC_SECMEM_ALLOC:
        case KV_IOC_SECMEM_FREE: {
            if (pArg == nullptr) return -EFAULT;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_u32SecmemRequests++;
            return 0;  // the secure record is the secure side's business
        }
        default: return -ENOTTY;
        }
    }

    // The mappings of an ended process went with its address space.
    void processEnded(pid_t s32Pid) override {
        // Filled under the lock and worked off after it. A region the process mapped twice is
        // listed twice and so loses two counts.
        std::vector<uint64_t> vecPhys;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (auto it = m_mapMappings.begin(); it != m_mapMappings.end();) {
                if (it->first.first != s32Pid) {
                    ++it;
                    continue;
                }
                vecPhys.push_back(it->second.u64Phys);
                // erase() returns the next element; stepping on from the erased one would be
                // invalid.
                it = m_mapMappings.erase(it);
            }
        }
        // If the counts stayed up, regionReset() would take these regions for mapped and keep
        // them.
        for (uint64_t u64Phys : vecPhys) regionMapped(u64Phys, -1);
    }

    static KV_MMB_USER_REQUEST_S *req(void *pArg) { return static_cast<KV_MMB_USER_REQUEST_S *>(pArg); }

    // Hands out addresses in steps of 64 KiB: a size of 0x1800 moves the next address on by
    // 0x10000, and 0x11000 moves it by 0x20000.
    uint32_t nextSmmu(size_t szBytes) {
        std::lock_guard<std::mutex> lock(m_mutex);
        uint32_t u32Addr = m_u32NextSmmu;
        m_u32NextSmmu += static_cast<uint32_t>((szBytes + 0xffff) & ~static_cast<size_t>(0xffff));
        return u32Addr;
    }

    // The region a request names: by IOMMU address when it has one, else by physical.
    bool find(const KV_MMB_USER_REQUEST_S *pst, Region *pstRegion, size_t *pszRest = nullptr) {
        // An IOMMU address matches only at a region's base, so the rest is the whole region. A
        // physical address may point inside one, and the rest then runs from there to the end.
        if (pst->u32SmmuAddr != 0) {
            if (!regionBySmmu(pst->u32SmmuAddr, pstRegion)) return false;
            if (pszRest) *pszRest = pstRegion->szBytes;
            return true;
        }
        return pst->u32PhyAddr != 0 && regionFind(pst->u32PhyAddr, pstRegion, pszRest);
    }

    long alloc(KV_MMB_USER_REQUEST_S *pst) {
        if (pst == nullptr) return -EFAULT;
        if (pst->u32Size == 0) return -EINVAL;
        // Accepts 0 or a power of two: 0x1000 & 0xfff is 0 and passes, while 0x1800 & 0x17ff is
        // 0x1000 and fails.
        if (pst->u32Align != 0 && (pst->u32Align & (pst->u32Align - 1)) != 0) return -EINVAL;
        // A name may fill its field with no terminator, so strnlen bounds the read.
        std::string strName(pst->aszBufName, strnlen(pst->aszBufName, sizeof(pst->aszBufName)));
        std::string strZone(pst->aszZoneName, strnlen(pst->aszZoneName, sizeof(pst->aszZoneName)));
        uint64_t u64Phys = regionAlloc(pst->u32Size, "mmz", strName, strZone);
        if (u64Phys == 0) return -ENOMEM;
        pst->u32PhyAddr = static_cast<uint32_t>(u64Phys);
        pst->u32SmmuAddr = 0;
        if (strZone == "iommu") {
            // Reads the region back for its size in whole pages, from which the IOMMU range is
            // taken.
            Region stRegion;
            regionFind(u64Phys, &stRegion, nullptr);
            pst->u32SmmuAddr = nextSmmu(stRegion.szBytes);
            regionSetSmmu(u64Phys, pst->u32SmmuAddr);
        }
        return 0;
    }

    long free(KV_MMB_USER_REQUEST_S *pst) {
        if (pst == nullptr) return -EFAULT;
        Region stRegion;
        // The table also lists regions of other drivers, such as the log table; the owner test
        // keeps this request from freeing them.
        if (!find(pst, &stRegion) || stRegion.strOwner != "mmz") return -EINVAL;
        // By physical address, a buffer is freed only through its start.
        if (pst->u32SmmuAddr == 0 && stRegion.u64PhyAddr != pst->u32PhyAddr) return -EINVAL;
        regionFree(stRegion.u64PhyAddr);  // mappings still in place keep their bytes
        return 0;
    }

    long map(SimFile &file, KV_MMB_USER_REQUEST_S *pst) {
        if (pst == nullptr) return -EFAULT;
        if ((pst->u32Flags & KV_MMZ_MAP_FLAGS_MASK) != KV_MMZ_MAP_FLAGS) return -EINVAL;
        Region stRegion;
        size_t szRest = 0;
        if (!find(pst, &stRegion, &szRest)) return -EINVAL;
        uint64_t u64Phys = pst->u32SmmuAddr != 0 ? stRegion.u64PhyAddr : pst->u32PhyAddr;
        // In a region of 0x3000 bytes, a physical address 0x1000 past the start maps the last
        // 0x2000 bytes. An IOMMU address maps the region from its start.
        void *pUser = user::map(u64Phys, szRest);
        if (pUser == nullptr) return -ENOMEM;
        // While this count is above zero, regionReset() leaves the region alone.
        regionMapped(u64Phys, 1);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_mapMappings[{callerPid(), toU32(pUser)}] = {u64Phys, pst->u32SmmuAddr, szRest, &file};
        pst->u32UserAddr = toU32(pUser);
        return 0;
    }

    long unmap(SimFile &file, KV_MMB_USER_REQUEST_S *pst) {
        if (pst == nullptr) return -EFAULT;
        void *pUser = nullptr;
        size_t szBytes = 0;
        uint64_t u64Phys = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto itFound = m_mapMappings.end();
            const pid_t s32Pid = callerPid();
            for (auto it = m_mapMappings.begin(); it != m_mapMappings.end(); ++it) {
                const Mapping &st = it->second;
                if (it->first.first != s32Pid) continue;
                // A mapping made by physical address has u32Smmu 0, so an IOMMU address does not
                // find it. A physical address finds a mapping that starts there, however it was
                // made.
                bool bKey = pst->u32SmmuAddr != 0 ? st.u32Smmu == pst->u32SmmuAddr : st.u64Phys == pst->u32PhyAddr;
                if (!bKey) continue;
                // A user address of 0 accepts any of the process's mappings of that buffer.
                if (pst->u32UserAddr != 0 && it->first.second != pst->u32UserAddr) continue;
                // When no match belongs to this descriptor, the last one found is used, so a
                // mapping can be undone through another descriptor of the same process.
                itFound = it;
                if (st.pFile == &file) break;  // prefer this descriptor's own mapping
            }
            if (itFound == m_mapMappings.end()) return -EINVAL;
            pUser = toPtr(itFound->first.second);
            szBytes = itFound->second.szBytes;
            u64Phys = itFound->second.u64Phys;
            // Erased under the lock before the unmapping, so a second request for the same mapping
            // finds nothing and gets -EINVAL.
            m_mapMappings.erase(itFound);
        }
        user::unmap(pUser, szBytes);
        regionMapped(u64Phys, -1);
        return 0;
    }

    long lookup(KV_MMB_USER_REQUEST_S *pst) {
        if (pst == nullptr) return -EFAULT;
        std::lock_guard<std::mutex> lock(m_mutex);
        const pid_t s32Pid = callerPid();
        for (const auto &[key, st] : m_mapMappings) {
            const uint32_t u32User = key.second;
            if (key.first != s32Pid) continue;
            // The first test keeps the unsigned subtraction from wrapping. For a mapping of 0x2000
            // bytes at 0x40000000, the address 0x40000123 gives offset 0x123, which is added to
            // the mapping's physical start.
            if (pst->u32UserAddr >= u32User && pst->u32UserAddr - u32User < st.szBytes) {
                Region stRegion;
                // A buffer can be freed while it is still mapped; its region is then no longer
                // listed.
                if (!regionFind(st.u64Phys, &stRegion, nullptr)) return -EINVAL;
                uint32_t u32Off = pst->u32UserAddr - u32User;
                pst->u32PhyAddr = static_cast<uint32_t>(st.u64Phys) + u32Off;
                pst->u32SmmuAddr = stRegion.u32SmmuAddr;
                pst->u32Size = stRegion.u32Size;
                return 0;
            }
        }
        return -EINVAL;
    }

    std::mutex m_mutex;  // guards the mappings and counters; regions have their own lock
    std::map<MapKey, Mapping> m_mapMappings;
    uint32_t m_u32NextSmmu = kSmmuBase;
    unsigned m_u32FlushAll = 0;
    unsigned m_u32SecmemRequests = 0;
};

namespace {
std::shared_ptr<MmzDriver> &mmzDriver() {
    static auto *p = new std::shared_ptr<MmzDriver>(std::make_shared<MmzDriver>());
    return *p;
}
DriverRegistrar g_stMmzRegistrar(kMmzPath, mmzDriver());
}  // namespace

// The mappings and the next IOMMU address are left as they are, because regions that are still
// mapped survive regionReset() and keep their addresses.
void mmzReset() {
    auto &d = *mmzDriver();
    {
        std::lock_guard<std::mutex> lock(d.m_mutex);
        d.m_u32FlushAll = 0;
        d.m_u32SecmemRequests = 0;
    }
    regionReset("mmz");
}

unsigned mmzFlushAllCount() {
    if (auto r = remote::forward<unsigned>("sdk.mmzFlushAllCount")) return *r;

    auto &d = *mmzDriver();
    std::lock_guard<std::mutex> lock(d.m_mutex);
    return d.m_u32FlushAll;
}

}  // namespace sdk
}  // namespace simkernel

// Media memory: client of the media-memory allocator device. The public KV_MMZ_* calls
// use IOMMU addresses (kv_mpi_smmu_*), the inner kv_mpi_mmz_* calls physical addresses.
//
// The media-memory lock guards opening the device and the allocate-and-map and
// unmap-and-free pairs of kv_mpi_mmz_malloc / kv_mpi_mmz_free; other requests go
// without it (the kernel serialises them).
#include "kv_mmz.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <string.h>

#include <kv_safestr.h>
#include <os/os_device.h>

#include "kv_ioctl_defs.h"
#include "kv_log.h"
#include "kv_mem.h"

namespace {

pthread_mutex_t g_stMmzMutex = PTHREAD_MUTEX_INITIALIZER;
// Shared by both address families and the secure-memory requests; -1 means closed. Reads and
// writes of it go through the mutex above.
int g_s32MmzFd = -1;

// Alignment in bytes requested by kv_mpi_smmu_new and kv_mpi_mmz_malloc; kv_mpi_mmz_new takes the
// caller's value instead.
constexpr uint32_t kMmzAlign = 4096;
// Zone name that kv_mpi_smmu_new puts into its allocation requests. The length passed there is
// sizeof - 1, which is 5, leaving out the terminator.
const char kIommuZone[] = "iommu";

// Caller holds the media-memory lock.
int mmz_open_locked() {
    // A failed open leaves -1 behind, so the next call tries again.
    if (g_s32MmzFd < 0) {
        g_s32MmzFd = os_open(KV_MMZ_DEVICE_PATH, O_RDWR);
        if (g_s32MmzFd < 0) {
            g_s32MmzFd = -1;
        }
    }
    return g_s32MmzFd;
}

// The device's descriptor, opened on first use; -1 (logged) when it cannot be opened.
int mmz_fd() {
    // Takes the lock itself, so code already holding it must call mmz_open_locked instead; the
    // mutex is not recursive and a second lock could hang. The lock is released before the
    // descriptor is used.
    pthread_mutex_lock(&g_stMmzMutex);
    int s32Fd = mmz_open_locked();
    pthread_mutex_unlock(&g_stMmzMutex);
    if (s32Fd < 0) {
        KV_FATAL_COMMON("Open mem device failed\n");
    }
    return s32Fd;
}

// Requests carry user addresses in 32-bit fields, so a mapped address has to fit in 32 bits to
// survive the trip through to_u32 and to_ptr.
uint32_t to_u32(const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
void *to_ptr(uint32_t u32) { return reinterpret_cast<void *>(static_cast<uintptr_t>(u32)); }

// Limiting the count to szDst - 1 leaves room for the terminator, so a long name is shortened
// instead of making strncpy_s fail.
void set_name(char *pszDst, size_t szDst, const char *pszSrc) {
    // Names are cut to 15 characters; the request was cleared before.
    (void)strncpy_s(pszDst, szDst, pszSrc, strnlen(pszSrc, szDst - 1));
}

// Identifies a buffer by one address and leaves the rest of the request zero: bSmmu picks the
// IOMMU field, otherwise the physical one. The caller supplies the request storage so it can read
// the device's reply from it, as kv_mpi_smmu_map_phyto_smmu does. The raw ioctl result is
// returned.
int send_keyed(int s32Fd, unsigned long ulCode, bool bSmmu, uint32_t u32Addr, KV_MMB_USER_REQUEST_S *pstReq) {
    memset_s(pstReq, sizeof(*pstReq), 0, sizeof(*pstReq));
    if (bSmmu) {
        pstReq->u32SmmuAddr = u32Addr;
    } else {
        pstReq->u32PhyAddr = u32Addr;
    }
    return os_ioctl(s32Fd, ulCode, pstReq);
}

// Asks the device to map a buffer into this process and returns the user address it writes into
// the request. Null means the ioctl failed or the device reported address 0. Any nonzero s32Cached
// selects the cached mapping.
void *map_request(int s32Fd, bool bSmmu, uint32_t u32Addr, int s32Cached) {
    KV_MMB_USER_REQUEST_S stReq;
    memset_s(&stReq, sizeof(stReq), 0, sizeof(stReq));
    if (bSmmu) {
        stReq.u32SmmuAddr = u32Addr;
    } else {
        stReq.u32PhyAddr = u32Addr;
    }
    // The request was just cleared, so the result is exactly KV_MMZ_MAP_FLAGS; the mask matters
    // only if other flag bits are set earlier.
    stReq.u32Flags = (stReq.u32Flags & ~KV_MMZ_MAP_FLAGS_MASK) | KV_MMZ_MAP_FLAGS;
    unsigned long ulCode = s32Cached ? KV_IOC_MMB_USER_REMAP_CACHED : KV_IOC_MMB_USER_REMAP;
    if (os_ioctl(s32Fd, ulCode, &stReq) != 0) {
        if (!bSmmu) {
            if (s32Cached) {
                KV_FATAL_COMMON("IOC_MMB_USER_REMAP_CACHED failed, phyaddr:0x%x\n", u32Addr);
            } else {
                KV_FATAL_COMMON("IOC_MMB_USER_REMAP failed, phyaddr:0x%x\n", u32Addr);
            }
        } else {
            KV_ERR_COMMON("map failed, smmu addr:0x%x\n", u32Addr);
        }
        return nullptr;
    }
    return to_ptr(stReq.u32UserAddr);
}

}  // namespace

extern "C" {

int kv_mpi_mmz_open(void) {
    return mmz_fd() >= 0 ? 0 : -1;
}

// There is no use count: one close ends the descriptor for every user in the process. A later
// request opens the device again through mmz_fd.
int kv_mpi_mmz_close(void) {
    pthread_mutex_lock(&g_stMmzMutex);
    if (g_s32MmzFd >= 0) {
        os_close(g_s32MmzFd);
    }
    g_s32MmzFd = -1;
    pthread_mutex_unlock(&g_stMmzMutex);
    return 0;
}

int mem_device_check_close(void) { return kv_mpi_mmz_close(); }
int kv_mmz_open(void) { return kv_mpi_mmz_open(); }
int kv_mmz_close(void) { return kv_mpi_mmz_close(); }

/* ---------------------------------------------------------------- IOMMU family */

uint32_t kv_mpi_smmu_new(const char *pszBufName, uint32_t u32Size) {
    // A return of 0 stands for failure here, and the other calls of this family reject 0 as an
    // address, apart from flush, where it has its own meaning.
    if (pszBufName == nullptr || u32Size == 0) {
        KV_WARN_COMMON("invalid param\n");
        return 0;
    }
    int s32Fd = mmz_fd();
    if (s32Fd < 0) {
        return 0;
    }
    KV_MMB_USER_REQUEST_S stReq;
    if (memset_s(&stReq, sizeof(stReq), 0, sizeof(stReq)) != 0) {
        KV_ERR_COMMON("call memset_s error.");
        return 0;
    }
    // The name is cut to fit its field with a terminator, so a long buffer name is accepted in
    // shortened form.
    if (strncpy_s(stReq.aszBufName, sizeof(stReq.aszBufName), pszBufName,
                  strnlen(pszBufName, sizeof(stReq.aszBufName) - 1)) != 0 ||
        strncpy_s(stReq.aszZoneName, sizeof(stReq.aszZoneName), kIommuZone, sizeof(kIommuZone) - 1) != 0) {
        KV_ERR_COMMON("call strncpy_s error.");
        return 0;
    }
    stReq.u32Align = kMmzAlign;
    stReq.u32Size = u32Size;
    // The device answers in the same structure, which is why the address is read from stReq after
    // the call.
    if (os_ioctl(s32Fd, KV_IOC_MMB_ALLOC, &stReq) != 0) {
        return 0;
    }
    return stReq.u32SmmuAddr;
}

// Any ioctl failure becomes -1, whereas kv_mpi_smmu_unmap and kv_mpi_smmu_flush pass the raw
// result on. A mapping is not removed here; KV_MMZ_Free unmaps first.
int kv_mpi_smmu_delete(uint32_t u32SmmuAddr) {
    if (u32SmmuAddr == 0) {
        KV_ERR_COMMON("invalid param\n");
        return -1;
    }
    int s32Fd = mmz_fd();
    if (s32Fd < 0) {
        return -1;
    }
    KV_MMB_USER_REQUEST_S stReq;
    return send_keyed(s32Fd, KV_IOC_MMB_FREE, true, u32SmmuAddr, &stReq) == 0 ? 0 : -1;
}

// The result is a user address for the buffer; undo it with kv_mpi_smmu_unmap, which takes the
// IOMMU address and not this pointer.
void *kv_mpi_smmu_map(uint32_t u32SmmuAddr, int s32Cached) {
    if (u32SmmuAddr == 0) {
        KV_ERR_COMMON("invalid param\n");
        return nullptr;
    }
    int s32Fd = mmz_fd();
    if (s32Fd < 0) {
        return nullptr;
    }
    return map_request(s32Fd, true, u32SmmuAddr, s32Cached);
}

int kv_mpi_smmu_unmap(uint32_t u32SmmuAddr) {
    if (u32SmmuAddr == 0) {
        KV_ERR_COMMON("invalid param\n");
        return -1;
    }
    int s32Fd = mmz_fd();
    if (s32Fd < 0) {
        return -1;
    }
    KV_MMB_USER_REQUEST_S stReq;
    return send_keyed(s32Fd, KV_IOC_MMB_USER_UNMAP, true, u32SmmuAddr, &stReq);
}

int kv_mpi_smmu_flush(uint32_t u32SmmuAddr) {
    int s32Fd = mmz_fd();
    if (s32Fd < 0) {
        return -1;
    }
    // Zero is a valid argument here, unlike in the map and delete calls: a null request replaces
    // the keyed one.
    if (u32SmmuAddr == 0) {
        return os_ioctl(s32Fd, KV_IOC_MMB_FLUSH, nullptr);  // flush everything
    }
    KV_MMB_USER_REQUEST_S stReq;
    return send_keyed(s32Fd, KV_IOC_MMB_FLUSH, true, u32SmmuAddr, &stReq);
}

// Reverse lookup from a mapped pointer to the buffer's IOMMU address and size. Both outputs are
// written only on success, so on -1 they keep their old values.
int kv_mpi_smmu_get_smmu_addr_by_map_addr(void *pUserAddr, uint32_t *pu32SmmuAddr, uint32_t *pu32Size) {
    if (pUserAddr == nullptr || pu32SmmuAddr == nullptr || pu32Size == nullptr) {
        KV_ERR_COMMON("invalid param\n");
        return -1;
    }
    int s32Fd = mmz_fd();
    if (s32Fd < 0) {
        return -1;
    }
    KV_MMB_USER_REQUEST_S stReq;
    memset_s(&stReq, sizeof(stReq), 0, sizeof(stReq));
    stReq.u32UserAddr = to_u32(pUserAddr);
    // A successful ioctl can still leave the IOMMU address at 0; that counts as failure, since 0
    // is not a usable address in this family.
    if (os_ioctl(s32Fd, KV_IOC_MMB_USER_GETPHYADDR, &stReq) != 0 || stReq.u32SmmuAddr == 0) {
        KV_ERR_COMMON("get smmu addr failed\n");
        return -1;
    }
    *pu32SmmuAddr = stReq.u32SmmuAddr;
    *pu32Size = stReq.u32Size;
    return 0;
}

// Gives an existing physical buffer an IOMMU address. The request is keyed by the physical address
// and the reply arrives in the other address field. Undo it with kv_mpi_smmu_unmap_phyfrom_smmu,
// passing the address returned here.
int kv_mpi_smmu_map_phyto_smmu(uint32_t u32PhyAddr, uint32_t *pu32SmmuAddr) {
    if (u32PhyAddr == 0 || pu32SmmuAddr == nullptr) {
        KV_ERR_COMMON("invalid param\n");
        return -1;
    }
    int s32Fd = mmz_fd();
    if (s32Fd < 0) {
        return -1;
    }
    KV_MMB_USER_REQUEST_S stReq;
    if (send_keyed(s32Fd, KV_IOC_MMB_MAP_PHY_TO_SMMU, false, u32PhyAddr, &stReq) != 0) {
        return -1;
    }
    *pu32SmmuAddr = stReq.u32SmmuAddr;
    return 0;
}

int kv_mpi_smmu_unmap_phyfrom_smmu(uint32_t u32SmmuAddr) {
    if (u32SmmuAddr == 0) {
        KV_ERR_COMMON("invalid param\n");
        return -1;
    }
    int s32Fd = mmz_fd();
    if (s32Fd < 0) {
        return -1;
    }
    KV_MMB_USER_REQUEST_S stReq;
    return send_keyed(s32Fd, KV_IOC_MMB_UNMAP_PHY_FROM_SMMU, true, u32SmmuAddr, &stReq);
}

/* ---------------------------------------------------------------- physical family */

uint32_t kv_mpi_mmz_new(uint32_t u32Size, uint32_t u32Align, const char *pszZoneName, const char *pszBufName) {
    // Only the size is checked; the alignment goes to the device as given. As in kv_mpi_smmu_new,
    // 0 means failure.
    if (u32Size == 0) {
        KV_WARN_COMMON("invalid param\n");
        return 0;
    }
    int s32Fd = mmz_fd();
    if (s32Fd < 0) {
        return 0;
    }
    KV_MMB_USER_REQUEST_S stReq;
    memset_s(&stReq, sizeof(stReq), 0, sizeof(stReq));
    // Both names are optional. A null pointer skips its copy and leaves the field as the empty
    // string from the clear above, while a name that is too long is cut to fit.
    if ((pszBufName != nullptr && strncpy_s(stReq.aszBufName, sizeof(stReq.aszBufName), pszBufName,
                                            strnlen(pszBufName, sizeof(stReq.aszBufName) - 1)) != 0) ||
        (pszZoneName != nullptr && strncpy_s(stReq.aszZoneName, sizeof(stReq.aszZoneName), pszZoneName,
                                             strnlen(pszZoneName, sizeof(stReq.aszZoneName) - 1)) != 0)) {
        KV_ERR_COMMON("call strncpy_s error.");
        return 0;
    }
    stReq.u32Align = u32Align;
    stReq.u32Size = u32Size;
    if (os_ioctl(s32Fd, KV_IOC_MMB_ALLOC, &stReq) != 0) {
        return 0;
    }
    return stReq.u32PhyAddr;
}

// Address 0 is not filtered out as in kv_mpi_smmu_delete; it goes to the device, whose result is
// returned unchanged.
int kv_mpi_mmz_delete(uint32_t u32PhyAddr) {
    int s32Fd = mmz_fd();
    if (s32Fd < 0) {
        return -1;
    }
    KV_MMB_USER_REQUEST_S stReq;
    return send_keyed(s32Fd, KV_IOC_MMB_FREE, false, u32PhyAddr, &stReq);
}

void *kv_mpi_mmz_map(uint32_t u32PhyAddr, int s32Cached) {
    int s32Fd = mmz_fd();
    if (s32Fd < 0) {
        return nullptr;
    }
    return map_request(s32Fd, false, u32PhyAddr, s32Cached);
}

int kv_mpi_mmz_unmap(uint32_t u32PhyAddr) {
    int s32Fd = mmz_fd();
    if (s32Fd < 0) {
        return -1;
    }
    KV_MMB_USER_REQUEST_S stReq;
    return send_keyed(s32Fd, KV_IOC_MMB_USER_UNMAP, false, u32PhyAddr, &stReq);
}

int kv_mpi_mmz_flush(uint32_t u32PhyAddr) {
    int s32Fd = mmz_fd();
    if (s32Fd < 0) {
        return -1;
    }
    // As in the IOMMU family, address 0 sends a null request instead of naming one buffer.
    if (u32PhyAddr == 0) {
        return os_ioctl(s32Fd, KV_IOC_MMB_FLUSH, nullptr);
    }
    KV_MMB_USER_REQUEST_S stReq;
    return send_keyed(s32Fd, KV_IOC_MMB_FLUSH, false, u32PhyAddr, &stReq);
}

int kv_mpi_mmz_get_phy_addr(void *pUserAddr, uint32_t *pu32PhyAddr, uint32_t *pu32Size) {
    if (pUserAddr == nullptr || pu32PhyAddr == nullptr || pu32Size == nullptr) {
        KV_ERR_COMMON("invalid param\n");
        return -1;
    }
    int s32Fd = mmz_fd();
    if (s32Fd < 0) {
        return -1;
    }
    KV_MMB_USER_REQUEST_S stReq;
    memset_s(&stReq, sizeof(stReq), 0, sizeof(stReq));
    stReq.u32UserAddr = to_u32(pUserAddr);
    // Unlike the IOMMU lookup, a zero address in the reply is not treated as an error; the ioctl
    // result alone decides.
    if (os_ioctl(s32Fd, KV_IOC_MMB_USER_GETPHYADDR, &stReq) != 0) {
        return -1;
    }
    *pu32PhyAddr = stReq.u32PhyAddr;
    *pu32Size = stReq.u32Size;
    return 0;
}

// Allocates and maps under one hold of the lock, so it cannot interleave with kv_mpi_mmz_free or a
// close. The record's name and size are inputs; its address and threshold fields are filled in
// only on success. Release the buffer with kv_mpi_mmz_free, because the stored address is
// physical.
int kv_mpi_mmz_malloc(KV_MMZ_BUFFER_RECORD_S *pstBuf) {
    if (pstBuf == nullptr) {
        KV_ERR_COMMON("%s:p_buf is NULL pointer!\n", __FUNCTION__);
        return -1;
    }
    // strnlen returns the full array size when no terminator is found, so an unterminated name is
    // refused before set_name reads it.
    if (strnlen(pstBuf->aszBufName, sizeof(pstBuf->aszBufName)) >= sizeof(pstBuf->aszBufName)) {
        KV_ERR_COMMON("%s:the buffer name len is overflow!\n", __FUNCTION__);
        return -1;
    }
    pthread_mutex_lock(&g_stMmzMutex);
    // mmz_fd would take the lock a second time, hence the variant for callers that hold it.
    int s32Fd = mmz_open_locked();
    if (s32Fd < 0) {
        pthread_mutex_unlock(&g_stMmzMutex);
        KV_FATAL_COMMON("Open mem device failed\n");
        return -1;
    }
    KV_MMB_USER_REQUEST_S stReq;
    memset_s(&stReq, sizeof(stReq), 0, sizeof(stReq));
    set_name(stReq.aszBufName, sizeof(stReq.aszBufName), pstBuf->aszBufName);
    stReq.u32Align = kMmzAlign;
    stReq.u32Size = pstBuf->u32Size;
    // A zero size stops the evaluation before the ioctl and shares its error path, so there is
    // nothing to free at this point.
    if (pstBuf->u32Size == 0 || os_ioctl(s32Fd, KV_IOC_MMB_ALLOC, &stReq) != 0) {
        pthread_mutex_unlock(&g_stMmzMutex);
        KV_ERR_COMMON("%s: ioctl failed\n", __FUNCTION__);
        return -1;
    }
    uint32_t u32PhyAddr = stReq.u32PhyAddr;
    void *pUser = map_request(s32Fd, false, u32PhyAddr, 0);
    // The allocation already exists, so it must be given back or it would stay allocated with no
    // address known to the caller. A failure of that free is just logged; the result is -1 either
    // way.
    if (pUser == nullptr) {
        KV_MMB_USER_REQUEST_S stFree;
        if (send_keyed(s32Fd, KV_IOC_MMB_FREE, false, u32PhyAddr, &stFree) != 0) {
            KV_ERR_COMMON("%s: ioctl failed\n", __FUNCTION__);
        }
        pthread_mutex_unlock(&g_stMmzMutex);
        return -1;
    }
    pthread_mutex_unlock(&g_stMmzMutex);
    pstBuf->u32StartPhyAddr = u32PhyAddr;
    pstBuf->pu8StartVirAddr = static_cast<uint8_t *>(pUser);
    pstBuf->u32Threshold0 = 100;
    pstBuf->u32Threshold1 = 0;
    return 0;
}

// Expects a record filled by kv_mpi_mmz_malloc. The record is not cleared, so its addresses are
// stale after a successful call and must not be used again.
int kv_mpi_mmz_free(KV_MMZ_BUFFER_RECORD_S *pstBuf) {
    if (pstBuf == nullptr) {
        KV_ERR_COMMON("%s:p_buf is NULL pointer!\n", __FUNCTION__);
        return -1;
    }
    pthread_mutex_lock(&g_stMmzMutex);
    int s32Fd = mmz_open_locked();
    if (s32Fd < 0) {
        pthread_mutex_unlock(&g_stMmzMutex);
        KV_FATAL_COMMON("Open mem device failed\n");
        return -1;
    }
    KV_MMB_USER_REQUEST_S stReq;
    memset_s(&stReq, sizeof(stReq), 0, sizeof(stReq));
    // Filled by hand because this unmap names both the physical and the user address, while
    // send_keyed sets a single address.
    stReq.u32PhyAddr = pstBuf->u32StartPhyAddr;
    stReq.u32UserAddr = to_u32(pstBuf->pu8StartVirAddr);
    int s32Unmap = os_ioctl(s32Fd, KV_IOC_MMB_USER_UNMAP, &stReq);
    KV_MMB_USER_REQUEST_S stFree;
    // The free is attempted even when the unmap failed, and 0 is returned only if both worked.
    // KV_MMZ_Free instead stops after a failed unmap.
    int s32Free = send_keyed(s32Fd, KV_IOC_MMB_FREE, false, pstBuf->u32StartPhyAddr, &stFree);
    pthread_mutex_unlock(&g_stMmzMutex);
    return s32Unmap == 0 && s32Free == 0 ? 0 : -1;
}

/* ---------------------------------------------------------------- public operations */

uint32_t KV_MMZ_New(uint32_t u32Size, uint32_t u32Align, const char *pszZoneName, const char *pszBufName) {
    // Every allocation is IOMMU memory aligned to 4096: alignment and zone are not used.
    return kv_mpi_smmu_new(pszBufName, u32Size);
}

int KV_MMZ_Delete(uint32_t u32SmmuAddr) { return kv_mpi_smmu_delete(u32SmmuAddr); }

void *KV_MMZ_Map(uint32_t u32SmmuAddr, uint32_t u32Cached) {
    // Stricter than the inner call, which treats any nonzero value as cached: 2, for example, is
    // rejected here.
    if (u32Cached != 0 && u32Cached != 1) {
        KV_ERR_COMMON("invalid param\n");
        return nullptr;
    }
    return kv_mpi_smmu_map(u32SmmuAddr, static_cast<int>(u32Cached));
}

int KV_MMZ_Unmap(uint32_t u32SmmuAddr) { return kv_mpi_smmu_unmap(u32SmmuAddr); }

int KV_MMZ_Flush(uint32_t u32SmmuAddr) { return kv_mpi_smmu_flush(u32SmmuAddr); }

// Despite the name, the address delivered is the IOMMU one, matching what the other KV_MMZ_* calls
// accept.
int KV_MMZ_GetPhyaddr(void *pUserAddr, uint32_t *pu32SmmuAddr, uint32_t *pu32Size) {
    return kv_mpi_smmu_get_smmu_addr_by_map_addr(pUserAddr, pu32SmmuAddr, pu32Size);
}

// Allocates and maps through the IOMMU calls, each of which fetches the descriptor itself, so the
// lock is not held across the pair. A zero size fails inside kv_mpi_smmu_new. The record is
// changed only on success.
int KV_MMZ_Malloc(KV_MMZ_BUFFER_RECORD_S *pstBuf) {
    if (pstBuf == nullptr) {
        KV_ERR_COMMON("invalid param\n");
        return -1;
    }
    // The array starts zeroed and its last byte is not copied over, so the name is terminated
    // whatever the record holds.
    char szName[sizeof(pstBuf->aszBufName)] = {0};
    memcpy(szName, pstBuf->aszBufName, sizeof(szName) - 1);  // the caller's name may be unterminated
    uint32_t u32SmmuAddr = kv_mpi_smmu_new(szName, pstBuf->u32Size);
    if (u32SmmuAddr == 0) {
        return -1;
    }
    void *pUser = kv_mpi_smmu_map(u32SmmuAddr, 0);
    // Without a mapping the buffer is of no use to the caller, so it is deleted before reporting
    // the failure.
    if (pUser == nullptr) {
        KV_ERR_COMMON("kv_mpi_smmu_map failed\n");
        (void)kv_mpi_smmu_delete(u32SmmuAddr);
        return -1;
    }
    // This field holds an IOMMU address here but a physical one after kv_mpi_mmz_malloc. Pair each
    // allocator with its own free, or the device is given the wrong kind of address.
    pstBuf->u32StartPhyAddr = u32SmmuAddr;
    pstBuf->u32StartKernelAddr = 0;
    pstBuf->pu8StartVirAddr = static_cast<uint8_t *>(pUser);
    pstBuf->u32Threshold0 = 100;
    pstBuf->u32Threshold1 = 0;
    return 0;
}

int KV_MMZ_Free(KV_MMZ_BUFFER_RECORD_S *pstBuf) {
    if (pstBuf == nullptr) {
        KV_ERR_COMMON("invalid param\n");
        return -1;
    }
    // Stopping here keeps the buffer allocated and the record usable, so the caller can try again.
    // Once the unmap succeeds, the result is 0 whatever the delete returns.
    if (kv_mpi_smmu_unmap(pstBuf->u32StartPhyAddr) != 0) {
        KV_ERR_COMMON("kv_mpi_smmu_unmap failed\n");
        return -1;
    }
    (void)kv_mpi_smmu_delete(pstBuf->u32StartPhyAddr);
    return 0;
}

// Does nothing and reports success, as does its counterpart below; heap memory from KV_MEM_Malloc
// needs no mapping step.
int KV_MEM_Map(void) { return 0; }
int KV_MEM_Unmap(void) { return 0; }
void *KV_MEM_Malloc(uint32_t u32ModuleID, uint32_t u32Size) { return KV_MALLOC(u32ModuleID, u32Size); }
void KV_MEM_Free(uint32_t u32ModuleID, void *pMem) { KV_FREE(u32ModuleID, pMem); }
void *KV_MEM_Calloc(uint32_t u32ModuleID, uint32_t u32Count, uint32_t u32Size) {
    return KV_CALLOC(u32ModuleID, u32Count, u32Size);
}

/* ---------------------------------------------------------------- secure memory */

static int secmem_request(unsigned long ulCode, void *pstRecord52, bool bCopyBack) {
    if (pstRecord52 == nullptr) {
        KV_ERR_COMMON("null pointer error!\n");
        return -1;
    }
    int s32Fd = mmz_fd();
    if (s32Fd < 0) {
        return -1;
    }
    KV_SECMEM_REQUEST_S stReq;
    if (memcpy_s(&stReq, sizeof(stReq), pstRecord52, sizeof(stReq)) != 0) {
        KV_ERR_COMMON("[error]memcpy_s failed, errno=%d, FUNCTION:%s.\n", errno, __FUNCTION__);
        return -1;
    }
    int s32Ret = os_ioctl(s32Fd, ulCode, &stReq);
    // The record is written back only after a successful ioctl, so a failed allocation leaves the
    // caller's data untouched.
    if (s32Ret == 0 && bCopyBack && memcpy_s(pstRecord52, sizeof(stReq), &stReq, sizeof(stReq)) != 0) {
        KV_ERR_COMMON("call memcpy_s error.");
        return -1;
    }
    return s32Ret;
}

// Copies back, because the device's reply to the allocation comes in the request itself; the free
// below has no reply to deliver.
int kv_mpi_secmem_alloc(void *pstRecord52) { return secmem_request(KV_IOC_SECMEM_ALLOC, pstRecord52, true); }
int kv_mpi_secmem_free(void *pstRecord52) { return secmem_request(KV_IOC_SECMEM_FREE, pstRecord52, false); }

}  // extern "C"

// Heap functions with a module id, fixed-item pools and the module-memory client.
#include "kv_mem.h"

#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <kv_safestr.h>
#include <os/os_device.h>

#include "kv_ioctl_defs.h"
#include "kv_log.h"

namespace {

// Indexed by u32Kind in pool_name and mem_utils_init, so the order must follow the kind values.
// The last entry also serves for a null pool or a kind out of range.
const char *const g_apszPoolName[] = {"module_mem_pool", "adp_mem_pool", "usr_mem_pool",
                                      "mmz_pool",        "log_pool",     "unknow_type"};
// Bytes per item, for the kinds up to KV_MEM_POOL_USR. Anything above has no entry, so callers
// must check the kind before indexing.
const uint32_t g_au32ItemSize[] = {72, 28, 20};

pthread_mutex_t g_stMemmgrMutex = PTHREAD_MUTEX_INITIALIZER;
// -1 means closed. The mutex above guards it, and module_mem_adp_init has to open it before
// memmgr_request can succeed.
int g_s32MemmgrFd = -1;

// Gives 0 for a kind without an item size; the allocate and free loops take that as a reason to
// stop before using it as a stride.
uint32_t item_size(const KV_MEM_POOL_S *pstPool) {
    return pstPool->u32Kind <= KV_MEM_POOL_USR ? g_au32ItemSize[pstPool->u32Kind] : 0;
}

const char *pool_name(const KV_MEM_POOL_S *pstPool) {
    return pstPool == nullptr || pstPool->u32Kind > KV_MEM_POOL_UNKNOWN ? g_apszPoolName[KV_MEM_POOL_UNKNOWN]
                                                                       : g_apszPoolName[pstPool->u32Kind];
}

// Works on a local copy of the record, so a failed request leaves the caller's data as it was. The
// buffer must hold at least sizeof(KV_MEMMGR_MODULE_RECORD_S) bytes. The device is not opened
// here: without a prior module_mem_adp_init the result is -1.
int memmgr_request(unsigned long ulCode, void *pstRecord56) {
    if (pstRecord56 == nullptr) {
        KV_ERR_COMMON("null pointer error!\n");
        return -1;
    }
    // The lock covers just the read of the descriptor, so a slow ioctl does not hold up init or
    // deinit.
    pthread_mutex_lock(&g_stMemmgrMutex);
    int s32Fd = g_s32MemmgrFd;
    pthread_mutex_unlock(&g_stMemmgrMutex);
    KV_MEMMGR_MODULE_RECORD_S stReq;
    memcpy(&stReq, pstRecord56, sizeof(stReq));
    if (s32Fd < 0 || os_ioctl(s32Fd, ulCode, &stReq) != 0) {
        return -1;
    }
    // Adding a module hands the device's reply back to the caller; for a delete the record stays
    // unchanged.
    if (ulCode == KV_IOC_MEMMGR_ADD_MODULE) {
        memcpy(pstRecord56, &stReq, sizeof(stReq));
    }
    return 0;
}

}  // namespace

extern "C" {

// The module id does not affect the allocation. A zero size gives null instead of malloc's
// implementation-defined result.
void *KV_MALLOC(uint32_t u32ModuleID, uint32_t u32Size) {
    return u32Size == 0 ? nullptr : malloc(u32Size);
}

void KV_FREE(uint32_t u32ModuleID, void *pMem) { free(pMem); }

void *KV_CALLOC(uint32_t u32ModuleID, uint32_t u32Count, uint32_t u32Size) {
    return u32Size == 0 || u32Count == 0 ? nullptr : calloc(u32Count, u32Size);  // calloc checks the product
}

// Returns a pool header with a separate zeroed item array; both belong to the caller until
// mem_utils_deinit. A zero item count still gives a pool, but mem_utils_malloc refuses to serve
// from it.
KV_MEM_POOL_S *mem_utils_init(uint32_t u32ItemCount, uint32_t u32Kind) {
    auto *pstPool = static_cast<KV_MEM_POOL_S *>(KV_MALLOC(5, sizeof(KV_MEM_POOL_S)));
    if (pstPool == nullptr) {
        KV_ERR_COMMON("malloc %d size failure!\n", static_cast<int>(sizeof(KV_MEM_POOL_S)));
        return nullptr;
    }
    memset_s(pstPool, sizeof(*pstPool), 0, sizeof(*pstPool));
    // An unknown kind yields a header with no array and a count of 0. It can be passed to
    // mem_utils_deinit, but no item can be taken from it.
    if (u32Kind > KV_MEM_POOL_USR) {
        pstPool->u32Kind = KV_MEM_POOL_UNKNOWN;
        return pstPool;
    }
    pstPool->u32Kind = u32Kind;
    uint32_t u32Item = g_au32ItemSize[u32Kind];
    // Dividing first avoids a wrapped product. With 72-byte items the largest accepted count is
    // 59652323; one more would pass 4294967295 bytes and wrap to a tiny array.
    if (u32ItemCount > UINT32_MAX / u32Item) {
        KV_ERR_COMMON("failed to request %s memory size %d\n", g_apszPoolName[u32Kind], -1);
        KV_FREE(5, pstPool);
        return nullptr;
    }
    uint32_t u32Bytes = u32ItemCount * u32Item;
    if (u32Bytes != 0) {
        pstPool->pu8Items = static_cast<uint8_t *>(KV_MALLOC(5, u32Bytes));
        if (pstPool->pu8Items == nullptr) {
            KV_ERR_COMMON("failed to request %s memory size %d\n", g_apszPoolName[u32Kind], static_cast<int>(u32Bytes));
            KV_FREE(5, pstPool);
            return nullptr;
        }
        // Zeroing is what makes the items free, because mem_utils_malloc reads a first word of 0
        // as unused.
        if (memset_s(pstPool->pu8Items, u32Bytes, 0, u32Bytes) != 0) {
            KV_ERR_COMMON("secure func call error\n");
            KV_FREE(5, pstPool->pu8Items);
            KV_FREE(5, pstPool);
            return nullptr;
        }
    }
    pstPool->u32ItemCount = u32ItemCount;
    KV_INFO_COMMON("successfully, request %s, and base address is 0x%08x\n", g_apszPoolName[u32Kind],
                   static_cast<unsigned>(reinterpret_cast<uintptr_t>(pstPool->pu8Items)));
    return pstPool;
}

// Items still in use go away with the array, so pointers from mem_utils_malloc must not be used
// afterwards.
void mem_utils_deinit(KV_MEM_POOL_S *pstPool) {
    if (pstPool == nullptr) {
        return;
    }
    if (pstPool->pu8Items != nullptr) {
        KV_INFO_COMMON("free %s memory, and address is 0x%08x\n", pool_name(pstPool),
                       static_cast<unsigned>(reinterpret_cast<uintptr_t>(pstPool->pu8Items)));
        KV_FREE(5, pstPool->pu8Items);
    }
    KV_FREE(5, pstPool);
}

// Returns how many items are in use, not the index of an item.
uint32_t mem_utils_get_item_no(const KV_MEM_POOL_S *pstPool) { return pstPool == nullptr ? 0 : pstPool->u32ItemsInUse; }

// Linear search for the first item whose leading 32-bit word is 0. That word is the in-use mark
// and lies inside the memory handed out, so the user must keep it nonzero or the item will be
// given out again. The pool functions take no lock; threads sharing a pool must serialise their
// calls.
void *mem_utils_malloc(KV_MEM_POOL_S *pstPool) {
    if (pstPool == nullptr || pstPool->pu8Items == nullptr || pstPool->u32ItemCount == 0) {
        KV_ERR_COMMON("param is invalid!\n");
        return nullptr;
    }
    uint32_t u32Item = item_size(pstPool);
    if (u32Item == 0) {
        return nullptr;
    }
    for (uint32_t i = 0; i < pstPool->u32ItemCount; i++) {
        // Items lie back to back: with 28-byte items, index 2 starts at byte 56. The size_t cast
        // keeps the product from being computed in 32 bits where size_t is wider.
        uint8_t *pu8Item = pstPool->pu8Items + static_cast<size_t>(i) * u32Item;
        uint32_t u32Word;
        memcpy(&u32Word, pu8Item, sizeof(u32Word));
        if (u32Word == 0) {
            u32Word = 1;
            memcpy(pu8Item, &u32Word, sizeof(u32Word));
            pstPool->u32ItemsInUse++;
            KV_INFO_COMMON("request %s and address[%d] is 0x%08x!\n", pool_name(pstPool), static_cast<int>(i),
                           static_cast<unsigned>(reinterpret_cast<uintptr_t>(pu8Item)));
            return pu8Item;
        }
    }
    return nullptr;
}

void mem_utils_free(KV_MEM_POOL_S *pstPool, void *pItem) {
    if (pstPool == nullptr || pstPool->pu8Items == nullptr || pstPool->u32ItemCount == 0) {
        KV_ERR_COMMON("idle %s and address is 0x%08x, failure!!!\n", pool_name(pstPool),
                      static_cast<unsigned>(reinterpret_cast<uintptr_t>(pItem)));
        return;
    }
    uint32_t u32Item = item_size(pstPool);
    if (u32Item == 0) {
        return;
    }
    for (uint32_t i = 0; i < pstPool->u32ItemCount; i++) {
        uint8_t *pu8Item = pstPool->pu8Items + static_cast<size_t>(i) * u32Item;
        // Only the exact start address of an item matches. A pointer into the middle of an item,
        // or from elsewhere, ends the loop with nothing changed.
        if (pu8Item != pItem) {
            continue;
        }
        uint32_t u32Word;
        // The mark must be read before the clear below, which resets it and returns the item to
        // the pool.
        memcpy(&u32Word, pu8Item, sizeof(u32Word));
        memset_s(pu8Item, u32Item, 0, u32Item);
        if (u32Word != 0 && pstPool->u32ItemsInUse > 0) {  // a second free of one item counts once
            pstPool->u32ItemsInUse--;
        }
        KV_INFO_COMMON("idle %s and address is 0x%08x, successfully!\n", pool_name(pstPool),
                       static_cast<unsigned>(reinterpret_cast<uintptr_t>(pItem)));
        return;
    }
}

// Repeated calls keep the descriptor already open. There is no use count, so a single
// module_mem_adp_deinit closes it for all users.
int module_mem_adp_init(void) {
    pthread_mutex_lock(&g_stMemmgrMutex);
    if (g_s32MemmgrFd < 0) {
        g_s32MemmgrFd = os_open(KV_MEMMGR_DEVICE_PATH, O_RDWR);
    }
    // Taken under the lock so that the check after unlocking does not read the shared descriptor.
    bool bOk = g_s32MemmgrFd >= 0;
    if (!bOk) {
        g_s32MemmgrFd = -1;
    }
    pthread_mutex_unlock(&g_stMemmgrMutex);
    if (!bOk) {
        KV_ERR_COMMON("open %s failure.\n", "kv_memmgr");
        return -1;
    }
    return 0;
}

int module_mem_adp_deinit(void) {
    pthread_mutex_lock(&g_stMemmgrMutex);
    if (g_s32MemmgrFd >= 0) {
        os_close(g_s32MemmgrFd);
    }
    // Resetting to -1 lets a later init open the device again and makes a second deinit harmless.
    g_s32MemmgrFd = -1;
    pthread_mutex_unlock(&g_stMemmgrMutex);
    return 0;
}

int module_mem_add_module_info(void *pstRecord56) { return memmgr_request(KV_IOC_MEMMGR_ADD_MODULE, pstRecord56); }
int module_mem_del_module_info(void *pstRecord56) { return memmgr_request(KV_IOC_MEMMGR_DEL_MODULE, pstRecord56); }

}  // extern "C"

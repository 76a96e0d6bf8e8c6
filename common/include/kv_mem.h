/*
 * Heap functions with a module id (kept for accounting, otherwise malloc/free/calloc),
 * fixed-item pools and the client of the module-memory device.
 */
#ifndef KV_MEM_H
#define KV_MEM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void *KV_MALLOC(uint32_t u32ModuleID, uint32_t u32Size);
void KV_FREE(uint32_t u32ModuleID, void *pMem);
void *KV_CALLOC(uint32_t u32ModuleID, uint32_t u32Count, uint32_t u32Size);

#define KV_MEM_POOL_MODULE 0u  /* items of 72 bytes */
#define KV_MEM_POOL_ADP    1u  /* items of 28 bytes */
#define KV_MEM_POOL_USR    2u  /* items of 20 bytes */
#define KV_MEM_POOL_UNKNOWN 5u

/* One pool is used by one thread at a time: pools take no lock. */
typedef struct {
    uint32_t u32Kind;
    uint32_t u32ItemCount;
    uint32_t u32ItemsInUse;
    uint8_t *pu8Items;
} KV_MEM_POOL_S;

KV_MEM_POOL_S *mem_utils_init(uint32_t u32ItemCount, uint32_t u32Kind);
void mem_utils_deinit(KV_MEM_POOL_S *pstPool);
uint32_t mem_utils_get_item_no(const KV_MEM_POOL_S *pstPool);
void *mem_utils_malloc(KV_MEM_POOL_S *pstPool);
void mem_utils_free(KV_MEM_POOL_S *pstPool, void *pItem);

int module_mem_adp_init(void);
int module_mem_adp_deinit(void);
int module_mem_add_module_info(void *pstRecord56);
int module_mem_del_module_info(void *pstRecord56);

#ifdef __cplusplus
}
static_assert(sizeof(KV_MEM_POOL_S) == 16, "pool header");
#endif

#endif

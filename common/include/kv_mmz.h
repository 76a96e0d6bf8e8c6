/*
 * Media memory: buffers of the kernel's media-memory allocator, mapped into the process.
 * The public KV_MMZ_* operations work on IOMMU addresses, kv_mpi_mmz_* on physical
 * addresses. The allocator device is opened on first use; no KV_SYS_Init is needed.
 */
#ifndef KV_MMZ_H
#define KV_MMZ_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One media-memory buffer, filled in part by the caller, who gives u32Size as input. The asserts
   at the end of this header pin it to 40 bytes: the 16-byte name and six 4-byte fields, the
   pointer among them, so C++ code that includes it builds only where pointers have 4 bytes. */
typedef struct {
    char aszBufName[16];    /* at most 15 characters */
    /* Which address space this holds depends on the call that filled the record, so pass the
       record back to the same family of operations. */
    uint32_t u32StartPhyAddr;  /* IOMMU (KV_MMZ_Malloc) or physical (kv_mpi_mmz_malloc) */
    uint32_t u32StartKernelAddr;
    uint8_t *pu8StartVirAddr;  /* user address of the mapping */
    uint32_t u32Size;          /* input */
    uint32_t u32Threshold0;    /* set to 100 */
    uint32_t u32Threshold1;    /* set to 0 */
} KV_MMZ_BUFFER_RECORD_S;

/* Returns the address itself instead of a status; it is the key that the delete, map, unmap and
   flush operations below take. */
uint32_t KV_MMZ_New(uint32_t u32Size, uint32_t u32Align, const char *pszZoneName, const char *pszBufName);
int KV_MMZ_Delete(uint32_t u32SmmuAddr);
void *KV_MMZ_Map(uint32_t u32SmmuAddr, uint32_t u32Cached);
int KV_MMZ_Unmap(uint32_t u32SmmuAddr);
int KV_MMZ_Flush(uint32_t u32SmmuAddr);
int KV_MMZ_GetPhyaddr(void *pUserAddr, uint32_t *pu32SmmuAddr, uint32_t *pu32Size);
int KV_MMZ_Malloc(KV_MMZ_BUFFER_RECORD_S *pstBuf);
int KV_MMZ_Free(KV_MMZ_BUFFER_RECORD_S *pstBuf);

int KV_MEM_Map(void);
int KV_MEM_Unmap(void);
void *KV_MEM_Malloc(uint32_t u32ModuleID, uint32_t u32Size);
void KV_MEM_Free(uint32_t u32ModuleID, void *pMem);
void *KV_MEM_Calloc(uint32_t u32ModuleID, uint32_t u32Count, uint32_t u32Size);

int kv_mmz_open(void);
int kv_mmz_close(void);

int kv_mpi_mmz_open(void);
int kv_mpi_mmz_close(void);
int mem_device_check_close(void);
int kv_mpi_mmz_malloc(KV_MMZ_BUFFER_RECORD_S *pstBuf);
int kv_mpi_mmz_free(KV_MMZ_BUFFER_RECORD_S *pstBuf);
uint32_t kv_mpi_mmz_new(uint32_t u32Size, uint32_t u32Align, const char *pszZoneName, const char *pszBufName);
int kv_mpi_mmz_delete(uint32_t u32PhyAddr);
void *kv_mpi_mmz_map(uint32_t u32PhyAddr, int s32Cached);
int kv_mpi_mmz_unmap(uint32_t u32PhyAddr);
int kv_mpi_mmz_flush(uint32_t u32PhyAddr);
int kv_mpi_mmz_get_phy_addr(void *pUserAddr, uint32_t *pu32PhyAddr, uint32_t *pu32Size);

/* The name comes first and the size second here, the reverse of kv_mpi_mmz_new, and there is no
   alignment or zone. */
uint32_t kv_mpi_smmu_new(const char *pszBufName, uint32_t u32Size);
int kv_mpi_smmu_delete(uint32_t u32SmmuAddr);
void *kv_mpi_smmu_map(uint32_t u32SmmuAddr, int s32Cached);
int kv_mpi_smmu_unmap(uint32_t u32SmmuAddr);
int kv_mpi_smmu_flush(uint32_t u32SmmuAddr);
int kv_mpi_smmu_get_smmu_addr_by_map_addr(void *pUserAddr, uint32_t *pu32SmmuAddr, uint32_t *pu32Size);
/* Takes a physical address and hands back an IOMMU address through the pointer;
   kv_mpi_smmu_unmap_phyfrom_smmu takes that IOMMU address, not the physical one. */
int kv_mpi_smmu_map_phyto_smmu(uint32_t u32PhyAddr, uint32_t *pu32SmmuAddr);
int kv_mpi_smmu_unmap_phyfrom_smmu(uint32_t u32SmmuAddr);

/* The untyped pointer lets any record through the compiler, even the 40-byte
   KV_MMZ_BUFFER_RECORD_S. */
int kv_mpi_secmem_alloc(void *pstRecord52);
int kv_mpi_secmem_free(void *pstRecord52);

#ifdef __cplusplus
}
static_assert(sizeof(KV_MMZ_BUFFER_RECORD_S) == 40, "mmz buffer record");
static_assert(offsetof(KV_MMZ_BUFFER_RECORD_S, u32StartPhyAddr) == 16, "mmz address");
static_assert(offsetof(KV_MMZ_BUFFER_RECORD_S, pu8StartVirAddr) == 24, "mmz user address");
static_assert(offsetof(KV_MMZ_BUFFER_RECORD_S, u32Size) == 28, "mmz size");
static_assert(offsetof(KV_MMZ_BUFFER_RECORD_S, u32Threshold1) == 36, "mmz threshold");
#endif

#endif

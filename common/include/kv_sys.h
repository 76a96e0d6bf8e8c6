/*
 * Start of the SDK in a process and the operations of the system device.
 *
 * KV_SYS_Init is counted per process: the first successful call opens the system device
 * and starts the log front end, the module registry, statistics and the user proc worker;
 * later calls only count. A call made while another thread's first start is still
 * running waits for its outcome. KV_SYS_DeInit undoes one successful KV_SYS_Init; the
 * last one stops the proc worker (waiting for it) and closes the devices.
 *
 * Proc callbacks (<kv_proc.h>) run on the proc worker: they must never call KV_SYS_Init
 * or KV_SYS_DeInit.
 */
#ifndef KV_SYS_H
#define KV_SYS_H

#include <stddef.h>
#include <stdint.h>

#include "kv_ioctl_defs.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    int32_t s32Second;
    int32_t s32Minute;
    int32_t s32Hour;
    int32_t s32Day;
    int32_t s32Month;  /* 1 to 12 */
    int32_t s32Year;
} KV_SYS_BUILD_TIME_RECORD_S;

typedef struct {
    uint32_t u32ChipAttr;  /* capability word of type 0 */
    uint32_t u32Reserved;
    uint64_t u64DieId __attribute__((aligned(8)));
} KV_SYS_CHIP_ATTR_RECORD_S;

#define KV_SYS_CAP_TYPE_MAX 5u
#define KV_SYS_POLICY_TYPE_MAX 6u

int KV_SYS_Init(void);
int KV_SYS_DeInit(void);
int KV_SYS_GetBuildTime(KV_SYS_BUILD_TIME_RECORD_S *pstTime);
int KV_SYS_GetVersion(KV_SYS_VERSION_RECORD_S *pstVersion);
int KV_SYS_GetChipCapability(uint32_t u32Type, int32_t *ps32Value);
int KV_SYS_GetChipAttr(KV_SYS_CHIP_ATTR_RECORD_S *pstAttr);
int KV_SYS_GetMemConfig(void *pMemConfig8);
int KV_SYS_SetConf(const void *pConf4);
int KV_SYS_GetConf(void *pConf4);
int KV_SYS_SetPolicy(uint32_t u32PolicyType, const uint32_t au32Policy[2]);
int KV_SYS_GetPolicy(uint32_t u32PolicyType, uint32_t au32Policy[2]);
int KV_SYS_WriteRegister(uint32_t u32Addr, uint32_t u32Value);
int KV_SYS_ReadRegister(uint32_t u32Addr, uint32_t *pu32Value);
int KV_SYS_GetTimeStampMs(uint32_t *pu32TimeMs);
int KV_SYS_SetLogLevel(uint32_t u32ModuleIdx, uint32_t u32Level);
int KV_SYS_LogStore(int s32Enable);

int kv_mpi_sys_set_policy(uint32_t u32PolicyType, const uint32_t au32Policy[2]);
int kv_mpi_sys_get_policy(uint32_t u32PolicyType, uint32_t au32Policy[2]);
int kv_mpi_sys_set_hdr_strategy_info(uint32_t u32WinIndex, uint32_t u32Word, const void *pStrategy32);
int kv_mpi_sys_get_hdr_strategy_by_window(uint32_t u32Window, void *pStrategy32);
int kv_mpi_sys_add_window_attach_info(const KV_SYS_WIN_ATTACH_INFO_S *pstInfo);
int kv_mpi_sys_del_window_attach_info(const KV_SYS_WIN_ATTACH_INFO_S *pstInfo);

#ifdef __cplusplus
}
static_assert(sizeof(KV_SYS_BUILD_TIME_RECORD_S) == 24, "build time record");
static_assert(sizeof(KV_SYS_CHIP_ATTR_RECORD_S) == 16, "chip attr record");
static_assert(offsetof(KV_SYS_CHIP_ATTR_RECORD_S, u64DieId) == 8, "die id");
#endif

#endif

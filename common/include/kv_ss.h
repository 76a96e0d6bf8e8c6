/*
 * Clock enables and spread-spectrum clocking of the DDR memory, the eMMC flash, the
 * Ethernet MAC, the CI interface and the I2C buses: each is one request on the system
 * device, so the library must be started (KV_SYS_Init).
 *
 * Results: the request's result; -1 when the system device is closed, or for a null
 * pointer of a get. The eMMC controls return 0 and do nothing unless the system booted
 * from eMMC. The values' meanings and ranges are the system device driver's.
 */
#ifndef KV_SS_H
#define KV_SS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int KV_SS_DDR_SetClkEn(int32_t s32Value);
int KV_SS_DDR_SetSpreadEn(int32_t s32Value);
int KV_SS_DDR_SetSpreadDown(int32_t s32Value);
int KV_SS_DDR_SetSpreadRatio(int32_t s32Value);
int KV_SS_DDR_SetSpreadFreq(int32_t s32Value);
int KV_SS_DDR_GetSpreadEn(int32_t *ps32Value);
int KV_SS_DDR_GetSpreadRatio(int32_t *ps32Value);
int KV_SS_DDR_GetSpreadFreq(int32_t *ps32Value);

int KV_SS_GMAC_SetClkEn(int32_t s32Value);
int KV_SS_GMAC_SetSpreadEn(int32_t s32Value);
int KV_SS_GMAC_SetSpreadDown(int32_t s32Value);
int KV_SS_GMAC_SetSpreadRatio(int32_t s32Value);
int KV_SS_GMAC_SetSpreadFreq(int32_t s32Value);

int KV_SS_EMMC_SetClkEn(int32_t s32Value);
int KV_SS_EMMC_SetSpreadEn(int32_t s32Value);
int KV_SS_EMMC_SetSpreadDown(int32_t s32Value);
int KV_SS_EMMC_SetSpreadRatio(int32_t s32Value);
int KV_SS_EMMC_SetSpreadFreq(int32_t s32Value);
int KV_SS_EMMC_GetSpreadEn(int32_t *ps32Value);
int KV_SS_EMMC_GetSpreadRatio(int32_t *ps32Value);
int KV_SS_EMMC_GetSpreadFreq(int32_t *ps32Value);

int KV_CI_SetClkEn(int32_t s32Value);
/* The request carries u32Arg2 in its first word and u32Arg1 in its second. */
int KV_I2C_SetClkEn(uint32_t u32Arg1, uint32_t u32Arg2);

/* 0 when the system booted from eMMC ("mmcblk0:" in the boot arguments), else -1. */
int kv_ss_get_emmc_type(void);

#ifdef __cplusplus
}
#endif

#endif

/*
 * Raw access to the flash chips that the boot arguments name (<kv_bootargs.h>).
 *
 * A caller opens a range of a chip (by type, address and length) or a partition (by
 * name) and gets a handle 0 to 31; addresses of the other operations are offsets in that
 * range. Reads and writes go to the chip's block device "/dev/block/<chip>"; erasing an
 * MTD chip sends MEMERASE64 to "/dev/mtd/mtd0" (64 KiB aligned), erasing an eMMC or SD
 * chip writes 0xFF bytes. Transfers are limited to INT_MAX bytes, so that the byte count
 * fits the result.
 */
#ifndef KV_FLASH_H
#define KV_FLASH_H

#include <stddef.h>
#include <stdint.h>

#include "kv_bootargs.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KV_FLASH_HANDLE_MAX 32

/* Flags of kv_flash_write. */
#define KV_FLASH_WRITE_NORMAL      0u
#define KV_FLASH_WRITE_ERASE_FIRST 2u

#define KV_FLASH_MTD_BLOCK_SIZE  0x10000u
#define KV_FLASH_EMMC_BLOCK_SIZE 512u
#define KV_FLASH_SD_BLOCK_SIZE   4096u

/* The fields take 28 bytes; the 8-byte alignment of the 64-bit fields (as on the
 * device) pads the record to 32. */
typedef struct {
    uint64_t u64ChipSize __attribute__((aligned(8)));
    uint64_t u64PartSize __attribute__((aligned(8)));  /* the chip size for a range opened by address */
    uint64_t u64BlockSize __attribute__((aligned(8)));
    uint32_t u32FlashType;
} KV_FLASH_INFO_RECORD_S;

int kv_flash_open_by_type_and_addr(uint32_t u32FlashType, uint64_t u64Addr, uint64_t u64Len);
int kv_flash_open_by_type_and_name(uint32_t u32FlashType, const char *pszPartName);
int kv_flash_open_by_name(const char *pszPartName);
int kv_flash_close(int s32Handle);
/* Results: the length, or -1. */
int kv_flash_read(int s32Handle, uint64_t u64Addr, uint8_t *pu8Buf, uint32_t u32Len);
int kv_flash_write(int s32Handle, uint64_t u64Addr, const uint8_t *pu8Buf, uint32_t u32Len, uint32_t u32Flags);
int kv_flash_erase(int s32Handle, uint64_t u64Addr, uint64_t u64Len);
int kv_flash_get_info(int s32Handle, KV_FLASH_INFO_RECORD_S *pstInfo);

#ifdef __cplusplus
}
static_assert(offsetof(KV_FLASH_INFO_RECORD_S, u64ChipSize) == 0, "flash info");
static_assert(offsetof(KV_FLASH_INFO_RECORD_S, u64PartSize) == 8, "flash info");
static_assert(offsetof(KV_FLASH_INFO_RECORD_S, u64BlockSize) == 16, "flash info");
static_assert(offsetof(KV_FLASH_INFO_RECORD_S, u32FlashType) == 24, "flash info");
static_assert(sizeof(KV_FLASH_INFO_RECORD_S) == 32, "flash info");
#endif

#endif

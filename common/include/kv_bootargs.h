/*
 * Boot arguments and the flash chips and partitions they name.
 *
 * The chips come from the "blkdevparts=" and "mtdparts=" arguments of /proc/cmdline
 * ("chip:size(name),size(name),...;chip:..."; a size is a decimal number with K, M or G,
 * or "-" for the rest of the chip), each chip's size from /sys/block/<chip>/size. The
 * list is built on the first lookup and kept, unchanged, for the life of the process:
 * the records that cmdline_get_info hands out stay valid and must not be modified.
 */
#ifndef KV_BOOTARGS_H
#define KV_BOOTARGS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KV_FLASH_TYPE_MTD  0u
#define KV_FLASH_TYPE_EMMC 1u
#define KV_FLASH_TYPE_SD   2u
#define KV_FLASH_TYPE_ANY  3u /* lookups: any type; chip records: not known yet */

/* Chip and partition names: at most 31 characters. */
#define KV_FLASH_NAME_LEN 32

typedef struct kvFLASH_PART_INFO_S {
    char aszName[KV_FLASH_NAME_LEN];
    uint64_t u64StartAddr; /* byte offset in the chip */
    uint64_t u64Size;      /* bytes */
    struct kvFLASH_PART_INFO_S *pstNext;
} KV_FLASH_PART_INFO_S;

typedef struct kvFLASH_CHIP_INFO_S {
    uint32_t u32FlashType; /* KV_FLASH_TYPE_* */
    char aszName[KV_FLASH_NAME_LEN];
    uint64_t u64Size;      /* bytes */
    KV_FLASH_PART_INFO_S *pstPartList;
    struct kvFLASH_CHIP_INFO_S *pstNext;
} KV_FLASH_CHIP_INFO_S;

/* Reads /proc/cmdline into the buffer, always NUL-terminated (at most s32Size - 1
 * characters). 0, or -1 for a null buffer, a size below 1 or nothing read. */
int get_bootargs(char *pszBuf, int s32Size);

/* Clears a chip record: empty name, size 0, type KV_FLASH_TYPE_ANY, no partitions. */
void init_chip_info(KV_FLASH_CHIP_INFO_S *pstChip);

/* Sets the chip's size from /sys/block/<name>/size (512-byte blocks). 0 or -1. */
int parse_flash_size(KV_FLASH_CHIP_INFO_S *pstChip);

/*
 * Looks a chip up, and a partition when ppstPart is given:
 *   - with a partition name and ppstPart: the first chip of the type (any type for
 *     KV_FLASH_TYPE_ANY) that has a partition of exactly that name;
 *   - without ppstPart: the first chip of exactly that type (the name is not used).
 * 0 with the records, or -1 (no match, no chips, KV_FLASH_TYPE_ANY without a name or
 * without ppstPart, ppstPart without a name).
 */
int cmdline_get_info(uint32_t u32FlashType, const char *pszPartName, KV_FLASH_CHIP_INFO_S **ppstChip,
                     KV_FLASH_PART_INFO_S **ppstPart);

#ifdef __cplusplus
}
#endif

#endif

/*
 * The chip-list builder of kv_bootargs.cpp, for the library's tests: the list that the
 * first lookup builds from /proc/cmdline, built from any text.
 */
#ifndef KV_BOOTARGS_INTERNAL_H
#define KV_BOOTARGS_INTERNAL_H

#include "kv_bootargs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The chips of the text's "blkdevparts=" and "mtdparts=" arguments, as far as they are
 * well formed; NULL when there is none. Free it with kv_bootargs_free_chip_list. */
KV_FLASH_CHIP_INFO_S *kv_bootargs_build_chip_list(const char *pszBootargs);
void kv_bootargs_free_chip_list(KV_FLASH_CHIP_INFO_S *pstList);

#ifdef __cplusplus
}
#endif

#endif

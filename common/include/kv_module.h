/*
 * Module registry: numeric module ids under short names, kept by the module device so
 * that every process sees the same ids.
 */
#ifndef KV_MODULE_H
#define KV_MODULE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KV_MODULE_NAME_MAX 27         /* KV_MODULE_Register */
#define KV_MODULE_BYNAME_MAX 15       /* KV_MODULE_RegisterByName */
#define KV_MODULE_INVALID_ID 0xFFFFFFFFu

int kv_module_init(void);
int kv_module_de_init(void);
int KV_MODULE_Register(uint32_t u32ModuleID, const char *pszModuleName);
/* 0 with the id of the name, whether this call or an earlier one (any process) registered it. */
int KV_MODULE_RegisterByName(const char *pszModuleName, uint32_t *pu32ModuleID);
int KV_MODULE_UnRegister(uint32_t u32ModuleID);
uint32_t kv_module_get_module_id(const char *pszModuleName);
/* The name inside a record of the calling thread: valid until its next call; null when unknown. */
const char *kv_module_get_module_name(uint32_t u32ModuleID);

#ifdef __cplusplus
}
#endif

#endif

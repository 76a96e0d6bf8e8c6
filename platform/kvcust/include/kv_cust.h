/* libkvcust: the customisation library's configuration-file lookup. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* The kinds of customised files. */
#define KV_CUST_TYPE_CONFIG 1
extern const int CUST_TYPE_CONFIG;

/* Finds the customised file pszName (a path relative to the device's customisation roots)
 * of the given kind. Writes its path into pszPath (4097 bytes, NUL-terminated) and returns
 * pszPath when a readable regular file is found; otherwise returns NULL, pszPath holding the
 * last place tried (or "" for a refused name). */
char* kv_get_one_cfg_file(const char* pszName, int s32Type, char* pszPath);

#ifdef __cplusplus
}
#endif

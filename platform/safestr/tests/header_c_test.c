/* The header next to glibc's own, with the Annex K switch on, compiled as C. */
#define __STDC_WANT_LIB_EXT1__ 1
#include <stdio.h>
#include <string.h>
#include <stdlib.h>
#include <kv_safestr.h>

int kv_safestr_c_smoke(void) {
    char szBuf[8];
    errno_t err = strcpy_s(szBuf, sizeof(szBuf), "abc");
    if (err != EOK) return -1;
    return snprintf_s(szBuf, sizeof(szBuf), sizeof(szBuf) - 1, "%d", 42);
}

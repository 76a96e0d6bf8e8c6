// Size-bounded memory and string functions. The contract is in <kv_safestr.h>.
#include <kv_safestr.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

bool cap_ok(const void *pDest, size_t szDestMax) {
    return pDest != nullptr && szDestMax != 0 && szDestMax <= KV_SAFESTR_MAX_LEN;
}

// [a, a+na) and [b, b+nb) share a byte.
bool overlaps(const void *pA, size_t szA, const void *pB, size_t szB) {
    uintptr_t uA = reinterpret_cast<uintptr_t>(pA);
    uintptr_t uB = reinterpret_cast<uintptr_t>(pB);
    return uA < uB ? uB - uA < szA : uA - uB < szB;
}

// Copies szLen characters and a NUL; the caller has checked that they fit.
void put_text(char *pszDest, const char *pszSrc, size_t szLen) {
    memcpy(pszDest, pszSrc, szLen);
    pszDest[szLen] = '\0';
}

// Shared by strcpy_s and strncpy_s: copy up to szCount characters of pszSrc.
errno_t copy_text(char *pszDest, size_t szDestMax, const char *pszSrc, size_t szCount) {
    if (!cap_ok(pszDest, szDestMax)) {
        return EINVAL;
    }
    if (pszSrc == nullptr) {
        pszDest[0] = '\0';
        return EINVAL;
    }
    // Never read more of src than could be used: it need not be terminated within count.
    size_t szLimit = szCount < szDestMax ? szCount : szDestMax;
    size_t szLen = strnlen(pszSrc, szLimit);
    bool bCut = szLen >= szDestMax;
    if (bCut) {
        szLen = szDestMax - 1;
    }
    if (overlaps(pszDest, szLen + 1, pszSrc, szLen + (bCut ? 0 : 1))) {
        pszDest[0] = '\0';
        return EOVERLAP;
    }
    put_text(pszDest, pszSrc, szLen);
    return bCut ? ERANGE : EOK;
}

}  // namespace

extern "C" {

errno_t memset_s(void *dest, size_t destMax, int c, size_t count) {
    if (!cap_ok(dest, destMax)) {
        return EINVAL;
    }
    if (count > destMax) {
        memset(dest, c, destMax);
        return ERANGE;
    }
    memset(dest, c, count);
    return EOK;
}

errno_t memcpy_s(void *dest, size_t destMax, const void *src, size_t count) {
    if (!cap_ok(dest, destMax)) {
        return EINVAL;
    }
    if (count == 0) {
        return EOK;
    }
    if (count > destMax) {
        memset(dest, 0, destMax);
        return ERANGE;
    }
    if (src == nullptr) {
        return EINVAL;
    }
    if (overlaps(dest, count, src, count)) {
        return EOVERLAP;
    }
    memcpy(dest, src, count);
    return EOK;
}

errno_t strncpy_s(char *dest, size_t destMax, const char *src, size_t count) {
    return copy_text(dest, destMax, src, count);
}

errno_t strcpy_s(char *dest, size_t destMax, const char *src) {
    return copy_text(dest, destMax, src, SIZE_MAX);
}

errno_t strncat_s(char *dest, size_t destMax, const char *src, size_t count) {
    if (!cap_ok(dest, destMax)) {
        return EINVAL;
    }
    size_t szHave = strnlen(dest, destMax);
    if (szHave == destMax) {
        dest[0] = '\0';
        return EINVAL;
    }
    if (src == nullptr) {
        return EINVAL;
    }
    size_t szRoom = destMax - 1 - szHave;
    size_t szLimit = count < szRoom + 1 ? count : szRoom + 1;
    size_t szLen = strnlen(src, szLimit);
    bool bCut = szLen > szRoom;
    if (bCut) {
        szLen = szRoom;
    }
    // The whole of dest up to the new NUL is touched or read (its old text is kept).
    if (overlaps(dest, szHave + szLen + 1, src, szLen + (bCut ? 0 : 1))) {
        return EOVERLAP;
    }
    put_text(dest + szHave, src, szLen);
    return bCut ? ERANGE : EOK;
}

int vsnprintf_s(char *dest, size_t destMax, size_t count, const char *format, va_list argList) {
    if (!cap_ok(dest, destMax)) {
        return -1;
    }
    if (format == nullptr) {
        dest[0] = '\0';
        return -1;
    }
    size_t szMax = count < destMax ? count : destMax - 1;
    int s32Len = vsnprintf(dest, szMax + 1, format, argList);
    if (s32Len < 0) {
        dest[0] = '\0';
        return -1;
    }
    if (static_cast<size_t>(s32Len) > szMax) {
        return -1;  // vsnprintf has cut it and ended it with NUL
    }
    return s32Len;
}

int snprintf_s(char *dest, size_t destMax, size_t count, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int s32Ret = vsnprintf_s(dest, destMax, count, format, ap);
    va_end(ap);
    return s32Ret;
}

int sprintf_s(char *dest, size_t destMax, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int s32Ret = vsnprintf_s(dest, destMax, destMax - 1, format, ap);
    va_end(ap);
    return s32Ret;
}

}  // extern "C"

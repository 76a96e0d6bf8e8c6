/*
 * Size-bounded memory and string functions (libkv_safestr), for C and C++.
 *
 * Every function takes the capacity of its destination (destMax, in bytes). Text is cut
 * at destMax - 1 characters and always ends in NUL. Null pointers, a zero capacity and a
 * capacity above KV_SAFESTR_MAX_LEN (typically a negative length cast to size_t) never
 * crash: they are reported and nothing is written through dest.
 *
 * Results of the mem and str functions (errno_t, EOK on success):
 *   EINVAL    dest/src null, destMax 0 or above KV_SAFESTR_MAX_LEN, or (strncat_s) dest
 *             holds no NUL within destMax.
 *   ERANGE    the result does not fit into destMax.
 *   EOVERLAP  source and destination overlap.
 * What is left in dest:
 *   memset_s   ERANGE (count > destMax): the first destMax bytes are set.
 *   memcpy_s   ERANGE (count > destMax): dest is zero-filled, src is not read (a record
 *              is never half-copied). EINVAL (null src, count > 0), EOVERLAP: unchanged.
 *              count 0 is EOK whatever src is.
 *   strcpy_s, strncpy_s (copy strlen(src), at most count characters)
 *              ERANGE: the first destMax - 1 characters and NUL. EINVAL (null src),
 *              EOVERLAP: "" when dest is usable.
 *   strncat_s (append strlen(src), at most count characters)
 *              ERANGE: the text cut at destMax - 1 characters and NUL. EINVAL (null
 *              src), EOVERLAP: unchanged. EINVAL for an unterminated dest: "".
 *
 * Results of the printf functions (int):
 *   the length written (without the NUL) when the whole text fitted, or -1 when it was
 *   cut (dest then holds the cut text, NUL-terminated) or on error (null dest/format,
 *   zero capacity, capacity above KV_SAFESTR_MAX_LEN, a formatting error; dest is then ""
 *   when usable). strlen(dest) tells a cut from an error.
 *   snprintf_s/vsnprintf_s write at most min(count, destMax - 1) characters: a count
 *   smaller than the text cuts it and reports -1; a count of destMax or more is taken as
 *   destMax - 1. sprintf_s writes at most destMax - 1.
 *
 * glibc implements no C11 Annex K, so none of these names clash with it, also with
 * __STDC_WANT_LIB_EXT1__; errno_t is declared here as Annex K declares it.
 */
#ifndef KV_SAFESTR_H
#define KV_SAFESTR_H

#include <errno.h>
#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int errno_t;

#ifndef EOK
#define EOK 0
#endif
/* EINVAL and ERANGE are <errno.h>'s; EOVERLAP has no errno of its own. */
#ifndef EOVERLAP
#define EOVERLAP 256
#endif

/* Largest capacity or count accepted (2 GiB - 1). */
#define KV_SAFESTR_MAX_LEN ((size_t)0x7fffffffUL)

errno_t memset_s(void *dest, size_t destMax, int c, size_t count);
errno_t memcpy_s(void *dest, size_t destMax, const void *src, size_t count);
errno_t strncpy_s(char *dest, size_t destMax, const char *src, size_t count);
errno_t strcpy_s(char *dest, size_t destMax, const char *src);
errno_t strncat_s(char *dest, size_t destMax, const char *src, size_t count);

int snprintf_s(char *dest, size_t destMax, size_t count, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
int sprintf_s(char *dest, size_t destMax, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
int vsnprintf_s(char *dest, size_t destMax, size_t count, const char *format, va_list argList)
    __attribute__((format(printf, 4, 0)));

#ifdef __cplusplus
}
#endif

#endif /* KV_SAFESTR_H */

/*
 * What the other areas of the library use of the system area.
 *
 * Lock order of the library (outermost first): system lock -> module lock / statistics
 * lock / user proc lock -> media-memory lock -> log lock. The log lock is a leaf: nothing
 * that takes another lock of the library runs under it, and nothing logs while holding it.
 */
#ifndef KV_SYS_INTERNAL_H
#define KV_SYS_INTERNAL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Sends one request on the system device under the system lock; -1 when it is closed. */
int kv_sys_request(unsigned long ulCode, void *pArg);

/* 1 on the user proc worker thread (whose callbacks must not start or stop the library). */
int mpi_uproc_on_worker(void);

#ifdef __cplusplus
}
#endif

#endif

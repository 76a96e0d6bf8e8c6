/*
 * What the log-file store uses of the log front end: requests that never log through the
 * front end. The store thread reads the log device, so a message of its own written into
 * that device would come back to it as text to store.
 */
#ifndef KV_LOG_INTERNAL_H
#define KV_LOG_INTERNAL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The log device is not open (the front end is stopped or stopping). */
#define KV_LOG_DEV_NOT_OPENED (-2)

/* Store status without messages: 0, KV_LOG_DEV_NOT_OPENED, or the failed request's result. */
int mpi_log_status_quiet(uint32_t *pu32StoreActive, uint32_t *pu32StoreClaimed);

enum {
    KV_LOG_WAIT_READ = 0,        /* text read: *pu32CopiedLen bytes, *pu32Status the store-active flag */
    KV_LOG_WAIT_TIMEOUT = 1,     /* nothing readable within the time */
    KV_LOG_WAIT_NOT_OPENED = 2,  /* the front end is not started */
    KV_LOG_WAIT_POLL_FAILED = 3, /* *ps32Errno set */
    KV_LOG_WAIT_READ_FAILED = 4  /* *ps32Errno set */
};

/* Waits up to s32TimeoutMs for the log device to hold text and reads up to u32Size bytes
 * of it, holding a use of the descriptor throughout so that a concurrent stop of the front
 * end waits for it instead of closing the descriptor under it. */
int mpi_log_store_wait_read(void *pBuf, uint32_t u32Size, int s32TimeoutMs, uint32_t *pu32CopiedLen,
                            uint32_t *pu32Status, int *ps32Errno);

#ifdef __cplusplus
}
#endif

#endif

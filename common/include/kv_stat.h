/*
 * Statistics: interval figures of registered threads, kept in records that the
 * statistics device shares with the process, and events reported to the device.
 * A handle belongs to the thread that probes it.
 */
#ifndef KV_STAT_H
#define KV_STAT_H

#include <stddef.h>
#include <stdint.h>

#include "kv_ioctl_defs.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    uint32_t u32PhyAddr;                 /* shared record, from the device */
    KV_STAT_SHARED_RECORD_S *pstRecord;  /* mapped into the process */
    uint32_t u32Count;                   /* measured probes */
    uint32_t u32LastSec;
    uint32_t u32LastUsec;
    uint32_t u32Reserved;
    uint64_t u64TotalUs __attribute__((aligned(8)));
} KV_STAT_HANDLE_S;

int kv_mpi_stat_init(void);
int kv_mpi_stat_de_init(void);
int kv_mpi_stat_thread_register(const char *pszName, KV_STAT_HANDLE_S **ppstHandle);
int kv_mpi_stat_thread_unregister(KV_STAT_HANDLE_S **ppstHandle);
int kv_mpi_stat_thread_probe(KV_STAT_HANDLE_S *pstHandle);
int kv_mpi_stat_thread_reset(KV_STAT_HANDLE_S *pstHandle);
int kv_mpi_stat_thread_reset_all(void);
int kv_mpi_stat_event(uint32_t u32EventId, uint32_t u32Value);
uint32_t kv_mpi_stat_get_tick(void);
int kv_mpi_stat_notify_low_delay_event(const void *pstRecord16);
uint32_t stat_get_timer0_addr(void);

#ifdef __cplusplus
}
static_assert(sizeof(KV_STAT_HANDLE_S) == 32, "stat handle");
static_assert(offsetof(KV_STAT_HANDLE_S, pstRecord) == 4, "stat handle record");
static_assert(offsetof(KV_STAT_HANDLE_S, u32Count) == 8, "stat handle count");
static_assert(offsetof(KV_STAT_HANDLE_S, u64TotalUs) == 24, "stat handle total");
#endif

#endif

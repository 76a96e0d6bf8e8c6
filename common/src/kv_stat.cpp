// Statistics: per-thread interval figures in records shared with the statistics device,
// and events sent to it. The statistics lock guards the descriptor and the register,
// event and tick requests; probe and reset belong to the handle's own thread.
#include "kv_stat.h"

#include <fcntl.h>
#include <pthread.h>
#include <string.h>
#include <sys/time.h>

#include <kv_safestr.h>
#include <os/os_device.h>

#include "kv_log.h"
#include "kv_mem.h"
#include "kv_mmz.h"
#include "kv_sys.h"

namespace {

// Measures how regularly a thread comes round. Registration allocates a private handle, lets the
// device fill it, and maps the shared record found at the physical address it now holds. Each
// probe then takes the time since the previous one and updates minimum, maximum and average in
// that record, while the count and the running total stay in the handle. Registering, events and
// ticks need kv_mpi_stat_init first; resetting all records opens the device for itself when
// needed.
pthread_mutex_t g_stStatMutex = PTHREAD_MUTEX_INITIALIZER;
int g_s32StatFd = -1;

// The caller must hold the statistics lock. An open descriptor is kept, so calling again does no
// harm.
int stat_open_locked() {
    if (g_s32StatFd < 0) {
        g_s32StatFd = os_open(KV_STAT_DEVICE_PATH, O_RDWR);
        if (g_s32StatFd < 0) {
            g_s32StatFd = -1;
            return -1;
        }
    }
    return 0;
}

}  // namespace

extern "C" {

int kv_mpi_stat_init(void) {
    pthread_mutex_lock(&g_stStatMutex);
    int s32Ret = stat_open_locked();
    pthread_mutex_unlock(&g_stStatMutex);
    if (s32Ret != 0) {
        KV_ERR_COMMON("ERROR: can not open stat device.\n");
        return -1;
    }
    return 0;
}

// Returns the result of the close, or 0 if the device was not open. The descriptor is forgotten
// even when the close fails, so the same number is not closed twice. There is no count: one call
// undoes any number of inits.
int kv_mpi_stat_de_init(void) {
    pthread_mutex_lock(&g_stStatMutex);
    int s32Ret = 0;
    if (g_s32StatFd >= 0) {
        s32Ret = os_close(g_s32StatFd);
    }
    g_s32StatFd = -1;
    pthread_mutex_unlock(&g_stStatMutex);
    return s32Ret;
}

// Gives the caller a handle that kv_mpi_stat_thread_unregister must release. The output is set to
// null early and filled in last, so a failure after that point leaves null there, with the memory
// freed and any mapping undone.
int kv_mpi_stat_thread_register(const char *pszName, KV_STAT_HANDLE_S **ppstHandle) {
    if (pszName == nullptr) {
        KV_ERR_COMMON("name is null\n");
        return -1;
    }
    if (ppstHandle == nullptr) {
        KV_ERR_COMMON("p_handle is null\n");
        return -1;
    }
    *ppstHandle = nullptr;
    auto *pstHandle = static_cast<KV_STAT_HANDLE_S *>(KV_MALLOC(6, sizeof(KV_STAT_HANDLE_S)));
    if (pstHandle == nullptr) {
        return -1;
    }
    // The zeros matter beyond tidiness: a last time of 0 seconds and 0 microseconds tells the
    // probe that there is no earlier call to measure from.
    memset_s(pstHandle, sizeof(*pstHandle), 0, sizeof(*pstHandle));

    pthread_mutex_lock(&g_stStatMutex);
    int s32Ret = g_s32StatFd < 0 ? -1 : os_ioctl(g_s32StatFd, KV_IOC_STAT_REGISTER, pstHandle);
    pthread_mutex_unlock(&g_stStatMutex);
    if (s32Ret != 0) {
        KV_ERR_COMMON("ioctl of UMAPC_CMPI_STAT_REGISTER err = %x\n", static_cast<unsigned>(s32Ret));
        KV_FREE(6, pstHandle);
        return -1;
    }
    auto *pstRecord = static_cast<KV_STAT_SHARED_RECORD_S *>(kv_mpi_mmz_map(pstHandle->u32PhyAddr, 0));
    if (pstRecord == nullptr) {
        KV_FREE(6, pstHandle);
        return -1;
    }
    // The count is capped one below the field size, so a long name is shortened instead of
    // refused: a 16-byte field would keep 15 characters and the NUL.
    if (strncpy_s(pstRecord->aszThreadName, sizeof(pstRecord->aszThreadName), pszName,
                  strnlen(pszName, sizeof(pstRecord->aszThreadName) - 1)) != 0) {
        KV_ERR_COMMON("strncpy_s failed\n");
        (void)kv_mpi_mmz_unmap(pstHandle->u32PhyAddr);
        KV_FREE(6, pstHandle);
        return -1;
    }
    pstHandle->pstRecord = pstRecord;
    *ppstHandle = pstHandle;
    return 0;
}

// Sends no request to the device; it clears the shared record, unmaps it and frees the handle. On
// success the caller's pointer becomes null, so a second call with it returns -1.
int kv_mpi_stat_thread_unregister(KV_STAT_HANDLE_S **ppstHandle) {
    if (ppstHandle == nullptr) {
        KV_ERR_COMMON("p_handle is null\n");
        return -1;
    }
    KV_STAT_HANDLE_S *pstHandle = *ppstHandle;
    if (pstHandle == nullptr || pstHandle->pstRecord == nullptr) {
        return -1;
    }
    // The clearing has to come before the unmap, after which the record can no longer be reached
    // through this pointer.
    if (memset_s(pstHandle->pstRecord, sizeof(KV_STAT_SHARED_RECORD_S), 0, sizeof(KV_STAT_SHARED_RECORD_S)) != 0) {
        KV_ERR_COMMON("secure func call error\n");
        return -1;
    }
    (void)kv_mpi_mmz_unmap(pstHandle->u32PhyAddr);
    KV_FREE(6, pstHandle);
    *ppstHandle = nullptr;
    return 0;
}

// Call it once per round of the thread's loop. Intervals of 200 and then 100 microseconds give a
// maximum of 200, a minimum of 100 and an average of 300 / 2 = 150.
int kv_mpi_stat_thread_probe(KV_STAT_HANDLE_S *pstHandle) {
    if (pstHandle == nullptr || pstHandle->pstRecord == nullptr) {
        return -1;
    }
    struct timeval stNow;
    gettimeofday(&stNow, nullptr);
    uint32_t u32Sec = static_cast<uint32_t>(stNow.tv_sec);
    uint32_t u32Usec = static_cast<uint32_t>(stNow.tv_usec);
    // The first call after registration or reset just stores the time, since one point in time
    // gives no interval.
    if (pstHandle->u32LastSec == 0 && pstHandle->u32LastUsec == 0) {
        pstHandle->u32LastSec = u32Sec;
        pstHandle->u32LastUsec = u32Usec;
        return 0;
    }
    // Signed 64-bit arithmetic lets the microsecond part be negative: from 10 s 900000 us to 11 s
    // 100000 us it is 1000000 - 800000 = 200000.
    int64_t s64Elapsed = (static_cast<int64_t>(u32Sec) - pstHandle->u32LastSec) * 1000000 +
                         (static_cast<int64_t>(u32Usec) - pstHandle->u32LastUsec);
    pstHandle->u32LastSec = u32Sec;
    pstHandle->u32LastUsec = u32Usec;
    // The figures are 32-bit: a clock that went back counts 0, a longer gap the maximum.
    if (s64Elapsed < 0) {
        s64Elapsed = 0;
    }
    // 32 bits of microseconds last for about 4294 seconds, a little over 71 minutes; a longer
    // pause is stored as the maximum.
    uint32_t u32Elapsed = s64Elapsed > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(s64Elapsed);

    KV_STAT_SHARED_RECORD_S *pstRecord = pstHandle->pstRecord;
    pstHandle->u32Count++;
    if (pstHandle->u32Count == 0) {
        // The count wrapped: start the average afresh instead of dividing by zero.
        pstHandle->u32Count = 1;
        pstHandle->u64TotalUs = 0;
    }
    if (u32Elapsed > pstRecord->u32MaxInterval) {
        pstRecord->u32MaxInterval = u32Elapsed;
    }
    // A minimum of 0 stands for "none yet", so the first interval replaces it; otherwise the
    // minimum could not rise from its cleared state.
    if (pstRecord->u32MinInterval == 0 || pstRecord->u32MinInterval > u32Elapsed) {
        pstRecord->u32MinInterval = u32Elapsed;
    }
    // The 64-bit total keeps the sum exact where 32 bits would soon overflow, and the average is
    // worked out from it anew on each probe, rounded down.
    pstHandle->u64TotalUs += u32Elapsed;
    pstRecord->u32AvgInterval = static_cast<uint32_t>(pstHandle->u64TotalUs / pstHandle->u32Count);
    return 0;
}

// Starts the figures afresh but keeps the thread name and the mapping. Clearing the last time as
// well makes the next probe a new starting point, so the pause before it is not counted.
int kv_mpi_stat_thread_reset(KV_STAT_HANDLE_S *pstHandle) {
    if (pstHandle == nullptr || pstHandle->pstRecord == nullptr) {
        return -1;
    }
    pstHandle->pstRecord->u32AvgInterval = 0;
    pstHandle->pstRecord->u32MinInterval = 0;
    pstHandle->pstRecord->u32MaxInterval = 0;
    pstHandle->u32Count = 0;
    pstHandle->u64TotalUs = 0;
    pstHandle->u32LastSec = 0;
    pstHandle->u32LastUsec = 0;
    return 0;
}

// Works whether or not statistics are initialised. The lock is held from the open to the close, so
// other threads do not see the temporary descriptor.
int kv_mpi_stat_thread_reset_all(void) {
    pthread_mutex_lock(&g_stStatMutex);
    bool bOpenedHere = g_s32StatFd < 0;
    if (bOpenedHere && stat_open_locked() != 0) {
        pthread_mutex_unlock(&g_stStatMutex);
        KV_ERR_COMMON("ERROR: can not open stat device.\n");
        return -1;
    }
    int s32Ret = os_ioctl(g_s32StatFd, KV_IOC_STAT_RESETALL, nullptr);
    // Closes only what this call opened; a descriptor from kv_mpi_stat_init stays open for its
    // users.
    if (bOpenedHere) {
        os_close(g_s32StatFd);
        g_s32StatFd = -1;
    }
    pthread_mutex_unlock(&g_stStatMutex);
    if (s32Ret != 0) {
        KV_ERR_COMMON("ioctl of UMAPC_CMPI_STAT_RESETALL err = %x\n", static_cast<unsigned>(s32Ret));
        return -1;
    }
    return 0;
}

int kv_mpi_stat_event(uint32_t u32EventId, uint32_t u32Value) {
    KV_STAT_EVENT_REQUEST_S stReq = {u32EventId, u32Value};
    pthread_mutex_lock(&g_stStatMutex);
    int s32Ret = g_s32StatFd < 0 ? -1 : os_ioctl(g_s32StatFd, KV_IOC_STAT_EVENT, &stReq);
    pthread_mutex_unlock(&g_stStatMutex);
    if (s32Ret != 0) {
        KV_ERR_COMMON("ioctl of UMAPC_CMPI_STAT_EVENT err = %x\n", static_cast<unsigned>(s32Ret));
        return -1;
    }
    return 0;
}

// Returns 0 on failure, which a caller cannot tell from a tick of 0 except by the log.
uint32_t kv_mpi_stat_get_tick(void) {
    uint32_t u32Tick = 0;
    pthread_mutex_lock(&g_stStatMutex);
    int s32Ret = g_s32StatFd < 0 ? -1 : os_ioctl(g_s32StatFd, KV_IOC_STAT_GETTICK, &u32Tick);
    pthread_mutex_unlock(&g_stStatMutex);
    if (s32Ret != 0) {
        KV_ERR_COMMON("ioctl of UMAPC_CMPI_STAT_GETTICK err = %x\n", static_cast<unsigned>(s32Ret));
        return 0;
    }
    return u32Tick;
}

int kv_mpi_stat_notify_low_delay_event(const void *pstRecord16) {
    if (pstRecord16 == nullptr) {
        return -1;
    }
    KV_STAT_LD_EVENT_S stReq;
    // Copies the caller's bytes into a typed local, so the pointer needs no particular alignment
    // but must cover the whole request record.
    memcpy(&stReq, pstRecord16, sizeof(stReq));
    pthread_mutex_lock(&g_stStatMutex);
    int s32Fd = g_s32StatFd;
    pthread_mutex_unlock(&g_stStatMutex);
    int s32Ret = s32Fd < 0 ? -1 : os_ioctl(s32Fd, KV_IOC_STAT_LD_EVENT, &stReq);
    if (s32Ret != 0) {
        KV_ERR_COMMON("ioctl of UMAPC_CMPI_STAT_LD_EVENT err = %x\n", static_cast<unsigned>(s32Ret));
        return -1;
    }
    return 0;
}

// Picks one of two fixed addresses from the identity words in the version record. The system
// device must be open: if the version request fails the result is 0. The statistics lock is not
// held here, which matters because KV_SYS_GetVersion takes the system lock, and that one comes
// first in the lock order.
uint32_t stat_get_timer0_addr(void) {
    KV_SYS_VERSION_RECORD_S stVersion;
    if (memset_s(&stVersion, sizeof(stVersion), 0, sizeof(stVersion)) != 0) {
        return static_cast<uint32_t>(-1);
    }
    if (KV_SYS_GetVersion(&stVersion) != 0) {
        return 0;
    }
    // Both conditions are needed for the first address: word 1 equal to 0x300 with word 0 equal to
    // 0x45 still gets the second one, like any other value of word 1.
    if (stVersion.u32IdWord1 == 0x300 && stVersion.u32IdWord0 != 0x45) {
        return 0x10206020u;
    }
    return 0x101e5020u;
}

}  // extern "C"

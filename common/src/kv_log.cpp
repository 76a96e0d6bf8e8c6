// Log front end: per-module filter over the table shared with the log device, one line
// per message to the log device or the Android log.
//
// The log lock guards the descriptor, the mapped table and the two flags, and is held for
// the whole of a message so that lines of a process never interleave. It is a leaf lock:
// nothing under it takes another lock of the library, and nothing under it logs through
// kv_log_out (its own troubles are printed on standard output instead).
//
// Requests that run outside the log lock (reads, store status, the store thread's poll)
// take a use of the descriptor under the lock; the stop closes it only once every use has
// ended, so nobody ever sends a request on a closed (or reused) descriptor.
#include "kv_log.h"
#include "kv_log_internal.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <android/log.h>
#include <kv_safestr.h>
#include <os/os_device.h>

#include "kv_ioctl_defs.h"
#include "kv_mmz.h"

namespace {

// 191 characters of text and the terminator. Each formatting step here uses a buffer of this size.
constexpr size_t kLineBuf = KV_LOG_TEXT_MAX + 1;  // 192

// Indexed by the level, so the order must follow the level values. kv_log_out refuses levels above
// KV_LOG_LEVEL_MAX before it uses the index.
const char *const g_apszLevelName[] = {"FATAL", "ERROR", "WARN", "NOTICE", "INFO", "DEBUG", "VERBOSE", "BUTT"};
// Indexed in the same way. Android has no separate notice priority, so NOTICE is logged as INFO,
// and VERBOSE shares DEBUG.
const int g_as32AndroidPrio[] = {ANDROID_LOG_FATAL, ANDROID_LOG_ERROR, ANDROID_LOG_WARN, ANDROID_LOG_INFO,
                                 ANDROID_LOG_INFO, ANDROID_LOG_DEBUG, ANDROID_LOG_DEBUG};

pthread_mutex_t g_stLogMutex = PTHREAD_MUTEX_INITIALIZER;
// -1 while the device is closed. Requests outside the lock must get it through log_fd_get and
// never read it directly.
int g_s32LogFd = -1;
// Kept because the unmap at the stop asks for the physical address, not for the mapped pointer.
uint32_t g_u32LogConfPhyAddr = 0;
KV_LOG_MODULE_CONFIG_S *g_pstLogConf = nullptr;
bool g_bLogInitialized = false;  // messages go through the table
// Covers more time than g_bLogInitialized: it is set before the device is opened and cleared only
// after it has been closed, so a second start is refused during a start or a stop.
bool g_bLogStarted = false;      // the device is being opened or is open
unsigned g_u32LogFdUses = 0;     // requests in flight on g_s32LogFd outside the lock
// Signalled when the last use ends. kv_mpi_log_de_init is the one that waits on it.
pthread_cond_t g_stLogFdIdle = PTHREAD_COND_INITIALIZER;

// A use of the open descriptor, or -1 when the device is closed (or closing).
int log_fd_get() {
    pthread_mutex_lock(&g_stLogMutex);
    int s32Fd = g_s32LogFd;
    if (s32Fd >= 0) {
        // Counted under the same hold of the lock that reads the descriptor. A stop therefore
        // either sees this use and waits, or has already set the descriptor to -1. Each successful
        // get needs exactly one log_fd_put.
        g_u32LogFdUses++;
    }
    pthread_mutex_unlock(&g_stLogMutex);
    return s32Fd;
}

void log_fd_put() {
    pthread_mutex_lock(&g_stLogMutex);
    // Only the last use wakes the stop; earlier ones would just make it check the count and sleep
    // again.
    if (--g_u32LogFdUses == 0) {
        pthread_cond_broadcast(&g_stLogFdIdle);
    }
    pthread_mutex_unlock(&g_stLogMutex);
}

// The table is written by the kernel and by other processes: read and write its bytes
// atomically so a concurrent change is seen whole.
uint8_t conf_byte(const uint8_t *pu8Byte) { return __atomic_load_n(pu8Byte, __ATOMIC_RELAXED); }
// Relaxed order is enough because each byte stands alone and no other data depends on when it
// becomes visible.
void conf_byte_set(uint8_t *pu8Byte, uint8_t u8Value) { __atomic_store_n(pu8Byte, u8Value, __ATOMIC_RELAXED); }

// Formats into a 192-byte buffer; a text longer than 191 characters is cut to 191 and
// ends in "...\n". Returns the length, or -1 when the formatter fails.
int format_cut(char *pszBuf, const char *pszFmt, va_list ap) {
    int s32Len = vsnprintf_s(pszBuf, kLineBuf, kLineBuf - 1, pszFmt, ap);
    if (s32Len < 0) {
        // vsnprintf_s reports a cut text as an error too; tell them apart by the text.
        size_t szLen = strnlen(pszBuf, kLineBuf);
        // A cut text fills the buffer up to 191 characters, so anything shorter means that the
        // formatting itself failed.
        if (szLen < kLineBuf - 1) {
            return -1;
        }
        // Any value above KV_LOG_TEXT_MAX would do; it only has to lead into the branch below that
        // marks the cut.
        s32Len = static_cast<int>(kLineBuf);  // longer than the buffer
    }
    if (s32Len > KV_LOG_TEXT_MAX) {
        pszBuf[KV_LOG_TEXT_MAX] = '\0';
        // Overwrites positions 187 to 190, just before the terminator at 191. The newline is part
        // of the mark because the cut removed the text's own, and without it the next message
        // would continue on this line.
        memcpy(pszBuf + KV_LOG_TEXT_MAX - 4, "...\n", 4);
        s32Len = KV_LOG_TEXT_MAX;
    }
    return s32Len;
}

// Sends a line on the log device. Caller holds the log lock.
int buffer_write_locked(const char *pszLine, uint32_t u32Len) {
    if (pszLine == nullptr) {
        printf("buf pointer is null.\n");
        return -1;
    }
    if (g_s32LogFd < 0) {
        printf("%s ERROR: device not opened!\n", "mpi_log_buffer_write");
        return -1;
    }
    KV_LOG_WRITE_REQUEST_S stReq;
    // The request holds the address in 32 bits, so the line must lie at an address that fits in
    // them.
    stReq.u32LineAddr = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pszLine));
    stReq.u32Len = u32Len;
    if (os_ioctl(g_s32LogFd, KV_IOC_LOG_WRITE_LOG, &stReq) != 0) {
        printf("%s ERROR: ioctl UMAP_CMPI_LOG_WRITE_LOG error!\n", "mpi_log_buffer_write");
        return -1;
    }
    return 0;
}

// log_print_to_buf with the log lock held.
int print_to_buf_locked(const char *pszFmt, va_list ap) {
    if (!g_bLogInitialized) {
        printf("log device not init(usr)!");
        fflush(stdout);
        return -1;
    }
    char szLine[kLineBuf] = {0};
    int s32Len = format_cut(szLine, pszFmt, ap);
    if (s32Len < 0) {
        printf("call vsnprintf_s failed !");
        fflush(stdout);
        return -1;
    }
    // An empty text is not sent, and the caller gets the same -1 as for a failure.
    if (s32Len == 0) {
        return -1;
    }
    return buffer_write_locked(szLine, static_cast<uint32_t>(s32Len));
}

// Lets kv_log_out send a formatted line while it holds the log lock. log_print_to_buf would take
// the lock again, and this mutex is not recursive.
int print_to_buf_locked_v(const char *pszFmt, ...) {
    va_list ap;
    va_start(ap, pszFmt);
    int s32Ret = print_to_buf_locked(pszFmt, ap);
    va_end(ap);
    return s32Ret;
}

// The result picks the output in kv_log_out: 1 and 2 go to the log device, other values to the
// Android log. A bad module index or a closed log gives 0. Caller holds the log lock.
int print_pos_locked(uint32_t u32ModuleIdx) {
    if (u32ModuleIdx >= KV_LOG_MODULE_MAX || !g_bLogInitialized || g_pstLogConf == nullptr) {
        return 0;
    }
    // The flag in module 0's entry applies to all modules and overrides their own setting.
    if (conf_byte(&g_pstLogConf[0].u8AllToDevice) == 1) {
        return 2;
    }
    return conf_byte(&g_pstLogConf[u32ModuleIdx].u8PrintPos);
}

// Lower levels are more severe, so a message passes when its level is not above the module's. With
// a module set to 2, levels 0 to 2 pass and 3 is dropped. The index is not tested here, so callers
// must do that first. Caller holds the log lock.
bool level_pass_locked(uint32_t u32Level, uint32_t u32ModuleIdx) {
    if (g_bLogInitialized && g_pstLogConf != nullptr) {
        return u32Level <= conf_byte(&g_pstLogConf[u32ModuleIdx].u8Level);
    }
    // Without a table one fixed limit serves all modules: NOTICE and more severe messages pass.
    return u32Level <= KV_LOG_LEVEL_NOTICE;
}

// The read request without messages: 0, KV_LOG_DEV_NOT_OPENED, or the request's failure.
int read_quiet(void *pBuf, uint32_t u32Size, uint32_t *pu32CopiedLen, uint32_t *pu32Status) {
    int s32Fd = log_fd_get();
    if (s32Fd < 0) {
        return KV_LOG_DEV_NOT_OPENED;
    }
    KV_LOG_READ_REQUEST_S stReq;
    // Clears the reply fields as well, so nothing from the stack is taken for an answer.
    memset_s(&stReq, sizeof(stReq), 0, sizeof(stReq));
    stReq.u32BufAddr = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pBuf));
    stReq.u32BufSize = u32Size;
    int s32Ret = os_ioctl(s32Fd, KV_IOC_LOG_READ_LOG, &stReq);
    // Ends the use before the result is tested, so the failure path cannot leave it open and block
    // a stop. On failure the caller's outputs stay unchanged.
    log_fd_put();
    if (s32Ret != 0) {
        return -1;
    }
    *pu32CopiedLen = stReq.u32CopiedLen;
    *pu32Status = stReq.u32Status;
    return 0;
}

}  // namespace

extern "C" {

int kv_log_out(uint32_t u32Level, uint32_t u32ModuleIdx, const char *pszFunc, int s32Line, const char *pszFmt, ...) {
    // Also guards the two tables that are indexed by the level further down.
    if (u32Level > KV_LOG_LEVEL_MAX) {
        int s32Ret = printf("level = %d is out of range ! \n", static_cast<int>(u32Level));
        fflush(stdout);
        return s32Ret;
    }
    if (pszFunc == nullptr) {
        pszFunc = "";
    }
    pthread_mutex_lock(&g_stLogMutex);
    // The filter runs before any formatting, so a dropped message costs little more than the lock.
    // A bad index is tested first because level_pass_locked indexes the table with it. Dropped
    // messages return 0 like printed ones.
    if (u32ModuleIdx >= KV_LOG_MODULE_MAX || pszFmt == nullptr || !level_pass_locked(u32Level, u32ModuleIdx)) {
        pthread_mutex_unlock(&g_stLogMutex);
        return 0;
    }

    // The caller's text is formatted alone first and then placed behind the prefix, so it can be
    // cut twice: a text of 191 characters fits here, but with a prefix in front the whole line is
    // cut to 191 again.
    char szText[kLineBuf] = {0};
    va_list ap;
    va_start(ap, pszFmt);
    int s32Len = format_cut(szText, pszFmt, ap);
    va_end(ap);
    if (s32Len < 0) {
        printf("call vsnprintf_s failed !");
        fflush(stdout);
        pthread_mutex_unlock(&g_stLogMutex);
        return 0;
    }

    if (g_bLogInitialized && g_pstLogConf != nullptr) {
        // The name is the kernel's; never trust it to be terminated.
        char szModule[sizeof(g_pstLogConf[0].aszModuleName)] = {0};
        // Leaves out the last byte, which stays zero from the initialization and ends the name.
        memcpy(szModule, g_pstLogConf[u32ModuleIdx].aszModuleName, sizeof(szModule) - 1);
        int s32Pos = print_pos_locked(u32ModuleIdx);
        if (s32Pos == 1 || s32Pos == 2) {
            (void)print_to_buf_locked_v("[%s-%s]:%s[%d]:%s", g_apszLevelName[u32Level], szModule, pszFunc, s32Line,
                                        szText);
        } else {
            char szLine[kLineBuf] = {0};
            // An error with a full buffer only means that the line was cut, and the cut line is
            // still logged. An error with a shorter text is a real failure. On this path the cut
            // line does not get the "..." mark.
            if (snprintf_s(szLine, sizeof(szLine), sizeof(szLine) - 1, "[%s-%s]:%s[%d]:%s", g_apszLevelName[u32Level],
                           szModule, pszFunc, s32Line, szText) < 0 &&
                strnlen(szLine, sizeof(szLine)) < sizeof(szLine) - 1) {
                printf("call vsnprintf_s failed !");
                fflush(stdout);
            } else {
                __android_log_write(g_as32AndroidPrio[u32Level], szModule, szLine);
            }
        }
    } else {
        // Before the start and after a stop there is no table to take a module name from, so
        // messages go to standard output under a fixed one.
        printf("[%s-Unknow]: %s[%d]:%s", g_apszLevelName[u32Level], pszFunc, s32Line, szText);
        fflush(stdout);
    }
    pthread_mutex_unlock(&g_stLogMutex);
    return 0;
}

// Sends a text to the log device without a prefix and without the level filter. Fails when the log
// is not initialized, since there is no fallback to another output.
int log_print_to_buf(const char *pszFmt, ...) {
    if (pszFmt == nullptr) {
        return -1;
    }
    pthread_mutex_lock(&g_stLogMutex);
    va_list ap;
    va_start(ap, pszFmt);
    int s32Ret = print_to_buf_locked(pszFmt, ap);
    va_end(ap);
    pthread_mutex_unlock(&g_stLogMutex);
    return s32Ret;
}

// Lets a caller skip the work of preparing a message that would be dropped. The level can change
// right after the answer, but kv_log_out tests it again. Values out of range give 0.
int log_level_chk(uint32_t u32Level, uint32_t u32ModuleIdx) {
    if (u32Level > KV_LOG_LEVEL_MAX || u32ModuleIdx >= KV_LOG_MODULE_MAX) {
        return 0;
    }
    pthread_mutex_lock(&g_stLogMutex);
    bool bPass = level_pass_locked(u32Level, u32ModuleIdx);
    pthread_mutex_unlock(&g_stLogMutex);
    return bPass ? 1 : 0;
}

int log_print_pos_get(uint32_t u32ModuleIdx) {
    pthread_mutex_lock(&g_stLogMutex);
    int s32Pos = print_pos_locked(u32ModuleIdx);
    pthread_mutex_unlock(&g_stLogMutex);
    return s32Pos;
}

uint64_t log_get_time_ms(void) {
    struct timeval stTv;
    gettimeofday(&stTv, nullptr);
    // 12 s and 345678 us give 12345; the rest of a millisecond is dropped. The widening before the
    // multiplication keeps the product from overflowing a 32-bit time. This is wall-clock time, so
    // it can jump when the clock is set.
    return static_cast<uint64_t>(stTv.tv_sec) * 1000u + static_cast<uint64_t>(stTv.tv_usec) / 1000u;
}

int kv_mpi_log_init(void) {
    pthread_mutex_lock(&g_stLogMutex);
    // The test and the claim share one hold of the lock, so of two simultaneous starts exactly one
    // goes on. The slow steps that follow run without the lock and are protected by the claim.
    bool bEarlier = g_s32LogFd >= 0 || g_bLogStarted;
    if (!bEarlier) {
        g_bLogStarted = true;  // claims the start; concurrent starts see it
    }
    pthread_mutex_unlock(&g_stLogMutex);
    if (bEarlier) {
        // Logged after the unlock, because logging takes the same lock and would block forever
        // under it.
        KV_ERR_COMMON("Already initialized !\n");
        return -1;
    }

    // Gives the claim back, since otherwise every later start would be refused. It does not know
    // the descriptor, so each failing step after the open must close it before calling this.
    auto fail_open = [] {
        pthread_mutex_lock(&g_stLogMutex);
        g_bLogStarted = false;
        pthread_mutex_unlock(&g_stLogMutex);
        KV_ERR_COMMON("mpi log device open failed\n");
        return -1;
    };

    char szPath[64] = {0};
    if (snprintf_s(szPath, sizeof(szPath), sizeof(szPath) - 1, "%s%s", KV_LOG_DEVICE_DIR, KV_LOG_DEVICE_NAME) < 0) {
        KV_ERR_COMMON("call snprintf_s failed !\n");
        return fail_open();
    }
    char szResolved[PATH_MAX] = {0};
    // A path that cannot be resolved, such as a missing device node, ends the start before
    // anything is opened.
    if (os_realpath(szPath, szResolved) == nullptr) {
        KV_ERR_COMMON("resolved log path is invalid!\n");
        return fail_open();
    }
    int s32Fd = os_open(szResolved, O_RDWR | O_NONBLOCK);
    if (s32Fd < 0) {
        return fail_open();
    }
    struct stat stStat;
    if (os_fstat(s32Fd, &stStat) != 0) {
        fprintf(stderr, "cannot identiy '%s'.\n", szResolved);
        os_close(s32Fd);
        return fail_open();
    }
    // A regular file under the device's name would open as well but could not answer the log
    // requests, so it is refused here.
    if (!S_ISCHR(stStat.st_mode)) {
        fprintf(stderr, "%s is no device\n", szResolved);
        os_close(s32Fd);
        return fail_open();
    }

    uint32_t u32PhyAddr = 0;
    // The driver reports where the module table lies in physical memory, and the mapping below
    // makes it readable and writable in this process.
    if (os_ioctl(s32Fd, KV_IOC_LOG_GET_CONF_PHYADDR, &u32PhyAddr) != 0) {
        KV_ERR_COMMON("log init ioctl failed\n");
        os_close(s32Fd);
        return fail_open();
    }
    void *pConf = kv_mpi_mmz_map(u32PhyAddr, 0);
    if (pConf == nullptr) {
        KV_ERR_COMMON("KV_MPI_MMZ_Map failed\n");
        os_close(s32Fd);
        return fail_open();
    }

    // The state is published in one step and only after everything has succeeded, so no message
    // can find the log initialized without a descriptor or a table.
    pthread_mutex_lock(&g_stLogMutex);
    g_s32LogFd = s32Fd;
    g_u32LogConfPhyAddr = u32PhyAddr;
    g_pstLogConf = static_cast<KV_LOG_MODULE_CONFIG_S *>(pConf);
    g_bLogInitialized = true;
    g_bLogStarted = true;
    pthread_mutex_unlock(&g_stLogMutex);
    // The first message that can go through the new table, so it is subject to the module's level
    // and output.
    KV_INFO_COMMON("mpi log init OK\n");
    return 0;
}

int kv_mpi_log_de_init(void) {
    pthread_mutex_lock(&g_stLogMutex);
    // A stop without a start, or a second stop, logs a message but still returns 0.
    if (g_s32LogFd < 0) {
        pthread_mutex_unlock(&g_stLogMutex);
        KV_ERR_COMMON("mpi log deinit already!\n");
        return 0;
    }
    // Local copies let the teardown go on after the shared state is cleared and the lock released.
    int s32Fd = g_s32LogFd;
    uint32_t u32PhyAddr = g_u32LogConfPhyAddr;
    // Cleared before the wait: log_fd_get now returns -1, so the number of uses can only fall, and
    // messages of other threads go to standard output.
    g_s32LogFd = -1;
    g_bLogInitialized = false;
    g_pstLogConf = nullptr;
    g_u32LogConfPhyAddr = 0;
    // No new use can start now; wait for those in flight (the store thread's poll lasts
    // at most its timeout).
    while (g_u32LogFdUses > 0) {
        // Releases the lock while it sleeps, which log_fd_put needs to lower the count. The loop
        // tests the count again because a wait can also return without a signal.
        pthread_cond_wait(&g_stLogFdIdle, &g_stLogMutex);
    }
    pthread_mutex_unlock(&g_stLogMutex);

    // Runs without the lock so that the warning can be logged. A failure here does not stop the
    // teardown, and the descriptor is still closed.
    if (kv_mpi_mmz_unmap(u32PhyAddr) != 0) {
        KV_WARN_COMMON("log info umap failed\n");
    }
    (void)os_ioctl(s32Fd, KV_IOC_LOG_DEINIT, nullptr);
    os_close(s32Fd);

    pthread_mutex_lock(&g_stLogMutex);
    // Cleared last, so a start that arrives during the teardown is refused and cannot open the
    // device while the old descriptor is being closed.
    g_bLogStarted = false;
    pthread_mutex_unlock(&g_stLogMutex);
    return 0;
}

// Writes to the shared table, so the new level also applies to other processes that filter by it.
// It needs a started log; without one the call fails and the level is not remembered.
int kv_mpi_log_level_set(uint32_t u32ModuleIdx, uint32_t u32Level) {
    if (u32ModuleIdx >= KV_LOG_MODULE_MAX || u32Level > KV_LOG_LEVEL_MAX) {
        return -1;
    }
    pthread_mutex_lock(&g_stLogMutex);
    if (!g_bLogInitialized || g_pstLogConf == nullptr) {
        pthread_mutex_unlock(&g_stLogMutex);
        // Printed directly, after the unlock, because the log device that would carry the message
        // is not open.
        printf("%s ERROR: device not opened!\n", __FUNCTION__);
        fflush(stdout);
        return -1;
    }
    conf_byte_set(&g_pstLogConf[u32ModuleIdx].u8Level, static_cast<uint8_t>(u32Level));
    pthread_mutex_unlock(&g_stLogMutex);
    return 0;
}

int kv_mpi_log_print_pos_set(uint32_t u32ModuleIdx, int s32Pos) {
    if (u32ModuleIdx >= KV_LOG_MODULE_MAX) {
        return -1;
    }
    // 3 is accepted as another way to ask for 0, which kv_log_out sends to the Android log.
    if (s32Pos == 3) {
        s32Pos = 0;
    }
    pthread_mutex_lock(&g_stLogMutex);
    if (!g_bLogInitialized || g_pstLogConf == nullptr) {
        pthread_mutex_unlock(&g_stLogMutex);
        printf("%s ERROR: device not opened!\n", __FUNCTION__);
        fflush(stdout);
        return -1;
    }
    conf_byte_set(&g_pstLogConf[u32ModuleIdx].u8PrintPos, static_cast<uint8_t>(s32Pos));
    pthread_mutex_unlock(&g_stLogMutex);
    return 0;
}

int mpi_log_buffer_read(void *pBuf, uint32_t u32Size, uint32_t *pu32CopiedLen, uint32_t *pu32Status) {
    if (pBuf == nullptr) {
        KV_ERR_COMMON("Buf pointer is null.\n");
        return -1;
    }
    if (pu32CopiedLen == nullptr) {
        KV_ERR_COMMON("copy_len pointer is null.\n");
        return -1;
    }
    if (pu32Status == nullptr) {
        KV_ERR_COMMON("p_status pointer is null.\n");
        return -1;
    }
    int s32Ret = read_quiet(pBuf, u32Size, pu32CopiedLen, pu32Status);
    // The two failures are told apart only in the log; the caller gets -1 for both.
    if (s32Ret == KV_LOG_DEV_NOT_OPENED) {
        KV_ERR_COMMON("%s ERROR: device not opened!\n", __FUNCTION__);
        return -1;
    }
    if (s32Ret != 0) {
        KV_ERR_COMMON("%s ERROR: ioctl UMAP_CMPI_LOG_READ_LOG error!\n", __FUNCTION__);
        return -1;
    }
    return 0;
}

int kv_mpi_log_read(void *pBuf, uint32_t u32Size, uint32_t *pu32CopiedLen) {
    if (pBuf == nullptr || pu32CopiedLen == nullptr) {
        KV_ERR_COMMON("%s Null pointer error!\n", __FUNCTION__);
        return -1;
    }
    // An early test for a clear message. The log may still stop before the read, and then
    // log_fd_get inside the read detects it.
    pthread_mutex_lock(&g_stLogMutex);
    bool bInit = g_bLogInitialized;
    pthread_mutex_unlock(&g_stLogMutex);
    if (!bInit) {
        KV_ERR_COMMON("%s ERROR: device not opened!\n", __FUNCTION__);
        return -1;
    }
    uint32_t u32Status = 0;
    int s32Ret = mpi_log_buffer_read(pBuf, u32Size, pu32CopiedLen, &u32Status);
    // Runs after a failed read too, and then shows False because the status was left at its
    // starting value 0. The caller does not receive the status; mpi_log_buffer_read returns it.
    KV_VERBOSE_COMMON("%s = %s\n", "b_status", u32Status ? "True" : "False");
    return s32Ret;
}

// Sends the bytes as they are, without formatting, cutting or filtering. The length is the
// caller's responsibility and is not compared with the text.
int mpi_log_buffer_write(const char *pszLine, uint32_t u32Len) {
    pthread_mutex_lock(&g_stLogMutex);
    int s32Ret = buffer_write_locked(pszLine, u32Len);
    pthread_mutex_unlock(&g_stLogMutex);
    // buffer_write_locked prints its errors without flushing, so they are pushed out here, after
    // the lock is released.
    fflush(stdout);
    return s32Ret;
}

int mpi_log_get_status(uint32_t *pu32StoreActive, uint32_t *pu32StoreClaimed) {
    int s32Ret = mpi_log_status_quiet(pu32StoreActive, pu32StoreClaimed);
    if (s32Ret != 0) {
        // The special code for a closed device is shown as -1, so the message does not print an
        // internal value as if it came from the request.
        KV_ERR_COMMON("Call %s Failed, Error Code: [0x%08X]\n", "UMAP_CMPI_LOG_GET_STORE_STATUS",
                      static_cast<unsigned>(s32Ret == KV_LOG_DEV_NOT_OPENED ? -1 : s32Ret));
        return -1;
    }
    return 0;
}

// Reports failures only through its result, for callers that must not create log lines of their
// own. Either output may be null when it is not wanted, and both stay unchanged on failure.
int mpi_log_status_quiet(uint32_t *pu32StoreActive, uint32_t *pu32StoreClaimed) {
    int s32Fd = log_fd_get();
    if (s32Fd < 0) {
        return KV_LOG_DEV_NOT_OPENED;
    }
    KV_LOG_STORE_STATUS_S stStatus = {0, 0};
    int s32Ret = os_ioctl(s32Fd, KV_IOC_LOG_GET_STORE_STATUS, &stStatus);
    log_fd_put();
    if (s32Ret != 0) {
        return s32Ret;
    }
    if (pu32StoreActive != nullptr) {
        *pu32StoreActive = stStatus.u32StoreActive;
    }
    if (pu32StoreClaimed != nullptr) {
        *pu32StoreClaimed = stStatus.u32StoreClaimed;
    }
    return 0;
}

// Waits for log data and reads it in one use of the descriptor, so a stop cannot close it between
// the poll and the read. The price is that a stop may have to wait for the timeout. The length and
// status are set only with KV_LOG_WAIT_READ, the errno only when the poll or the read fails.
int mpi_log_store_wait_read(void *pBuf, uint32_t u32Size, int s32TimeoutMs, uint32_t *pu32CopiedLen,
                            uint32_t *pu32Status, int *ps32Errno) {
    int s32Fd = log_fd_get();
    if (s32Fd < 0) {
        return KV_LOG_WAIT_NOT_OPENED;
    }
    int s32Ret;
    struct pollfd stPoll = {s32Fd, POLLIN, 0};
    int s32Ready = os_poll(&stPoll, 1, s32TimeoutMs);
    if (s32Ready < 0) {
        *ps32Errno = errno;
        s32Ret = KV_LOG_WAIT_POLL_FAILED;
    } else if (s32Ready == 0 || (stPoll.revents & POLLIN) == 0) {
        // Also covers a poll that wakes for something other than readable data, such as an error
        // event. The caller then sees an ordinary timeout and no read is tried.
        s32Ret = KV_LOG_WAIT_TIMEOUT;
    } else {
        KV_LOG_READ_REQUEST_S stReq;
        memset_s(&stReq, sizeof(stReq), 0, sizeof(stReq));
        stReq.u32BufAddr = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pBuf));
        stReq.u32BufSize = u32Size;
        if (os_ioctl(s32Fd, KV_IOC_LOG_READ_LOG, &stReq) != 0) {
            *ps32Errno = errno;
            s32Ret = KV_LOG_WAIT_READ_FAILED;
        } else {
            *pu32CopiedLen = stReq.u32CopiedLen < u32Size ? stReq.u32CopiedLen : u32Size;
            *pu32Status = stReq.u32Status;
            // The copied length handed back is limited to the buffer size: a reported 5000 for a
            // buffer of 4096 becomes 4096, so the caller can use it as a bound without testing it.
            s32Ret = KV_LOG_WAIT_READ;
        }
    }
    // Every branch after the successful get ends up here, so the use is released once. errno was
    // stored earlier because this call could change it.
    log_fd_put();
    return s32Ret;
}

int mpi_log_store_enable(uint32_t u32Enable) {
    int s32Fd = log_fd_get();
    // Starts as a failure, so a closed device takes the same error path as a refused request and
    // is logged with code 0xFFFFFFFF.
    int s32Ret = -1;
    if (s32Fd >= 0) {
        s32Ret = os_ioctl(s32Fd, KV_IOC_LOG_STORE_ENABLE, &u32Enable);
        log_fd_put();
    }
    if (s32Ret != 0) {
        KV_ERR_COMMON("Call %s Failed, Error Code: [0x%08X]\n", "UMAP_CMPI_LOG_STORE_ENABLE",
                      static_cast<unsigned>(s32Ret));
        return -1;
    }
    return 0;
}

}  // extern "C"

// User proc: directories and entries registered with the user proc device, and the one
// worker thread per process that fetches the kernel's commands (a read or a written
// line of an entry), runs the entry's callback and acknowledges.
//
// The user proc lock guards the descriptor and the worker's bookkeeping only; requests
// are sent without it, and the worker is joined without it, so a callback may use the
// registration calls while the library stops.
#include "kv_proc.h"

#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

#include <kv_safestr.h>
#include <os/os_device.h>

#include "kv_ioctl_defs.h"
#include "kv_log.h"
#include "kv_mmz.h"
#include "kv_sys_internal.h"

namespace {

// Connects callbacks in this process to entries of the user proc device. Registration checks the
// names, packs them with the callback addresses into a request and sends it by ioctl; the worker
// later fetches a command carrying such addresses, runs the callback on a mapped text buffer and
// acknowledges. Init opens the descriptor and starts the worker, and has to come before a
// registration, which otherwise fails with -1. Stopping raises the worker's flag and joins it, or
// detaches it when the caller is the worker itself; that choice decides who closes the descriptor
// and frees the context.
pthread_mutex_t g_stUprocMutex = PTHREAD_MUTEX_INITIALIZER;
int g_s32UprocFd = -1;
// One per worker thread, so that a worker told to stop from its own callback (and so
// left to end by itself) never sees a later worker's flags.
struct WorkerCtx {
    int s32Fd = -1;
    pthread_t stThread{};
    std::atomic<bool> bStop{false};
    bool bDetached = false;  // guarded by g_stUprocMutex: the worker closes its fd and frees this
};

WorkerCtx *g_pstWorker = nullptr;  // guarded by g_stUprocMutex
// True only while a stop waits in its join with the lock released: uproc_fd then refuses new
// requests, and a second stop returns at once instead of joining the same thread twice.
bool g_bStopping = false;

// The word table of command callbacks, rewritten for every command (worker only).
char g_aszWords[KV_PROC_WORD_COUNT][KV_PROC_WORD_LEN];
// Points into g_aszWords; the next command overwrites the words, so a callback that needs one
// later has to copy it.
char *g_apszWords[KV_PROC_WORD_COUNT];

// Atomic, like the id below, so that mpi_uproc_on_worker can answer without the lock, which
// mpi_uproc_de_init already holds when it asks.
std::atomic<bool> g_bHaveWorker{false};
std::atomic<pthread_t> g_stWorkerId{};  // valid while g_bHaveWorker

void sleep_ms(unsigned u32Ms) { usleep(u32Ms * 1000u); }

// Splits at blanks: runs of blanks separate nothing, a word keeps at most 127
// characters, at most 8 words; a blank after the last word (fewer than 8) counts one
// more, empty, word.
uint32_t split_words(const char *pszText) {
    // Clearing the whole table also terminates the words, since the loop below writes no '\0'.
    memset_s(g_aszWords, sizeof(g_aszWords), 0, sizeof(g_aszWords));
    for (uint32_t i = 0; i < KV_PROC_WORD_COUNT; i++) {
        g_apszWords[i] = g_aszWords[i];
    }
    uint32_t u32Index = 0;
    uint32_t u32Len = 0;
    // For "a  b " the first blank moves on to word 1, the second finds length 0 and is skipped, b
    // lands in word 1 and the last blank moves on to word 2: the result is 3. An empty text gives
    // 1 with an empty word. Tabs and newlines are not blanks here and stay in the word.
    for (const char *p = pszText; *p != '\0'; p++) {
        if (*p == ' ') {
            if (u32Len > 0) {
                u32Index++;
                u32Len = 0;
                // Leaves before the index could address a ninth word; the rest of the line is
                // dropped.
                if (u32Index >= KV_PROC_WORD_COUNT) {
                    break;
                }
            }
            continue;
        }
        if (u32Len < KV_PROC_WORD_LEN - 1) {
            g_aszWords[u32Index][u32Len++] = *p;
        }
    }
    return u32Index >= KV_PROC_WORD_COUNT ? KV_PROC_WORD_COUNT : u32Index + 1;
}

int copy_name(char *pszDst, size_t szDst, const char *pszSrc) {
    return strncpy_s(pszDst, szDst, pszSrc, strnlen(pszSrc, szDst - 1));
}

// A command is either the fixed read text, which runs the show callback, or a written line, which
// is split for the command callback. The callback's result is ignored, and the wake request goes
// out even when that callback is null, so both paths end in an acknowledgement.
void run_command(int s32Fd, const KV_UPROC_COMMAND_S &stCmd, kvPROC_SHOW_BUFFER_S *pstBuf) {
    unsigned long ulReport;
    if (strcmp(stCmd.aszCmd, KV_UPROC_READ_CMD) == 0) {
        auto pfnShow = reinterpret_cast<KV_PROC_SHOW_CALLBACK>(static_cast<uintptr_t>(stCmd.u32ShowFn));
        if (pfnShow != nullptr) {
            (void)pfnShow(pstBuf, reinterpret_cast<void *>(static_cast<uintptr_t>(stCmd.u32PrivData)));
        }
        ulReport = KV_IOC_UPROC_WAKE_READ;
    } else {
        uint32_t u32Argc = split_words(stCmd.aszCmd);
        auto pfnCmd = reinterpret_cast<KV_PROC_COMMAND_CALLBACK>(static_cast<uintptr_t>(stCmd.u32CmdFn));
        if (pfnCmd != nullptr) {
            (void)pfnCmd(pstBuf, u32Argc, g_apszWords, reinterpret_cast<void *>(static_cast<uintptr_t>(stCmd.u32PrivData)));
        }
        ulReport = KV_IOC_UPROC_WAKE_WRITE;
    }
    if (os_ioctl(s32Fd, ulReport, nullptr) != 0) {
        KV_ERR_COMMON("proc print fail.\n");
    }
}

void *uproc_worker(void *pArg) {
    auto *pstCtx = static_cast<WorkerCtx *>(pArg);
    int s32Fd = pstCtx->s32Fd;
    KV_UPROC_COMMAND_S stFetched;
    KV_UPROC_COMMAND_S stCmd;
    while (!pstCtx->bStop.load()) {
        memset_s(&stFetched, sizeof(stFetched), 0, sizeof(stFetched));
        // Retrying through the loop condition lets a stop take effect even while the device keeps
        // failing; the pause keeps the retries from spinning.
        if (os_ioctl(s32Fd, KV_IOC_UPROC_GET_CMD, &stFetched) != 0) {
            sleep_ms(10);
            KV_WARN_COMMON("proc get_cmd fail.\n");
            continue;
        }
        memset_s(&stCmd, sizeof(stCmd), 0, sizeof(stCmd));
        // Terminates the fetched arrays by force: strcpy_s and the log below need a '\0' inside
        // each array, whatever the ioctl filled in.
        stFetched.aszCmd[sizeof(stFetched.aszCmd) - 1] = '\0';
        stFetched.aszEntryName[sizeof(stFetched.aszEntryName) - 1] = '\0';
        stFetched.aszDirName[sizeof(stFetched.aszDirName) - 1] = '\0';
        if (strcpy_s(stCmd.aszCmd, sizeof(stCmd.aszCmd), stFetched.aszCmd) != 0 ||
            strcpy_s(stCmd.aszEntryName, sizeof(stCmd.aszEntryName), stFetched.aszEntryName) != 0 ||
            strcpy_s(stCmd.aszDirName, sizeof(stCmd.aszDirName), stFetched.aszDirName) != 0) {
            KV_ERR_COMMON("secure func call error\n");
            break;
        }
        stCmd.u32Word4 = stFetched.u32Word4;
        stCmd.u32ShowFn = stFetched.u32ShowFn;
        stCmd.u32CmdFn = stFetched.u32CmdFn;
        stCmd.u32PrivData = stFetched.u32PrivData;
        stCmd.u32Word540 = stFetched.u32Word540;
        stCmd.u32ShowBufPhyAddr = stFetched.u32ShowBufPhyAddr;
        stCmd.u32ShowBufSize = stFetched.u32ShowBufSize;

        if (stCmd.aszCmd[0] != '\0') {
            KV_INFO_COMMON("proc get_cmd success: %s.\n", stCmd.aszCmd);
            void *pShow = kv_mpi_mmz_map(stCmd.u32ShowBufPhyAddr, 0);
            if (pShow == nullptr) {
                KV_ERR_COMMON("map usrproc log buffer failed.\n");
            } else {
                if (memset_s(pShow, stCmd.u32ShowBufSize, 0, stCmd.u32ShowBufSize) != 0) {
                    KV_ERR_COMMON("secure func call error\n");
                    (void)kv_mpi_mmz_unmap(stCmd.u32ShowBufPhyAddr);
                    break;
                }
                // The offset starts at 0 and KV_PROC_Printf advances it, so successive prints in
                // one callback append. The structure lives on this stack and the mapping ends
                // after run_command, so a callback must not keep either.
                kvPROC_SHOW_BUFFER_S stBuf = {static_cast<uint8_t *>(pShow), stCmd.u32ShowBufSize, 0};
                sleep_ms(10);
                run_command(s32Fd, stCmd, &stBuf);
                (void)kv_mpi_mmz_unmap(stCmd.u32ShowBufPhyAddr);
            }
        }
        sleep_ms(10);
    }
    pthread_mutex_lock(&g_stUprocMutex);
    // When this is false the joining thread still owns the descriptor and the context, so the
    // worker must leave both alone.
    bool bDetached = pstCtx->bDetached;
    pthread_mutex_unlock(&g_stUprocMutex);
    if (bDetached) {
        os_close(s32Fd);
        delete pstCtx;
    }
    return nullptr;
}

// Reads the descriptor for a request; -1 (logged) when user proc is not started.
int uproc_fd() {
    pthread_mutex_lock(&g_stUprocMutex);
    // While a stop is waiting the descriptor is still open but about to be closed, so a callback
    // that registers something then gets -1 instead of using it.
    int s32Fd = g_bStopping ? -1 : g_s32UprocFd;
    pthread_mutex_unlock(&g_stUprocMutex);
    if (s32Fd < 0) {
        KV_ERR_COMMON("USERPROC not init!\n");
    }
    return s32Fd;
}

bool name_ok(const char *pszName) {
    // strnlen stops at the limit, so a very long name is not read past KV_UPROC_NAME_LEN bytes,
    // and a name of exactly that length is refused because its terminator would not fit.
    return pszName != nullptr && pszName[0] != '\0' && strnlen(pszName, KV_UPROC_NAME_LEN) < KV_UPROC_NAME_LEN;
}

int dir_request(unsigned long ulCode, const char *pszName, const char *pszOk, const char *pszFail) {
    if (!name_ok(pszName)) {
        KV_ERR_COMMON("invalid dir name!\n");
        return -1;
    }
    int s32Fd = uproc_fd();
    if (s32Fd < 0) {
        return -1;
    }
    char szName[KV_UPROC_NAME_LEN];
    memset_s(szName, sizeof(szName), 0, sizeof(szName));
    if (copy_name(szName, sizeof(szName), pszName) != 0) {
        KV_ERR_COMMON("secure func call error\n");
        return -1;
    }
    int s32Ret = os_ioctl(s32Fd, ulCode, szName);
    if (s32Ret == 0) {
        KV_INFO_COMMON(pszOk, pszName);
    } else {
        KV_ERR_COMMON(pszFail, pszName);
    }
    return s32Ret;
}

// Adding and removing share the checks and the name fields. The module ID is only compared with
// the all-ones value and does not travel in the request; a null directory name is allowed and
// leaves that field empty.
int entry_request(bool bAdd, uint32_t u32ModuleID, const KV_PROC_ENTRY_S *pstEntry) {
    if (u32ModuleID == 0xFFFFFFFFu || pstEntry == nullptr) {
        KV_ERR_COMMON("invalid param!\n");
        return -1;
    }
    if (!name_ok(pstEntry->pszEntryName)) {
        KV_ERR_COMMON("invalid entry name!\n");
        return -1;
    }
    if (pstEntry->pszDirName != nullptr && !name_ok(pstEntry->pszDirName)) {
        KV_ERR_COMMON("invalid dir name!\n");
        return -1;
    }
    // Only adding needs a callback; a removal sends the names alone and leaves the callback words
    // zero.
    if (bAdd && pstEntry->pfnShowProc == nullptr && pstEntry->pfnCmdProc == nullptr) {
        KV_ERR_COMMON("need one valid func at least!\n");
        return -1;
    }
    int s32Fd = uproc_fd();
    if (s32Fd < 0) {
        return -1;
    }
    KV_UPROC_ENTRY_REQUEST_S stReq;
    memset_s(&stReq, sizeof(stReq), 0, sizeof(stReq));
    if (copy_name(stReq.aszEntryName, sizeof(stReq.aszEntryName), pstEntry->pszEntryName) != 0 ||
        (pstEntry->pszDirName != nullptr &&
         copy_name(stReq.aszDirName, sizeof(stReq.aszDirName), pstEntry->pszDirName) != 0)) {
        KV_ERR_COMMON("secure func call error\n");
        return -1;
    }
    int s32Ret;
    if (bAdd) {
        stReq.u32ShowFn = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pstEntry->pfnShowProc));
        stReq.u32CmdFn = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pstEntry->pfnCmdProc));
        stReq.u32PrivData = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pstEntry->pPrivData));
        s32Ret = os_ioctl(s32Fd, KV_IOC_UPROC_ADD_ENTRY, &stReq);
        if (s32Ret == 0) {
            KV_INFO_COMMON("proc created entry %s success.\n", pstEntry->pszEntryName);
        } else {
            KV_ERR_COMMON("proc created entry %s fail:%d.\n", pstEntry->pszEntryName, s32Ret);
        }
    } else {
        s32Ret = os_ioctl(s32Fd, KV_IOC_UPROC_RM_ENTRY, &stReq);
        if (s32Ret == 0) {
            KV_INFO_COMMON("proc remove entry %s success.\n", pstEntry->pszEntryName);
        } else {
            KV_ERR_COMMON("proc remove entry %s fail:%d.\n", pstEntry->pszEntryName, s32Ret);
        }
    }
    return s32Ret;
}

}  // namespace

extern "C" {

int mpi_uproc_on_worker(void) {
    return g_bHaveWorker.load() && pthread_equal(pthread_self(), g_stWorkerId.load()) ? 1 : 0;
}

// A second start finds the descriptor set and returns 0 without another worker. The lock is held
// from that check until the new state is stored, so two concurrent starts cannot both open the
// device.
int mpi_uproc_init(void) {
    pthread_mutex_lock(&g_stUprocMutex);
    if (g_s32UprocFd >= 0) {
        pthread_mutex_unlock(&g_stUprocMutex);
        return 0;
    }
    int s32Fd = os_open(KV_UPROC_DEVICE_PATH, O_RDWR);
    if (s32Fd < 0) {
        pthread_mutex_unlock(&g_stUprocMutex);
        KV_FATAL_COMMON("open %s err!\n", "kv_userproc");
        return -1;
    }
    auto *pstCtx = new WorkerCtx;
    // Must be set before pthread_create, since the new thread reads it at once and without the
    // lock.
    pstCtx->s32Fd = s32Fd;
    if (pthread_create(&pstCtx->stThread, nullptr, uproc_worker, pstCtx) != 0) {
        delete pstCtx;
        os_close(s32Fd);
        pthread_mutex_unlock(&g_stUprocMutex);
        KV_FATAL_COMMON("Create userproc thread err!\n");
        return -1;
    }
    g_pstWorker = pstCtx;
    g_stWorkerId.store(pstCtx->stThread);
    g_bHaveWorker.store(true);
    g_bStopping = false;
    g_s32UprocFd = s32Fd;
    pthread_mutex_unlock(&g_stUprocMutex);
    return 0;
}

// Stopping when not started, or while another stop is waiting, returns 0; in the second case that
// does not mean the worker has ended.
int mpi_uproc_de_init(void) {
    pthread_mutex_lock(&g_stUprocMutex);
    if (g_s32UprocFd < 0 || g_bStopping || g_pstWorker == nullptr) {
        pthread_mutex_unlock(&g_stUprocMutex);
        return 0;
    }
    WorkerCtx *pstCtx = g_pstWorker;
    pstCtx->bStop.store(true);
    if (mpi_uproc_on_worker()) {
        // Stopped from one of its own callbacks: it cannot wait for itself. The worker
        // ends after this callback, closes its descriptor and frees its context.
        pthread_detach(pstCtx->stThread);
        pstCtx->bDetached = true;
        g_pstWorker = nullptr;
        g_bHaveWorker.store(false);
        // Only forgotten here, not closed: the worker still needs its own copy to acknowledge the
        // command it is in. A new start may follow at once with a separate context.
        g_s32UprocFd = -1;
        pthread_mutex_unlock(&g_stUprocMutex);
        KV_ERR_COMMON("user proc stopped from a proc callback\n");
        return 0;
    }
    g_bStopping = true;
    // Released before the join because the worker takes this lock when a callback registers
    // something and again at its end; holding it would block both threads for good.
    pthread_mutex_unlock(&g_stUprocMutex);

    pthread_join(pstCtx->stThread, nullptr);  // the worker sees the flag after its fetch returns

    pthread_mutex_lock(&g_stUprocMutex);
    g_bHaveWorker.store(false);
    g_pstWorker = nullptr;
    // Closed only after the join, since the worker fetches and acknowledges on this descriptor
    // until it ends.
    os_close(g_s32UprocFd);
    g_s32UprocFd = -1;
    g_bStopping = false;
    pthread_mutex_unlock(&g_stUprocMutex);
    delete pstCtx;
    return 0;
}

int mpi_uproc_add_dir(const char *pszName) {
    return dir_request(KV_IOC_UPROC_ADD_DIR, pszName, "proc created dir %s success.\n", "proc created dir %s fail.\n");
}

int mpi_uproc_remove_dir(const char *pszName) {
    return dir_request(KV_IOC_UPROC_RM_DIR, pszName, "proc remove dir %s success.\n", "proc remove dir %s fail.\n");
}

int mpi_uproc_add_entry(uint32_t u32ModuleID, const KV_PROC_ENTRY_S *pstEntry) {
    return entry_request(true, u32ModuleID, pstEntry);
}

int mpi_uproc_remove_entry(uint32_t u32ModuleID, const KV_PROC_ENTRY_S *pstEntry) {
    return entry_request(false, u32ModuleID, pstEntry);
}

int KV_PROC_AddDir(const char *pszName) { return mpi_uproc_add_dir(pszName); }
int KV_PROC_RemoveDir(const char *pszName) { return mpi_uproc_remove_dir(pszName); }
int KV_PROC_AddEntry(uint32_t u32ModuleID, const KV_PROC_ENTRY_S *pstEntry) {
    return mpi_uproc_add_entry(u32ModuleID, pstEntry);
}
int KV_PROC_RemoveEntry(uint32_t u32ModuleID, const KV_PROC_ENTRY_S *pstEntry) {
    return mpi_uproc_remove_entry(u32ModuleID, pstEntry);
}

int KV_PROC_Printf(kvPROC_SHOW_BUFFER_S *pstBuf, const char *pszFmt, ...) {
    if (pstBuf == nullptr || pszFmt == nullptr || pstBuf->pu8Buf == nullptr) {
        return -1;
    }
    if (pstBuf->u32Offset >= pstBuf->u32Size) {
        KV_ERR_COMMON("userproc log buffer(size:%d) overflow.\n", static_cast<int>(pstBuf->u32Size));
        return -1;
    }
    size_t szFree = pstBuf->u32Size - pstBuf->u32Offset;
    char *pszDst = reinterpret_cast<char *>(pstBuf->pu8Buf) + pstBuf->u32Offset;
    va_list ap;
    va_start(ap, pszFmt);
    int s32Len = vsnprintf_s(pszDst, szFree, szFree - 1, pszFmt, ap);
    va_end(ap);
    if (s32Len < 0) {
        // A cut text is kept as far as it fits; only a text that could not be
        // formatted, or a buffer without room, is a failure.
        size_t szWritten = strnlen(pszDst, szFree);
        // With size 16 and offset 10 there are 6 free bytes: "abcdefgh" is stored as "abcde", 5
        // characters, which equals szFree - 1, so the cut text counts as success and the offset
        // becomes 15. The next non-empty print has 1 free byte, writes nothing and fails as an
        // overflow.
        if (szWritten == 0 || szWritten < szFree - 1) {
            if (szFree <= 1) {
                KV_ERR_COMMON("userproc log buffer(size:%d) overflow.\n", static_cast<int>(pstBuf->u32Size));
            } else {
                KV_ERR_COMMON("secure func call error\n");
            }
            return -1;
        }
        s32Len = static_cast<int>(szWritten);
    }
    // Grows by at most szFree - 1, so the offset stays below the size and points at the
    // terminator, which the next print overwrites.
    pstBuf->u32Offset += static_cast<uint32_t>(s32Len);
    return 0;
}

}  // extern "C"

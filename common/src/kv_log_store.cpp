// Log-file store: a thread of the process that switched storing on copies the log
// device's text into five files of bounded size under /data/vendor/sdk/.
//
// File labels are fixed numbers: label 0 is "<dir><name>", label k is "<dir><name>.k".
// Text fills label 0 first, then 1 to 4; once label 4 is full the files are rotated on
// disk (label 0 dropped, every other label renamed one lower, label 4 opened fresh), so
// the highest labels always hold the newest text, which the next start keeps as ".last".
//
// Locks (outermost first): store lock -> files lock -> log lock (the front end's); the
// stop-flag lock is a leaf too.
//  - store lock: switching and parameter changes; owner, thread, buffer and name state.
//  - files lock: the open file, its label, the bytes written, the path table and the size
//    limit; held by the store thread around each write and file switch, and by whoever
//    prepares the files again (a new name), so a rename never closes a stream under a
//    write.
// The store thread takes only the files lock (never the store lock: a stop joins it while
// holding that), and never logs through the front end: it reads the log device, and its
// own lines would come back to it as text to store. It prints to standard output instead.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <kv_safestr.h>

#include "kv_log.h"
#include "kv_log_internal.h"
#include "kv_mem.h"

namespace {

constexpr char kStoreDir[] = "/data/vendor/sdk/";
constexpr char kStoreDirPath[] = "/data/vendor/sdk";
constexpr char kDefaultName[] = "log.txt";
constexpr char kLastSuffix[] = ".last";
constexpr uint32_t kFileCount = 5;
constexpr uint32_t kTopLabel = kFileCount - 1;
// A name has fewer than this many characters (and no '/').
constexpr size_t kNameLimit = 30;
// Room for the longest accepted name with the directory, a label and ".last".
constexpr size_t kPathBuf = 64;
static_assert(sizeof(kStoreDir) - 1 + (kNameLimit - 1) + sizeof(".4") - 1 + sizeof(kLastSuffix) - 1 + 1 <= kPathBuf,
              "path buffers hold every derived name");
constexpr uint32_t kReadSize = 1024;
constexpr uint32_t kReadBufModule = 3;
constexpr uint64_t kMiB = 1024u * 1024u;
constexpr uint64_t kDefaultLimit = 20 * kMiB;
constexpr uint32_t kMinSizeMiB = 2;
constexpr uint32_t kMaxSizeMiB = 30;
constexpr int kPollMs = 100;
constexpr int kIdleMs = 5;
constexpr unsigned kOpenAttempts = 5;
constexpr mode_t kDirMode = 0750;
constexpr mode_t kFileMode = 0640;

const char *const g_apszLevel[] = {"FATAL", "ERROR", "WARN", "NOTICE", "INFO", "DEBUG", "VERBOSE"};

pthread_mutex_t g_stStoreMutex = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t g_stFilesMutex = PTHREAD_MUTEX_INITIALIZER;
pthread_once_t g_stForkOnce = PTHREAD_ONCE_INIT;

// Under the store lock.
pid_t g_s32OwnerPid = 0;
bool g_bThreadRunning = false;
pthread_t g_stThread;
uint8_t *g_pu8ReadBuf = nullptr;
uint32_t g_u32ReadSize = 0;
bool g_bNameSet = false;
char g_szFileName[kNameLimit] = {0};  // the files' name, or the one recorded for the next start

// 1 while no store thread runs (the initial value); read by the thread. A leaf lock of
// its own (rather than an atomic) keeps it visible to the thread checkers.
pthread_mutex_t g_stStopMutex = PTHREAD_MUTEX_INITIALIZER;
int g_s32StopFlag = 1;

// Under the files lock.
FILE *g_pstFile = nullptr;
uint32_t g_u32CurLabel = 0;
uint64_t g_u64Written = 0;
uint64_t g_u64SizeLimit = 0;  // 0 until set
char g_aszPath[kFileCount][kPathBuf];  // full paths, for messages
// The store directory, opened without following a link; every file operation is relative
// to it, so a link planted at the directory's path cannot lead them elsewhere.
int g_s32DirFd = -1;

// A file's name within the store directory.
const char *leaf_of(const char *pszPath) { return pszPath + sizeof(kStoreDir) - 1; }

bool stop_requested() {
    pthread_mutex_lock(&g_stStopMutex);
    bool bStop = g_s32StopFlag != 0;
    pthread_mutex_unlock(&g_stStopMutex);
    return bStop;
}
void set_stop(int s32Stop) {
    pthread_mutex_lock(&g_stStopMutex);
    g_s32StopFlag = s32Stop;
    pthread_mutex_unlock(&g_stStopMutex);
}

void sleep_ms(int s32Ms) {
    struct timespec stTs = {s32Ms / 1000, (s32Ms % 1000) * 1000000L};
    while (nanosleep(&stTs, &stTs) != 0 && errno == EINTR) {
    }
}

bool store_runs_here() { return g_bThreadRunning && g_s32OwnerPid == getpid(); }

// The store thread's messages: the front end's level filter, but standard output.
__attribute__((format(printf, 4, 5))) void store_msg(uint32_t u32Level, const char *pszFunc, int s32Line,
                                                     const char *pszFmt, ...) {
    if (log_level_chk(u32Level, KV_LOG_MODULE_COMMON) == 0) {
        return;
    }
    char szText[KV_LOG_TEXT_MAX + 1] = {0};
    va_list ap;
    va_start(ap, pszFmt);
    (void)vsnprintf_s(szText, sizeof(szText), sizeof(szText) - 1, pszFmt, ap);  // a cut text is still printed
    va_end(ap);
    printf("[%s-log_store]:%s[%d]:%s", g_apszLevel[u32Level], pszFunc, s32Line, szText);
    fflush(stdout);
}
#define STORE_MSG(level, fmt, ...) store_msg((level), __FUNCTION__, __LINE__, fmt, ##__VA_ARGS__)

// ---------------------------------------------------------------- files

enum OpenStep { OPEN_OK, OPEN_FAILED, OPEN_MODE_FAILED, OPEN_SEEK_FAILED };

// Opens a log file of the store directory afresh: never through a symbolic link, only a
// regular file, mode 0640 set on the descriptor whatever the umask. Caller holds the
// files lock.
FILE *open_log_file(const char *pszPath, OpenStep *penStep) {
    int s32Fd = openat(g_s32DirFd, leaf_of(pszPath), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kFileMode);
    if (s32Fd < 0) {
        *penStep = OPEN_FAILED;
        return nullptr;
    }
    struct stat stStat;
    if (fstat(s32Fd, &stStat) != 0 || !S_ISREG(stStat.st_mode) || fchmod(s32Fd, kFileMode) != 0) {
        int s32Err = errno;
        close(s32Fd);
        errno = s32Err;
        *penStep = OPEN_MODE_FAILED;
        return nullptr;
    }
    FILE *pstFile = fdopen(s32Fd, "w+");
    if (pstFile == nullptr) {
        int s32Err = errno;
        close(s32Fd);
        errno = s32Err;
        *penStep = OPEN_FAILED;
        return nullptr;
    }
    if (fseek(pstFile, 0, SEEK_SET) != 0) {
        int s32Err = errno;
        fclose(pstFile);
        errno = s32Err;
        *penStep = OPEN_SEEK_FAILED;
        return nullptr;
    }
    *penStep = OPEN_OK;
    return pstFile;
}

// Closes the open file (only the current one is ever open) and the directory. Caller
// holds the files lock.
int close_files_locked() {
    int s32Ret = 0;
    if (g_pstFile != nullptr) {
        s32Ret = fclose(g_pstFile);
        g_pstFile = nullptr;
    }
    if (g_s32DirFd >= 0) {
        close(g_s32DirFd);
        g_s32DirFd = -1;
    }
    return s32Ret;
}

// Caller holds the files lock (as for all of these).
bool path_exists(const char *pszPath) {
    struct stat stStat;
    return fstatat(g_s32DirFd, leaf_of(pszPath), &stStat, AT_SYMLINK_NOFOLLOW) == 0;
}
int unlink_file(const char *pszPath) { return unlinkat(g_s32DirFd, leaf_of(pszPath), 0); }
int rename_file(const char *pszFrom, const char *pszTo) {
    return renameat(g_s32DirFd, leaf_of(pszFrom), g_s32DirFd, leaf_of(pszTo));
}

int last_name(char *pszLast, size_t szSize, const char *pszPath) {
    return snprintf_s(pszLast, szSize, szSize - 1, "%s%s", pszPath, kLastSuffix) < 0 ? -1 : 0;
}

// Creates the directory 0750 when it is missing and opens it; a symbolic link or anything
// else that is not a directory at its path is refused. Caller holds the files lock.
int prepare_dir() {
    if (mkdir(kStoreDirPath, kDirMode) != 0 && errno != EEXIST) {
        KV_ERR_COMMON("No such file or directory yet! [%s]\n", kStoreDir);
        KV_ERR_COMMON("mkdir %s failed!\n", kStoreDir);
        return -1;
    }
    int s32Fd = open(kStoreDirPath, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (s32Fd < 0) {
        KV_ERR_COMMON("mkdir %s failed!\n", kStoreDir);
        return -1;
    }
    // The umask may have taken bits away, or an earlier run left other ones: set the mode
    // on the directory itself.
    (void)fchmod(s32Fd, kDirMode);
    if (g_s32DirFd >= 0) {
        close(g_s32DirFd);
    }
    g_s32DirFd = s32Fd;
    return 0;
}

// Sets the previous files aside: earlier ".last" files are removed, the two highest
// labels that exist (the newest text) are kept as "<file>.last", the others removed.
// Caller holds the files lock.
void set_aside_locked() {
    bool bOk = true;
    bool abExists[kFileCount];
    char aszLast[kFileCount][kPathBuf];
    for (uint32_t i = 0; i < kFileCount; i++) {
        abExists[i] = path_exists(g_aszPath[i]);
        if (last_name(aszLast[i], sizeof(aszLast[i]), g_aszPath[i]) != 0) {
            aszLast[i][0] = '\0';
            bOk = false;
            continue;
        }
        if (path_exists(aszLast[i]) && unlink_file(aszLast[i]) != 0) {
            KV_ERR_COMMON("rename log file failed.\n");
            KV_ERR_COMMON("call mpi_log_clean_unused_file failed.\n");
            bOk = false;
        }
    }
    uint32_t u32Kept = 0;
    for (uint32_t k = kFileCount; k-- > 0;) {
        if (!abExists[k]) {
            continue;
        }
        if (u32Kept < 2 && aszLast[k][0] != '\0') {
            u32Kept++;
            if (rename_file(g_aszPath[k], aszLast[k]) != 0) {
                KV_ERR_COMMON("errno = %d.\n", errno);
                KV_ERR_COMMON("rename log file failed.old[%s] -> new[%s]\n", g_aszPath[k], aszLast[k]);
                bOk = false;
            }
        } else if (unlink_file(g_aszPath[k]) != 0) {
            KV_ERR_COMMON("errno = %d.\n", errno);
            KV_ERR_COMMON("rename log file failed. [%s]\n", g_aszPath[k]);
            bOk = false;
        }
    }
    if (!bOk) {
        KV_ERR_COMMON("save the last log file error.\n");
    }
}

// Prepares the five names, sets old files aside and opens label 0. Caller holds the files
// lock (the store thread is not inside a write or a switch).
int mpi_log_file_open(const char *pszFileName) {
    if (pszFileName == nullptr) {
        KV_ERR_COMMON("file name is invalid.\n");
        return -1;
    }
    close_files_locked();
    if (prepare_dir() != 0) {
        return -1;
    }
    for (uint32_t i = 0; i < kFileCount; i++) {
        int s32Len = i == 0 ? snprintf_s(g_aszPath[i], kPathBuf, kPathBuf - 1, "%s%s", kStoreDir, pszFileName)
                            : snprintf_s(g_aszPath[i], kPathBuf, kPathBuf - 1, "%s%s.%d", kStoreDir, pszFileName,
                                         static_cast<int>(i));
        if (s32Len < 0) {
            KV_ERR_COMMON("call snprintf_s error.");
            KV_ERR_COMMON("init log file name failed.\n");
            memset_s(g_aszPath, sizeof(g_aszPath), 0, sizeof(g_aszPath));
            close_files_locked();
            return -1;
        }
    }
    g_u32CurLabel = 0;
    g_u64Written = 0;
    set_aside_locked();

    const char *szPath = g_aszPath[0];
    OpenStep enStep = OPEN_OK;
    FILE *pstFile = open_log_file(szPath, &enStep);
    if (pstFile == nullptr) {
        int s32Err = errno;
        if (enStep == OPEN_MODE_FAILED) {
            KV_ERR_COMMON("set log file mode failed.\n");
        } else {
            KV_ERR_COMMON("open log file [%s] failed.\n", szPath);
            KV_ERR_COMMON("errno = %d.\n", s32Err);
        }
        return -1;
    }
    g_pstFile = pstFile;
    return 0;
}

// Whether the current label still names the file being written (deleted or replaced
// means gone). Caller holds the files lock.
bool current_present_locked() {
    if (g_pstFile == nullptr) {
        return false;
    }
    struct stat stPath;
    struct stat stOpen;
    if (fstatat(g_s32DirFd, leaf_of(g_aszPath[g_u32CurLabel]), &stPath, AT_SYMLINK_NOFOLLOW) != 0 ||
        fstat(fileno(g_pstFile), &stOpen) != 0) {
        return false;
    }
    return stPath.st_dev == stOpen.st_dev && stPath.st_ino == stOpen.st_ino;
}

// Label 4 is full: drop label 0 and rename every other label one lower on disk.
void rotate_on_disk_locked() {
    if (unlink_file(g_aszPath[0]) != 0 && errno != ENOENT) {
        STORE_MSG(KV_LOG_LEVEL_ERROR, "rename log file failed. [%s]\n", g_aszPath[0]);
    }
    for (uint32_t k = 1; k < kFileCount; k++) {
        if (rename_file(g_aszPath[k], g_aszPath[k - 1]) != 0 && errno != ENOENT) {
            STORE_MSG(KV_LOG_LEVEL_ERROR, "rename log file failed.old[%s] -> new[%s]\n", g_aszPath[k],
                      g_aszPath[k - 1]);
        }
    }
}

// Opens the current label afresh, up to five attempts 5 ms apart.
int open_current_locked() {
    for (unsigned u32Try = 1; u32Try <= kOpenAttempts; u32Try++) {
        OpenStep enStep = OPEN_OK;
        g_pstFile = open_log_file(g_aszPath[g_u32CurLabel], &enStep);
        if (g_pstFile != nullptr) {
            return 0;
        }
        if (enStep == OPEN_MODE_FAILED) {
            printf("set log file permission failed.set times: %u\n", u32Try);
            fflush(stdout);
        } else if (enStep == OPEN_SEEK_FAILED) {
            STORE_MSG(KV_LOG_LEVEL_ERROR, "fseek log file write pos failed,fseektimes: %u\n", u32Try);
        } else {
            STORE_MSG(KV_LOG_LEVEL_ERROR, "open log file failed,open times: %u\n", u32Try);
        }
        if (u32Try < kOpenAttempts) {
            sleep_ms(kIdleMs);
        }
    }
    return -1;
}

// Moves on to a fresh file when the current one is gone or full. Caller holds the files lock.
int switch_file_locked() {
    bool bPresent = current_present_locked();
    if (bPresent && g_u64Written <= g_u64SizeLimit) {
        return 0;
    }
    g_u64Written = 0;
    if (g_pstFile != nullptr) {
        if (fclose(g_pstFile) != 0) {
            STORE_MSG(KV_LOG_LEVEL_ERROR, "close log file failed\n");
        }
        g_pstFile = nullptr;
    }
    if (bPresent) {
        if (g_u32CurLabel < kTopLabel) {
            g_u32CurLabel++;
        } else {
            rotate_on_disk_locked();
        }
    }
    // A file that vanished is made again under the same label.
    return open_current_locked();
}

// ---------------------------------------------------------------- thread

// The store-active flag; a failed query counts as 0 (told once per run of failures).
uint32_t query_active(bool *pbFailTold, bool *pbNotOpened) {
    uint32_t u32Active = 0;
    int s32Ret = mpi_log_status_quiet(&u32Active, nullptr);
    *pbNotOpened = s32Ret == KV_LOG_DEV_NOT_OPENED;
    if (s32Ret != 0) {
        if (!*pbFailTold) {
            STORE_MSG(KV_LOG_LEVEL_ERROR, "Call %s Failed, Error Code: [0x%08X]\n", "UMAP_CMPI_LOG_GET_STORE_STATUS",
                      static_cast<unsigned>(*pbNotOpened ? -1 : s32Ret));
            STORE_MSG(KV_LOG_LEVEL_ERROR, "call mpi_log_get_status failed.\n");
            *pbFailTold = true;
        }
        return 0;
    }
    *pbFailTold = false;
    return u32Active;
}

void *mpi_log_store_thread(void *) {
    // Set before the thread was made and freed only after it is joined.
    uint8_t *pu8Buf = g_pu8ReadBuf;
    uint32_t u32Size = g_u32ReadSize;
    if (pu8Buf == nullptr || u32Size == 0) {
        STORE_MSG(KV_LOG_LEVEL_ERROR, "log param is invalid.\n");
        return nullptr;
    }
    bool bStatusTold = false;
    bool bNotOpened = false;
    bool bClosedTold = false;
    uint32_t u32Active = query_active(&bStatusTold, &bNotOpened);
    while (!stop_requested()) {
        if (u32Active == 0) {
            // Without the front end there is nothing to ask for a while.
            sleep_ms(bNotOpened ? kPollMs : kIdleMs);
            u32Active = query_active(&bStatusTold, &bNotOpened);
            continue;
        }

        uint32_t u32Copied = 0;
        uint32_t u32Status = 0;
        int s32Errno = 0;
        switch (mpi_log_store_wait_read(pu8Buf, u32Size, kPollMs, &u32Copied, &u32Status, &s32Errno)) {
        case KV_LOG_WAIT_READ: {
            bClosedTold = false;
            u32Active = u32Status;
            // The file is checked just before the write (not before the poll), so text
            // read after the file was deleted or filled goes to its successor.
            pthread_mutex_lock(&g_stFilesMutex);
            int s32Ret = switch_file_locked();
            size_t szWritten = 0;
            if (s32Ret == 0 && u32Copied > 0) {
                szWritten = fwrite(pu8Buf, 1, u32Copied, g_pstFile);
                (void)fflush(g_pstFile);
            }
            g_u64Written += szWritten;
            pthread_mutex_unlock(&g_stFilesMutex);
            if (s32Ret != 0) {
                printf("turn to next log file failed. ");
                fflush(stdout);
                set_stop(1);  // ends the loop
                break;
            }
            if (szWritten == 0) {
                STORE_MSG(KV_LOG_LEVEL_WARN, "no things to write.\n");
            }
            break;
        }
        case KV_LOG_WAIT_TIMEOUT:
            bClosedTold = false;
            STORE_MSG(KV_LOG_LEVEL_DEBUG, "Poll time out!\n");
            break;
        case KV_LOG_WAIT_NOT_OPENED:
            // The library was stopped under a running store: wait for a new start.
            if (!bClosedTold) {
                STORE_MSG(KV_LOG_LEVEL_ERROR, "device not opened!\n");
                bClosedTold = true;
            }
            sleep_ms(kPollMs);
            break;
        case KV_LOG_WAIT_POLL_FAILED:
            STORE_MSG(KV_LOG_LEVEL_ERROR, "call poll failed, erron = %d.\n", s32Errno);
            sleep_ms(kIdleMs);
            break;
        default:
            STORE_MSG(KV_LOG_LEVEL_ERROR, "%s ERROR: ioctl UMAP_CMPI_LOG_READ_LOG error!\n", "mpi_log_buffer_read");
            sleep_ms(kIdleMs);
            break;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------- fork

// A forked child has neither the store thread nor the right to its files: it forgets
// them (without flushing the parent's stream), and the locks are taken across fork so
// that the child never inherits one held by a thread it does not have.
void store_fork_prepare() {
    pthread_mutex_lock(&g_stStoreMutex);
    pthread_mutex_lock(&g_stFilesMutex);
    pthread_mutex_lock(&g_stStopMutex);
}
void store_fork_parent() {
    pthread_mutex_unlock(&g_stStopMutex);
    pthread_mutex_unlock(&g_stFilesMutex);
    pthread_mutex_unlock(&g_stStoreMutex);
}
void store_fork_child() {
    if (g_s32OwnerPid != 0) {
        g_s32OwnerPid = 0;
        g_bThreadRunning = false;
        g_pstFile = nullptr;  // the parent's stream: not ours to flush or close
        if (g_s32DirFd >= 0) {
            close(g_s32DirFd);  // our copy of the parent's
            g_s32DirFd = -1;
        }
        g_pu8ReadBuf = nullptr;
        g_u32ReadSize = 0;
        g_bNameSet = false;
        g_s32StopFlag = 1;  // the stop-flag lock is held here
    }
    pthread_mutex_unlock(&g_stStopMutex);
    pthread_mutex_unlock(&g_stFilesMutex);
    pthread_mutex_unlock(&g_stStoreMutex);
}
void store_fork_register() { (void)pthread_atfork(store_fork_prepare, store_fork_parent, store_fork_child); }

// ---------------------------------------------------------------- switching

int mpi_log_store_stop() {
    set_stop(1);
    if (g_bThreadRunning) {
        int s32Err = pthread_join(g_stThread, nullptr);
        if (s32Err != 0) {
            KV_ERR_COMMON("call pthread_join error,errno = %d\n", s32Err);
        }
        g_bThreadRunning = false;
    }
    KV_FREE(kReadBufModule, g_pu8ReadBuf);
    g_pu8ReadBuf = nullptr;
    g_u32ReadSize = 0;
    g_bNameSet = false;
    pthread_mutex_lock(&g_stFilesMutex);
    close_files_locked();
    pthread_mutex_unlock(&g_stFilesMutex);
    g_s32OwnerPid = 0;
    return mpi_log_store_enable(0) == 0 ? 0 : -1;
}

int mpi_log_store_start() {
    uint32_t u32Claimed = 0;
    int s32Ret = mpi_log_status_quiet(nullptr, &u32Claimed);
    if (s32Ret == KV_LOG_DEV_NOT_OPENED) {
        KV_ERR_COMMON("log device not init(usr)!\n");
        return -1;
    }
    if (s32Ret != 0) {
        KV_ERR_COMMON("Call %s Failed, Error Code: [0x%08X]\n", "UMAP_CMPI_LOG_GET_STORE_STATUS",
                      static_cast<unsigned>(s32Ret));
        return -1;
    }
    if (u32Claimed == 1 || store_runs_here()) {
        return 0;  // already on
    }
    (void)pthread_once(&g_stForkOnce, store_fork_register);

    pthread_mutex_lock(&g_stFilesMutex);
    if (g_u64SizeLimit == 0) {
        g_u64SizeLimit = kDefaultLimit;
    }
    pthread_mutex_unlock(&g_stFilesMutex);
    g_s32OwnerPid = getpid();
    g_u32ReadSize = kReadSize;
    if (!g_bNameSet) {
        (void)strcpy_s(g_szFileName, sizeof(g_szFileName), kDefaultName);
        g_bNameSet = true;
    }

    pthread_mutex_lock(&g_stFilesMutex);
    s32Ret = mpi_log_file_open(g_szFileName);
    pthread_mutex_unlock(&g_stFilesMutex);
    auto fail = [](bool bFreeBuf) {
        pthread_mutex_lock(&g_stFilesMutex);
        close_files_locked();
        pthread_mutex_unlock(&g_stFilesMutex);
        if (bFreeBuf) {
            KV_FREE(kReadBufModule, g_pu8ReadBuf);
            g_pu8ReadBuf = nullptr;
        }
        g_u32ReadSize = 0;
        g_s32OwnerPid = 0;
        return -1;
    };
    if (s32Ret != 0) {
        return fail(false);
    }
    g_pu8ReadBuf = static_cast<uint8_t *>(KV_MALLOC(kReadBufModule, kReadSize));
    if (g_pu8ReadBuf == nullptr) {
        KV_ERR_COMMON("alloc buffer failed.\n");
        return fail(false);
    }
    set_stop(0);
    if (pthread_create(&g_stThread, nullptr, mpi_log_store_thread, nullptr) != 0) {
        KV_ERR_COMMON("create thread failed.\n");
        set_stop(1);
        return fail(true);
    }
    g_bThreadRunning = true;
    if (mpi_log_store_enable(1) != 0) {
        (void)mpi_log_store_stop();
        return -1;
    }
    return 0;
}

// Whether this process may stop storing or change its files: 1 yes, 0 no (claimed by
// another process), -1 when the device cannot tell.
int store_permitted() {
    if (store_runs_here()) {
        return 1;
    }
    uint32_t u32Claimed = 0;
    if (mpi_log_get_status(nullptr, &u32Claimed) != 0) {
        KV_ERR_COMMON("check permission failed\n");
        return -1;
    }
    return u32Claimed != 0 ? 0 : 1;
}

int mpi_log_set_file_name(const char *pszFileName) {
    if (pszFileName == nullptr) {
        KV_ERR_COMMON("file_name is null !\n");
        return -1;
    }
    // "." and ".." would make the store's files the directory itself or its parent.
    if (pszFileName[0] == '\0' || strchr(pszFileName, '/') != nullptr || strcmp(pszFileName, ".") == 0 ||
        strcmp(pszFileName, "..") == 0) {
        KV_ERR_COMMON("file_name is invalid !\n");
        return -1;
    }
    if (strnlen(pszFileName, kNameLimit) >= kNameLimit) {
        KV_ERR_COMMON("log file path too long.\n");
        return -1;
    }
    if (store_runs_here()) {
        if (strcmp(pszFileName, g_szFileName) == 0) {
            return -1;  // already storing under this name
        }
        (void)strcpy_s(g_szFileName, sizeof(g_szFileName), pszFileName);
        pthread_mutex_lock(&g_stFilesMutex);
        close_files_locked();
        int s32Ret = mpi_log_file_open(g_szFileName);
        pthread_mutex_unlock(&g_stFilesMutex);
        if (s32Ret != 0) {
            KV_ERR_COMMON("call mpi_log_file_open failed.\n");
            return -1;
        }
    } else {
        (void)strcpy_s(g_szFileName, sizeof(g_szFileName), pszFileName);
    }
    g_bNameSet = true;
    return 0;
}

// bAnySize: a new name was just set, so the limit of the old files does not bind.
int mpi_log_set_file_size(uint32_t u32SizeMiB, bool bAnySize) {
    if (u32SizeMiB == 0) {
        KV_ERR_COMMON("size is invalid !\n");
        return -1;
    }
    pthread_mutex_lock(&g_stFilesMutex);
    uint64_t u64Current = g_u64SizeLimit;
    pthread_mutex_unlock(&g_stFilesMutex);
    if (!bAnySize && static_cast<uint64_t>(u32SizeMiB) * kMiB < u64Current) {
        KV_WARN_COMMON("The new size is smaller than the old one,\nwhich will cause the previous log to be lost.\n");
        return -1;
    }
    uint32_t u32Take = u32SizeMiB;
    if (u32Take < kMinSizeMiB) {
        u32Take = kMinSizeMiB;
    } else if (u32Take > kMaxSizeMiB) {
        KV_WARN_COMMON("Log file size too large,We will set as 30MB.\n");
        u32Take = kMaxSizeMiB;
    }
    pthread_mutex_lock(&g_stFilesMutex);
    g_u64SizeLimit = static_cast<uint64_t>(u32Take) * kMiB;
    pthread_mutex_unlock(&g_stFilesMutex);
    return 0;
}

}  // namespace

extern "C" int kv_mpi_log_store(int s32Enable) {
    if (s32Enable != 0 && s32Enable != 1) {
        KV_ERR_COMMON("store log to file error.\n");
        return -1;
    }
    pthread_mutex_lock(&g_stStoreMutex);
    int s32Ret = 0;
    if (s32Enable == 1) {
        if (mpi_log_store_start() != 0) {
            KV_ERR_COMMON("call mpi_log_store_start failed.\n");
            s32Ret = -1;
        } else {
            KV_NOTICE_COMMON("enable store log to file.\n");
        }
    } else {
        int s32Permit = store_permitted();
        if (s32Permit < 0) {
            s32Ret = -1;
        } else if (s32Permit == 0) {
            KV_WARN_COMMON("You can't stop this!\n");
        } else if (mpi_log_store_stop() != 0) {
            KV_ERR_COMMON("call mpi_log_store_stop failed.\n");
            s32Ret = -1;
        } else {
            KV_NOTICE_COMMON("disable store log to file.\n");
        }
    }
    pthread_mutex_unlock(&g_stStoreMutex);
    return s32Ret;
}

extern "C" int kv_mpi_set_logfile_param(const char *pszFileName, uint32_t u32SizeMiB) {
    pthread_mutex_lock(&g_stStoreMutex);
    int s32Permit = store_permitted();
    if (s32Permit <= 0) {
        if (s32Permit == 0) {
            KV_WARN_COMMON("You can't set log file param!\n");
        }
        pthread_mutex_unlock(&g_stStoreMutex);
        return s32Permit == 0 ? 0 : -1;
    }
    bool bName = mpi_log_set_file_name(pszFileName) == 0;
    if (!bName) {
        KV_ERR_COMMON("call mpi_log_set_file_name failed\n");
    }
    bool bSize = mpi_log_set_file_size(u32SizeMiB, bName) == 0;
    if (bName && !bSize && !store_runs_here()) {
        // A new name drops the old limit: the next start takes the default.
        pthread_mutex_lock(&g_stFilesMutex);
        g_u64SizeLimit = 0;
        pthread_mutex_unlock(&g_stFilesMutex);
    }
    int s32Ret = 0;
    if (bName && !bSize) {
        KV_ERR_COMMON("call mpi_log_set_file_size failed\n");
        KV_WARN_COMMON("set size was failed,but set name success!\n");
    } else if (!bName && bSize) {
        KV_WARN_COMMON("set name was failed,but set size success!\n");
    } else if (!bName && !bSize) {
        KV_ERR_COMMON("call mpi_log_set_file_size failed\n");
        KV_ERR_COMMON("set log file param failed\n");
        s32Ret = -1;
    }
    pthread_mutex_unlock(&g_stStoreMutex);
    return s32Ret;
}

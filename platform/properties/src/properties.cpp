// System properties of the simulated device, shared by every process of one device run.
//
// Storage
//   /dev/__properties__/properties  a fixed-size table mapped MAP_SHARED by every process:
//       a header (futex word, counters, the store lock, injected failures) and 1024
//       entries of name[256] + value[92]. The sandbox gives each run a fresh directory.
//       Names are not bound by the legacy PROP_NAME_MAX (32): like the platform since it
//       lifted that limit, any legal name up to 255 characters is taken.
//   /dev/__properties__/journal     fixed-size records of every set, in sequence order.
//   /data/property/<name>           one file per persist.* property holding its value,
//       written to a temporary file and renamed over, so a restart (a new run over the same
//       /data) finds either the old or the new value. Loaded into the table when a run's
//       first process creates it.
//
// Locks, in order (the store's own log messages wait until this thread holds none):
//   1. flock(LOCK_EX) on the table file: only while a process opens the table, so that one
//      process creates and fills it and the others wait for that.
//   2. the store lock in the header: a process-shared robust mutex held for every read and
//      write of entries, the journal and the persist files. A reader therefore never sees
//      half a value; a writer killed while holding it leaves the lock recoverable.
//   g_openMutex (in-process) only guards opening, before either.
// Waiting: the header's serial counts stored changes; a waiter sleeps on it with a shared
// futex (woken by every change) and re-reads the value.
#include <cutils/properties.h>
#include <properties/base_properties.h>
#include <properties/prop_control.h>

#include <android/log.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr const char *kTag = "kvprop";
constexpr const char *kTablePath = "/dev/__properties__/properties";
constexpr const char *kJournalPath = "/dev/__properties__/journal";
constexpr const char *kPersistDir = "/data/property";
constexpr const char *kPersistPrefix = "persist.";
constexpr uint32_t kMagic = 0x4b565052;  // "KVPR"
constexpr uint32_t kVersion = 2;
constexpr uint32_t kMaxEntries = 1024;
constexpr uint32_t kFailSlots = 8;
constexpr size_t kNameMax = 256;             // with the NUL; PROP_NAME_MAX is legacy
constexpr size_t kValueMax = PROP_VALUE_MAX;  // with the NUL

struct PropFailSlot {
    char szName[kNameMax];
    int32_t s32Count;
    int32_t s32Errno;
};
static_assert(sizeof(PropFailSlot) == 264, "fail slot layout");

struct PropHeader {
    uint32_t u32Magic;
    uint32_t u32Version;
    uint32_t u32Serial;  // futex word: bumped on every stored change
    uint32_t u32Count;   // entries in use
    uint32_t u32JournalSeq;
    uint32_t u32Reserved[3];
    union {
        pthread_mutex_t stMutex;
        uint8_t au8Space[64];
    } uLock;
    PropFailSlot astFail[kFailSlots];
    uint8_t au8Pad[96];
};
static_assert(sizeof(pthread_mutex_t) <= 64, "store lock space");
static_assert(offsetof(PropHeader, u32Serial) == 8, "header layout");
static_assert(offsetof(PropHeader, uLock) == 32, "header layout");
static_assert(offsetof(PropHeader, astFail) == 96, "header layout");
static_assert(sizeof(PropHeader) == 96 + 264 * kFailSlots + 96, "header layout");

struct PropEntry {
    char szName[kNameMax];
    char szValue[kValueMax];
    uint32_t u32Serial;  // the header serial of its last change
};
static_assert(sizeof(PropEntry) == 352, "entry layout");
static_assert(offsetof(PropEntry, szValue) == 256, "entry layout");

struct PropArea {
    PropHeader stHdr;
    PropEntry astEntry[kMaxEntries];
};
static_assert(sizeof(PropArea) == sizeof(PropHeader) + 352 * kMaxEntries, "table layout");

struct PropJournalRec {
    uint32_t u32Seq;
    int32_t s32Pid;
    int32_t s32Result;
    char szWho[16];
    char szName[kNameMax];
    char szValue[kValueMax];
};
static_assert(sizeof(PropJournalRec) == 376, "journal record layout");
static_assert(offsetof(PropJournalRec, szName) == 28, "journal record layout");

std::mutex g_openMutex;
PropArea *g_pstArea = nullptr;  // set once, never unmapped
int g_s32JournalFd = -1;
bool g_bOpenFailed = false;  // logged once

int futex(uint32_t *pu32Addr, int s32Op, uint32_t u32Val, const struct timespec *pstTimeout) {
    return static_cast<int>(syscall(SYS_futex, pu32Addr, s32Op, u32Val, pstTimeout, nullptr, 0));
}

bool starts_with(const char *psz, const char *pszPrefix) { return strncmp(psz, pszPrefix, strlen(pszPrefix)) == 0; }

// Names: 1..255 characters of [A-Za-z0-9_.:@-], no leading or trailing '.', no "..".
bool name_ok(const char *pszName) {
    if (pszName == nullptr) return false;
    size_t szLen = strnlen(pszName, kNameMax);
    if (szLen == 0 || szLen >= kNameMax || pszName[0] == '.' || pszName[szLen - 1] == '.') return false;
    for (size_t i = 0; i < szLen; ++i) {
        char c = pszName[i];
        bool bOk = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                   c == '-' || c == '.' || c == ':' || c == '@';
        if (!bOk || (c == '.' && pszName[i + 1] == '.')) return false;
    }
    return true;
}

void copy_cut(char *pszDest, size_t szDestMax, const char *pszSrc) {
    size_t szLen = pszSrc ? strnlen(pszSrc, szDestMax - 1) : 0;
    if (szLen) memcpy(pszDest, pszSrc, szLen);
    pszDest[szLen] = '\0';
}

// ---------------------------------------------------------------- own messages
// The store's messages are logged only once this thread holds none of its locks: the
// process's logger reads properties itself (log.tag.*).
struct PendingLog {
    int s32Prio;
    std::string strText;
};
thread_local std::vector<PendingLog> t_vecPending;
thread_local int t_s32Held = 0;  // store locks and the open mutex this thread holds

__attribute__((format(printf, 2, 3))) void store_log(int s32Prio, const char *pszFmt, ...) {
    char szText[512];
    va_list ap;
    va_start(ap, pszFmt);
    vsnprintf(szText, sizeof(szText), pszFmt, ap);
    va_end(ap);
    if (t_s32Held > 0) {
        t_vecPending.push_back({s32Prio, szText});
    } else {
        __android_log_write(s32Prio, kTag, szText);
    }
}

void enter_store() { ++t_s32Held; }
void leave_store() {
    if (--t_s32Held > 0 || t_vecPending.empty()) return;
    std::vector<PendingLog> vecOut;
    vecOut.swap(t_vecPending);
    for (const PendingLog &stLog : vecOut) __android_log_write(stLog.s32Prio, kTag, stLog.strText.c_str());
}

// ---------------------------------------------------------------- store lock
class StoreLock {
public:
    explicit StoreLock(PropArea *pstArea) : m_pstMutex(&pstArea->stHdr.uLock.stMutex) {
        enter_store();
        int s32Ret = pthread_mutex_lock(m_pstMutex);
        if (s32Ret == EOWNERDEAD) {
            // A writer died inside: what it left is at worst one entry's value, still
            // NUL-terminated within the entry.
            store_log(ANDROID_LOG_WARN, "store lock recovered from a dead writer");
            pthread_mutex_consistent(m_pstMutex);
            s32Ret = 0;
        }
        m_bLocked = s32Ret == 0;
    }
    ~StoreLock() {
        if (m_bLocked) pthread_mutex_unlock(m_pstMutex);
        leave_store();
    }
    bool locked() const { return m_bLocked; }

private:
    pthread_mutex_t *m_pstMutex;
    bool m_bLocked = false;
};

// ---------------------------------------------------------------- persist files
bool persist_write(const char *pszName, const char *pszValue) {
    if (mkdir(kPersistDir, 0700) != 0 && errno != EEXIST) return false;
    char szPath[300];
    char szTmp[64];
    snprintf(szPath, sizeof(szPath), "%s/%s", kPersistDir, pszName);
    if (pszValue[0] == '\0') {
        return unlink(szPath) == 0 || errno == ENOENT;
    }
    // Not named after the property: a 255-character name leaves no room for a suffix.
    // Writers hold the store lock, so one temporary per process is enough.
    snprintf(szTmp, sizeof(szTmp), "%s/.tmp.%d", kPersistDir, static_cast<int>(getpid()));
    int s32Fd = open(szTmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (s32Fd < 0) return false;
    size_t szLen = strlen(pszValue);
    bool bOk = write(s32Fd, pszValue, szLen) == static_cast<ssize_t>(szLen);
    bOk = close(s32Fd) == 0 && bOk;
    if (!bOk || rename(szTmp, szPath) != 0) {
        unlink(szTmp);
        return false;
    }
    return true;
}

void persist_load(PropArea *pstArea) {
    DIR *pDir = opendir(kPersistDir);
    if (pDir == nullptr) return;
    while (struct dirent *pstEnt = readdir(pDir)) {
        const char *pszName = pstEnt->d_name;
        if (!starts_with(pszName, kPersistPrefix) || !name_ok(pszName)) continue;
        if (pstArea->stHdr.u32Count >= kMaxEntries) break;
        char szPath[300];
        snprintf(szPath, sizeof(szPath), "%s/%s", kPersistDir, pszName);
        int s32Fd = open(szPath, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (s32Fd < 0) continue;
        char szValue[kValueMax + 1];
        ssize_t sLen = read(s32Fd, szValue, sizeof(szValue));
        close(s32Fd);
        if (sLen <= 0 || static_cast<size_t>(sLen) >= kValueMax || memchr(szValue, '\0', sLen) != nullptr) {
            store_log(ANDROID_LOG_WARN, "ignoring unusable %s", szPath);
            continue;
        }
        szValue[sLen] = '\0';
        PropEntry &stEnt = pstArea->astEntry[pstArea->stHdr.u32Count++];
        copy_cut(stEnt.szName, sizeof(stEnt.szName), pszName);
        copy_cut(stEnt.szValue, sizeof(stEnt.szValue), szValue);
        stEnt.u32Serial = 0;
    }
    closedir(pDir);
}

// ---------------------------------------------------------------- opening
bool init_area(PropArea *pstArea) {
    memset(pstArea, 0, sizeof(*pstArea));
    pthread_mutexattr_t stAttr;
    pthread_mutexattr_init(&stAttr);
    pthread_mutexattr_setpshared(&stAttr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&stAttr, PTHREAD_MUTEX_ROBUST);
    int s32Ret = pthread_mutex_init(&pstArea->stHdr.uLock.stMutex, &stAttr);
    pthread_mutexattr_destroy(&stAttr);
    if (s32Ret != 0) return false;
    pstArea->stHdr.u32Version = kVersion;
    persist_load(pstArea);
    __atomic_store_n(&pstArea->stHdr.u32Magic, kMagic, __ATOMIC_RELEASE);
    return true;
}

PropArea *open_area_locked() {
    int s32Fd = open(kTablePath, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (s32Fd < 0) return nullptr;
    PropArea *pstArea = nullptr;
    // Only the creator fills the table; the others wait here until it is done.
    if (flock(s32Fd, LOCK_EX) == 0) {
        struct stat st;
        bool bFresh = fstat(s32Fd, &st) == 0 && st.st_size < static_cast<off_t>(sizeof(PropArea));
        if (!bFresh || ftruncate(s32Fd, sizeof(PropArea)) == 0) {
            void *pMap = mmap(nullptr, sizeof(PropArea), PROT_READ | PROT_WRITE, MAP_SHARED, s32Fd, 0);
            if (pMap != MAP_FAILED) {
                pstArea = static_cast<PropArea *>(pMap);
                // A creator that died half-way left no magic: fill it again.
                bool bReady = __atomic_load_n(&pstArea->stHdr.u32Magic, __ATOMIC_ACQUIRE) == kMagic &&
                              pstArea->stHdr.u32Version == kVersion;
                if (!bReady && !init_area(pstArea)) {
                    munmap(pMap, sizeof(PropArea));
                    pstArea = nullptr;
                }
            }
        }
        flock(s32Fd, LOCK_UN);
    }
    close(s32Fd);  // the mapping stays; the store lock lives inside it
    if (pstArea != nullptr) {
        g_s32JournalFd = open(kJournalPath, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    }
    return pstArea;
}

PropArea *area() {
    PropArea *pstArea = __atomic_load_n(&g_pstArea, __ATOMIC_ACQUIRE);
    if (pstArea != nullptr) return pstArea;
    enter_store();
    {
        std::lock_guard<std::mutex> lock(g_openMutex);
        if (g_pstArea == nullptr) {
            int s32Errno = 0;
            pstArea = open_area_locked();
            s32Errno = errno;
            if (pstArea != nullptr) {
                __atomic_store_n(&g_pstArea, pstArea, __ATOMIC_RELEASE);
            } else if (!g_bOpenFailed) {
                g_bOpenFailed = true;
                store_log(ANDROID_LOG_ERROR, "cannot open the property store %s: %s", kTablePath,
                          strerror(s32Errno));
            }
        }
        pstArea = g_pstArea;
    }
    leave_store();
    return pstArea;
}

// ---------------------------------------------------------------- entries (store lock held)
PropEntry *find_locked(PropArea *pstArea, const char *pszName) {
    uint32_t u32Count = pstArea->stHdr.u32Count;
    for (uint32_t i = 0; i < u32Count && i < kMaxEntries; ++i) {
        if (strncmp(pstArea->astEntry[i].szName, pszName, kNameMax) == 0) return &pstArea->astEntry[i];
    }
    return nullptr;
}

void journal_locked(PropArea *pstArea, const char *pszName, const char *pszValue, int32_t s32Result) {
    PropJournalRec stRec;
    memset(&stRec, 0, sizeof(stRec));
    stRec.u32Seq = ++pstArea->stHdr.u32JournalSeq;
    stRec.s32Pid = static_cast<int32_t>(getpid());
    stRec.s32Result = s32Result;
    copy_cut(stRec.szWho, sizeof(stRec.szWho), program_invocation_short_name);
    copy_cut(stRec.szName, sizeof(stRec.szName), pszName);
    copy_cut(stRec.szValue, sizeof(stRec.szValue), pszValue);
    off_t offPos = static_cast<off_t>(stRec.u32Seq - 1) * static_cast<off_t>(sizeof(stRec));
    if (g_s32JournalFd < 0 || pwrite(g_s32JournalFd, &stRec, sizeof(stRec), offPos) != sizeof(stRec)) {
        store_log(ANDROID_LOG_ERROR, "journal write failed: %s", strerror(errno));
    }
}

int32_t injected_failure_locked(PropArea *pstArea, const char *pszName) {
    for (PropFailSlot &stSlot : pstArea->stHdr.astFail) {
        if (stSlot.s32Count > 0 && strncmp(stSlot.szName, pszName, kNameMax) == 0) {
            --stSlot.s32Count;
            return stSlot.s32Errno;
        }
    }
    return 0;
}

int32_t set_locked(PropArea *pstArea, const char *pszName, const char *pszValue) {
    if (int32_t s32Errno = injected_failure_locked(pstArea, pszName)) return -s32Errno;
    if (starts_with(pszName, "ctl.")) return 0;  // a request to init: recorded, never stored
    PropEntry *pstEnt = find_locked(pstArea, pszName);
    if (starts_with(pszName, "ro.") && pstEnt != nullptr && pstEnt->szValue[0] != '\0') return -EROFS;
    if (pstEnt == nullptr) {
        if (pszValue[0] == '\0' && !starts_with(pszName, kPersistPrefix)) return 0;  // unset stays unset
        if (pstArea->stHdr.u32Count >= kMaxEntries) return -ENOSPC;
        pstEnt = &pstArea->astEntry[pstArea->stHdr.u32Count];
        copy_cut(pstEnt->szName, sizeof(pstEnt->szName), pszName);
        pstEnt->szValue[0] = '\0';
        pstArea->stHdr.u32Count++;
    }
    copy_cut(pstEnt->szValue, sizeof(pstEnt->szValue), pszValue);
    pstEnt->u32Serial = __atomic_add_fetch(&pstArea->stHdr.u32Serial, 1, __ATOMIC_RELEASE);
    if (starts_with(pszName, kPersistPrefix) && !persist_write(pszName, pszValue)) {
        // The running device has the value; only the next boot would miss it.
        store_log(ANDROID_LOG_ERROR, "cannot keep %s under %s: %s", pszName, kPersistDir,
                            strerror(errno));
    }
    return 0;
}

// Copies the value of pszName into szOut (kValueMax bytes); "" when unset or unusable.
void get_value(const char *pszName, char *pszOut) {
    pszOut[0] = '\0';
    if (!name_ok(pszName)) return;
    PropArea *pstArea = area();
    if (pstArea == nullptr) return;
    StoreLock lock(pstArea);
    if (!lock.locked()) return;
    if (PropEntry *pstEnt = find_locked(pstArea, pszName)) {
        copy_cut(pszOut, kValueMax, pstEnt->szValue);
    }
}

bool wait_value(const char *pszName, const char *pszExpected, int64_t s64TimeoutMs) {
    PropArea *pstArea = area();
    if (pstArea == nullptr || !name_ok(pszName)) return false;
    struct timespec stNow;
    clock_gettime(CLOCK_MONOTONIC, &stNow);
    int64_t s64Deadline = stNow.tv_sec * 1000LL + stNow.tv_nsec / 1000000 + s64TimeoutMs;
    for (;;) {
        uint32_t u32Seen = __atomic_load_n(&pstArea->stHdr.u32Serial, __ATOMIC_ACQUIRE);
        char szValue[kValueMax];
        get_value(pszName, szValue);
        if (strcmp(szValue, pszExpected) == 0) return true;
        int64_t s64Slice = 1000;  // re-check now and then even without a wake-up
        if (s64TimeoutMs >= 0) {
            clock_gettime(CLOCK_MONOTONIC, &stNow);
            int64_t s64Left = s64Deadline - (stNow.tv_sec * 1000LL + stNow.tv_nsec / 1000000);
            if (s64Left <= 0) return false;
            if (s64Left < s64Slice) s64Slice = s64Left;
        }
        struct timespec stSlice = {static_cast<time_t>(s64Slice / 1000), static_cast<long>(s64Slice % 1000) * 1000000};
        futex(&pstArea->stHdr.u32Serial, FUTEX_WAIT, u32Seen, &stSlice);
    }
}

int set_value(const char *pszName, const char *pszValue) {
    int32_t s32Result = 0;
    if (!name_ok(pszName) || pszValue == nullptr || strnlen(pszValue, kValueMax) >= kValueMax) {
        s32Result = -EINVAL;
    }
    PropArea *pstArea = area();
    if (pstArea == nullptr) {
        errno = ENODEV;
        return -1;
    }
    {
        StoreLock lock(pstArea);
        if (!lock.locked()) {
            errno = ENOLCK;
            return -1;
        }
        if (s32Result == 0) s32Result = set_locked(pstArea, pszName, pszValue);
        journal_locked(pstArea, pszName ? pszName : "", pszValue ? pszValue : "", s32Result);
    }
    futex(&pstArea->stHdr.u32Serial, FUTEX_WAKE, INT_MAX, nullptr);
    if (s32Result == 0) return 0;
    errno = -s32Result;  // the reason, for tools that report it
    return -1;
}

// strtoimax with the base inferred; whitespace around the number is allowed, other text
// after it ends the number. False when there is no number or it overflows.
bool parse_imax(const char *pszText, intmax_t *ps64Out) {
    char *pszEnd = nullptr;
    errno = 0;
    intmax_t s64Val = strtoimax(pszText, &pszEnd, 0);
    if (pszEnd == pszText || errno == ERANGE) return false;
    *ps64Out = s64Val;
    return true;
}

int bool_value(const char *pszText) {  // 1, 0, or -1 when neither
    static const char *const kTrue[] = {"1", "true", "y", "yes", "on"};
    static const char *const kFalse[] = {"0", "false", "n", "no", "off"};
    for (const char *psz : kTrue)
        if (strcmp(pszText, psz) == 0) return 1;
    for (const char *psz : kFalse)
        if (strcmp(pszText, psz) == 0) return 0;
    return -1;
}

}  // namespace

// ---------------------------------------------------------------- cutils
extern "C" {

int property_get(const char *key, char *value, const char *default_value) {
    if (value == nullptr) return 0;
    get_value(key, value);
    if (value[0] == '\0' && default_value != nullptr) {
        copy_cut(value, kValueMax, default_value);
    }
    return static_cast<int>(strlen(value));
}

int property_set(const char *key, const char *value) { return set_value(key, value); }

int8_t property_get_bool(const char *key, int8_t default_value) {
    char szValue[kValueMax];
    get_value(key, szValue);
    int s32Val = bool_value(szValue);
    return s32Val < 0 ? default_value : static_cast<int8_t>(s32Val);
}

int64_t property_get_int64(const char *key, int64_t default_value) {
    char szValue[kValueMax];
    get_value(key, szValue);
    intmax_t s64Val = 0;
    return parse_imax(szValue, &s64Val) ? static_cast<int64_t>(s64Val) : default_value;
}

int32_t property_get_int32(const char *key, int32_t default_value) {
    char szValue[kValueMax];
    get_value(key, szValue);
    intmax_t s64Val = 0;
    if (!parse_imax(szValue, &s64Val) || s64Val < INT32_MIN || s64Val > INT32_MAX) return default_value;
    return static_cast<int32_t>(s64Val);
}

int property_list(void (*propfn)(const char *key, const char *value, void *cookie), void *cookie) {
    PropArea *pstArea = area();
    if (pstArea == nullptr || propfn == nullptr) return -1;
    std::vector<PropEntry> vecSnap;
    {
        StoreLock lock(pstArea);
        if (!lock.locked()) return -1;
        uint32_t u32Count = pstArea->stHdr.u32Count < kMaxEntries ? pstArea->stHdr.u32Count : kMaxEntries;
        vecSnap.assign(pstArea->astEntry, pstArea->astEntry + u32Count);
    }
    // Called without the lock so that the callback may read or set properties.
    for (const PropEntry &stEnt : vecSnap) {
        if (stEnt.szValue[0] != '\0') propfn(stEnt.szName, stEnt.szValue, cookie);
    }
    return 0;
}

}  // extern "C"

// ---------------------------------------------------------------- base
namespace android {
namespace base {

std::string GetProperty(const std::string &key, const std::string &default_value) {
    char szValue[kValueMax];
    get_value(key.c_str(), szValue);
    return szValue[0] == '\0' ? default_value : std::string(szValue);
}

bool GetBoolProperty(const std::string &key, bool default_value) {
    char szValue[kValueMax];
    get_value(key.c_str(), szValue);
    int s32Val = bool_value(szValue);
    return s32Val < 0 ? default_value : s32Val == 1;
}

// The whole value must be the number (base inferred), within [min, max].
template <typename T>
T GetIntProperty(const std::string &key, T default_value, T min, T max) {
    char szValue[kValueMax];
    get_value(key.c_str(), szValue);
    if (szValue[0] == '\0') return default_value;
    char *pszEnd = nullptr;
    errno = 0;
    long long s64Val = strtoll(szValue, &pszEnd, 0);
    if (errno != 0 || pszEnd == szValue || *pszEnd != '\0' || s64Val < static_cast<long long>(min) ||
        s64Val > static_cast<long long>(max)) {
        return default_value;
    }
    return static_cast<T>(s64Val);
}

template <typename T>
T GetUintProperty(const std::string &key, T default_value, T max) {
    char szValue[kValueMax];
    get_value(key.c_str(), szValue);
    const char *psz = szValue;
    while (*psz == ' ' || *psz == '\t') ++psz;
    if (*psz == '\0' || *psz == '-') return default_value;
    char *pszEnd = nullptr;
    errno = 0;
    unsigned long long u64Val = strtoull(psz, &pszEnd, 0);
    if (errno != 0 || pszEnd == psz || *pszEnd != '\0' || u64Val > static_cast<unsigned long long>(max)) {
        return default_value;
    }
    return static_cast<T>(u64Val);
}

// The instantiations libbase exports.
template int8_t GetIntProperty(const std::string &, int8_t, int8_t, int8_t);
template int16_t GetIntProperty(const std::string &, int16_t, int16_t, int16_t);
template int32_t GetIntProperty(const std::string &, int32_t, int32_t, int32_t);
template int64_t GetIntProperty(const std::string &, int64_t, int64_t, int64_t);
template uint8_t GetUintProperty(const std::string &, uint8_t, uint8_t);
template uint16_t GetUintProperty(const std::string &, uint16_t, uint16_t);
template uint32_t GetUintProperty(const std::string &, uint32_t, uint32_t);
template uint64_t GetUintProperty(const std::string &, uint64_t, uint64_t);

bool SetProperty(const std::string &key, const std::string &value) {
    // A NUL inside would silently shorten the value: refuse it as too long is refused.
    if (value.find('\0') != std::string::npos) return set_value(key.c_str(), nullptr) == 0;
    return set_value(key.c_str(), value.c_str()) == 0;
}

bool WaitForProperty(const std::string &key, const std::string &expected_value,
                     std::chrono::milliseconds relative_timeout) {
    int64_t s64Ms = relative_timeout == std::chrono::milliseconds::max() ? -1 : relative_timeout.count();
    if (s64Ms < -1) s64Ms = 0;
    return wait_value(key.c_str(), expected_value.c_str(), s64Ms);
}

}  // namespace base
}  // namespace android

// ---------------------------------------------------------------- test control
namespace kvprop {

std::vector<JournalEntry> journalSince(uint32_t u32Seq) {
    std::vector<JournalEntry> vecOut;
    PropArea *pstArea = area();
    if (pstArea == nullptr || g_s32JournalFd < 0) return vecOut;
    StoreLock lock(pstArea);
    if (!lock.locked()) return vecOut;
    uint32_t u32Last = pstArea->stHdr.u32JournalSeq;
    for (uint32_t u32 = u32Seq + 1; u32 <= u32Last; ++u32) {
        PropJournalRec stRec;
        off_t offPos = static_cast<off_t>(u32 - 1) * static_cast<off_t>(sizeof(stRec));
        if (pread(g_s32JournalFd, &stRec, sizeof(stRec), offPos) != sizeof(stRec)) break;
        stRec.szWho[sizeof(stRec.szWho) - 1] = '\0';
        stRec.szName[sizeof(stRec.szName) - 1] = '\0';
        stRec.szValue[sizeof(stRec.szValue) - 1] = '\0';
        vecOut.push_back({stRec.u32Seq, stRec.s32Pid, stRec.szWho, stRec.szName, stRec.szValue, stRec.s32Result});
    }
    return vecOut;
}

std::vector<JournalEntry> journal() { return journalSince(0); }

uint32_t lastSeq() {
    PropArea *pstArea = area();
    if (pstArea == nullptr) return 0;
    StoreLock lock(pstArea);
    return lock.locked() ? pstArea->stHdr.u32JournalSeq : 0;
}

bool failNextSets(const std::string &strName, int32_t s32Count, int32_t s32Errno) {
    PropArea *pstArea = area();
    if (pstArea == nullptr || !name_ok(strName.c_str())) return false;
    StoreLock lock(pstArea);
    if (!lock.locked()) return false;
    PropFailSlot *pstFree = nullptr;
    for (PropFailSlot &stSlot : pstArea->stHdr.astFail) {
        if (stSlot.s32Count > 0 && strncmp(stSlot.szName, strName.c_str(), kNameMax) == 0) {
            pstFree = &stSlot;
            break;
        }
        if (pstFree == nullptr && stSlot.s32Count <= 0) pstFree = &stSlot;
    }
    if (pstFree == nullptr) return s32Count <= 0;
    copy_cut(pstFree->szName, sizeof(pstFree->szName), strName.c_str());
    pstFree->s32Errno = s32Errno > 0 ? s32Errno : EIO;
    pstFree->s32Count = s32Count > 0 ? s32Count : 0;
    return true;
}

bool reset() {
    PropArea *pstArea = area();
    if (pstArea == nullptr) return false;
    {
        StoreLock lock(pstArea);
        if (!lock.locked()) return false;
        if (DIR *pDir = opendir(kPersistDir)) {
            while (struct dirent *pstEnt = readdir(pDir)) {
                if (starts_with(pstEnt->d_name, kPersistPrefix)) unlinkat(dirfd(pDir), pstEnt->d_name, 0);
            }
            closedir(pDir);
        }
        memset(pstArea->astEntry, 0, sizeof(pstArea->astEntry));
        memset(pstArea->stHdr.astFail, 0, sizeof(pstArea->stHdr.astFail));
        pstArea->stHdr.u32Count = 0;
        pstArea->stHdr.u32JournalSeq = 0;
        __atomic_add_fetch(&pstArea->stHdr.u32Serial, 1, __ATOMIC_RELEASE);
        if (g_s32JournalFd >= 0 && ftruncate(g_s32JournalFd, 0) != 0) return false;
    }
    futex(&pstArea->stHdr.u32Serial, FUTEX_WAKE, INT_MAX, nullptr);
    return true;
}

}  // namespace kvprop

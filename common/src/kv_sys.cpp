// Start of the library in a process and the requests of the system device.
//
// The start is a small state machine under the system lock: STOPPED -> STARTING ->
// RUNNING -> STOPPING -> STOPPED. Only a successful first start counts; a KV_SYS_Init or
// KV_SYS_DeInit that arrives while another thread starts or stops the library waits on
// g_stSysCond for the outcome. The slow halves of start and stop (statistics and user
// proc, whose worker is joined) run without the system lock, so a proc callback that
// uses a system-device operation never deadlocks against KV_SYS_DeInit.
//
// Lock order: system lock -> module / statistics / user proc locks -> media-memory lock
// -> log lock (a leaf).
#include "kv_sys.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <kv_safestr.h>
#include <os/os_device.h>

#include "kv_log.h"
#include "kv_module.h"
#include "kv_proc.h"
#include "kv_stat.h"
#include "kv_sys_internal.h"

namespace {

// Brings the library up and down for a process and carries requests to the system device. The
// first start opens the device, the log and the module registry under the lock, then statistics
// and user proc without it; the last stop takes them down in the opposite order. The state tells
// other threads to wait during the unlocked part, and the count decides which stop is the last.
// The other calls mostly check their arguments, build a request and send it through one of two
// helpers that take the lock themselves, so they must not be called with it held.
enum SysState { SYS_STOPPED, SYS_STARTING, SYS_RUNNING, SYS_STOPPING };

pthread_mutex_t g_stSysMutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_stSysCond = PTHREAD_COND_INITIALIZER;
// Holds -1 while the device is closed. It is already valid during the unlocked part of a start and
// still valid during that of a stop, so requests work in both.
int g_s32SysFd = -1;
// The number of successful KV_SYS_Init calls not yet matched by KV_SYS_DeInit; it is above 0 while
// the state is SYS_RUNNING.
int g_s32SysInitCount = 0;
SysState g_enSysState = SYS_STOPPED;

#define KV_SDK_VERSION_TEXT "KV_SDK_V1.0.0.0"

// Indexed by the capability type, so the order of the codes is part of the interface. The six
// entries cover types 0 to 5, and KV_SYS_CAP_TYPE_MAX must not exceed 5.
const unsigned long g_aulCapCode[] = {KV_IOC_SYS_GET_CAP0, KV_IOC_SYS_GET_CAP1, KV_IOC_SYS_GET_CAP2,
                                      KV_IOC_SYS_GET_CAP3, KV_IOC_SYS_GET_CAP4, KV_IOC_SYS_GET_CAP5};

// The caller holds the system lock. Setting -1 makes a second call harmless and lets later
// requests see that the device is closed.
void sys_close_device_locked() {
    if (g_s32SysFd >= 0) {
        os_close(g_s32SysFd);
    }
    g_s32SysFd = -1;
}

// Changes the state under the system lock and wakes all waiters, as several threads may be waiting
// in KV_SYS_Init and KV_SYS_DeInit; each checks the state again before it goes on.
void sys_set_state_locked(SysState enState) {
    g_enSysState = enState;
    pthread_cond_broadcast(&g_stSysCond);
}

// Request on the system device only when it is open.
int sys_request_open(unsigned long ulCode, void *pArg) {
    // The check and the request share one hold of the lock, so the descriptor cannot be closed or
    // replaced between them.
    pthread_mutex_lock(&g_stSysMutex);
    int s32Ret = g_s32SysFd < 0 ? -1 : os_ioctl(g_s32SysFd, ulCode, pArg);
    pthread_mutex_unlock(&g_stSysMutex);
    return s32Ret;
}

// Request sent whatever the descriptor (a closed device fails the request itself).
int sys_request_any(unsigned long ulCode, void *pArg) {
    pthread_mutex_lock(&g_stSysMutex);
    int s32Ret = os_ioctl(g_s32SysFd, ulCode, pArg);
    pthread_mutex_unlock(&g_stSysMutex);
    return s32Ret;
}

// Reads a short decimal field out of a longer text. The copy into a buffer of its own ends the
// number after szCount characters; the buffer holds at most 4 and the NUL. strtol skips a leading
// blank, so " 5" gives 5, and base 10 keeps "08" from being read as octal.
int parse_field(const char *pszSrc, size_t szCount, int *ps32Out) {
    char szField[5] = {0};
    if (strncpy_s(szField, sizeof(szField), pszSrc, szCount) != 0) {
        printf("secure func call error\n");
        return -1;
    }
    *ps32Out = static_cast<int>(strtol(szField, nullptr, 10));
    return 0;
}

}  // namespace

extern "C" {

// The entry for other sources, such as the clock controls. It returns -1 while the device is
// closed and otherwise the device's result.
int kv_sys_request(unsigned long ulCode, void *pArg) { return sys_request_open(ulCode, pArg); }

// Starts the library or, if it is running, adds one to the count. A thread that waited out a
// failed start finds SYS_STOPPED and makes a full attempt of its own.
int KV_SYS_Init(void) {
    pthread_mutex_lock(&g_stSysMutex);
    // A loop and not a single test, because a wait can end without cause and another thread may
    // have begun a new start or stop in the meantime.
    while (g_enSysState == SYS_STARTING || g_enSysState == SYS_STOPPING) {
        if (mpi_uproc_on_worker()) {
            // A proc callback would wait for the very thread it runs on.
            pthread_mutex_unlock(&g_stSysMutex);
            KV_ERR_COMMON("KV_SYS_Init must not be called from a proc callback\n");
            return -1;
        }
        pthread_cond_wait(&g_stSysCond, &g_stSysMutex);
    }
    if (g_enSysState == SYS_RUNNING) {
        g_s32SysInitCount++;
        pthread_mutex_unlock(&g_stSysMutex);
        return 0;
    }
    // Set before the lock is first released, so that a second KV_SYS_Init waits and does not run
    // the same steps alongside this one.
    sys_set_state_locked(SYS_STARTING);

    if (g_s32SysFd < 0) {
        g_s32SysFd = os_open(KV_SYS_DEVICE_PATH, O_RDWR);
    }
    if (g_s32SysFd < 0) {
        g_s32SysFd = -1;
        KV_ERR_COMMON("open");
        sys_set_state_locked(SYS_STOPPED);
        pthread_mutex_unlock(&g_stSysMutex);
        return -1;
    }
    int s32Ret = kv_mpi_log_init();
    if (s32Ret != 0) {
        KV_FATAL_COMMON("kv_mpi_log_init failure: %d\n", s32Ret);
        // Each failure undoes just the steps already done, latest first, and sets SYS_STOPPED so
        // that waiting threads wake up and may try again.
        sys_close_device_locked();
        sys_set_state_locked(SYS_STOPPED);
        pthread_mutex_unlock(&g_stSysMutex);
        return -1;
    }
    s32Ret = kv_module_init();
    if (s32Ret != 0) {
        KV_FATAL_COMMON("kv_module_mgr_init failure: %d\n", s32Ret);
        kv_mpi_log_de_init();
        sys_close_device_locked();
        sys_set_state_locked(SYS_STOPPED);
        pthread_mutex_unlock(&g_stSysMutex);
        return -1;
    }
    // From here SYS_STARTING, and no longer the lock, keeps other starts and stops out. The device
    // is already open, so code run by the user proc can send requests.
    pthread_mutex_unlock(&g_stSysMutex);

    bool bOk = false;
    s32Ret = kv_mpi_stat_init();
    if (s32Ret != 0) {
        KV_FATAL_COMMON("kv_mpi_stat_init failure: %d\n", s32Ret);
    } else {
        s32Ret = mpi_uproc_init();
        if (s32Ret != 0) {
            KV_FATAL_COMMON("mpi_uproc_init failure: %d\n", s32Ret);
            // Undone here because the common failure path below covers the module registry, the
            // log and the device, but not statistics.
            kv_mpi_stat_de_init();
        } else {
            bOk = true;
        }
    }

    pthread_mutex_lock(&g_stSysMutex);
    if (bOk) {
        // Set to 1 and not incremented: this thread made the first start, and threads that waited
        // for it add their own share once they see SYS_RUNNING.
        g_s32SysInitCount = 1;
        sys_set_state_locked(SYS_RUNNING);
        KV_INFO_COMMON("kv_sys_init init OK\n");
        pthread_mutex_unlock(&g_stSysMutex);
        return 0;
    }
    kv_module_de_init();
    kv_mpi_log_de_init();
    sys_close_device_locked();
    sys_set_state_locked(SYS_STOPPED);
    pthread_mutex_unlock(&g_stSysMutex);
    return -1;
}

// Gives back one KV_SYS_Init and stops the library with the last one. It returns 0 in every case,
// also when the library is not running, so surplus calls do nothing.
int KV_SYS_DeInit(void) {
    pthread_mutex_lock(&g_stSysMutex);
    // On the proc worker it does not wait, since a stop in progress is itself waiting for that
    // thread; the next check then sees a state other than SYS_RUNNING and returns 0.
    while ((g_enSysState == SYS_STARTING || g_enSysState == SYS_STOPPING) && !mpi_uproc_on_worker()) {
        pthread_cond_wait(&g_stSysCond, &g_stSysMutex);
    }
    if (g_enSysState != SYS_RUNNING || g_s32SysInitCount <= 0) {
        pthread_mutex_unlock(&g_stSysMutex);
        return 0;
    }
    // After two starts the first call takes the count from 2 to 1 and returns; the second takes it
    // to 0 and goes on to stop the library.
    if (--g_s32SysInitCount > 0) {
        pthread_mutex_unlock(&g_stSysMutex);
        return 0;
    }
    sys_set_state_locked(SYS_STOPPING);
    pthread_mutex_unlock(&g_stSysMutex);

    // Without the system lock: the worker's callbacks may still use the system device.
    mpi_uproc_de_init();
    // Statistics close after the proc worker has ended, the reverse of the start, so callbacks
    // still find them open.
    kv_mpi_stat_de_init();

    pthread_mutex_lock(&g_stSysMutex);
    // The log outlives the module registry, whose shutdown still writes a message. The state
    // becomes SYS_STOPPED last, when a new start can find everything closed.
    kv_module_de_init();
    kv_mpi_log_de_init();
    sys_close_device_locked();
    sys_set_state_locked(SYS_STOPPED);
    pthread_mutex_unlock(&g_stSysMutex);
    return 0;
}

// Reports when this source was compiled, as numbers. The fields are written one after another, so
// a failure can leave the record partly filled.
int KV_SYS_GetBuildTime(KV_SYS_BUILD_TIME_RECORD_S *pstTime) {
    if (pstTime == nullptr) {
        KV_ERR_COMMON("null ptr!\n");
        return -1;
    }
    static const char *const s_apszMonth[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const char *pszDate = __DATE__;  // "Mmm dd yyyy"
    const char *pszTime = __TIME__;  // "hh:mm:ss"
    for (int i = 0; i < 12; i++) {
        if (strncmp(pszDate, s_apszMonth[i], 3) == 0) {
            // The table index is one below the month number: "Mar" is found at index 2 and gives
            // 3.
            pstTime->s32Month = i + 1;
            break;
        }
    }
    // The offsets follow the fixed layout of the two texts: day at 4 and year at 7 in the date;
    // hour at 0, minute at 3 and second at 6 in the time.
    if (parse_field(pszDate + 4, 2, &pstTime->s32Day) != 0 || parse_field(pszDate + 7, 4, &pstTime->s32Year) != 0 ||
        parse_field(pszTime, 2, &pstTime->s32Hour) != 0 || parse_field(pszTime + 3, 2, &pstTime->s32Minute) != 0 ||
        parse_field(pszTime + 6, 2, &pstTime->s32Second) != 0) {
        printf("call sys_get_build_time_data failed\n");
        return -1;
    }
    return 0;
}

// Lets the device fill the record, then adds the library's own version text and tag. It fails
// while the system device is closed, so it needs a successful KV_SYS_Init.
int KV_SYS_GetVersion(KV_SYS_VERSION_RECORD_S *pstVersion) {
    if (pstVersion == nullptr) {
        KV_ERR_COMMON("null ptr!\n");
        return -1;
    }
    pthread_mutex_lock(&g_stSysMutex);
    if (g_s32SysFd < 0) {
        pthread_mutex_unlock(&g_stSysMutex);
        return -1;
    }
    if (os_ioctl(g_s32SysFd, KV_IOC_SYS_GET_SYS_VERSION, pstVersion) != 0) {
        pthread_mutex_unlock(&g_stSysMutex);
        KV_ERR_COMMON("ioctl SYS_GET_SYS_VERSION error!\n");
        return -1;
    }
    // Written after the request, because the device is handed the whole record and could overwrite
    // text placed there earlier. A negative length is treated as a failure.
    int s32Len = snprintf_s(pstVersion->aszVersion, sizeof(pstVersion->aszVersion),
                            sizeof(pstVersion->aszVersion) - 1, "SDK_VERSION:[%s] Build Time:[%s, %s]",
                            KV_SDK_VERSION_TEXT, __DATE__, __TIME__);
    pthread_mutex_unlock(&g_stSysMutex);
    if (s32Len < 0) {
        KV_ERR_COMMON("call snprintf_s failed!\n");
        return -1;
    }
    pstVersion->u32Tag = 0x43;
    return 0;
}

int KV_SYS_GetChipCapability(uint32_t u32Type, int32_t *ps32Value) {
    if (ps32Value == nullptr) {
        KV_ERR_COMMON("null ptr!\n");
        return -1;
    }
    // Guards the table lookup below; the type is unsigned, so the upper bound is the only one
    // needed.
    if (u32Type > KV_SYS_CAP_TYPE_MAX) {
        KV_ERR_COMMON("invalid chip attrs type!\n");
        return -1;
    }
    // The device writes to a local, and the caller's variable changes only if the request
    // succeeds.
    int32_t s32Value = 0;
    int s32Ret = sys_request_open(g_aulCapCode[u32Type], &s32Value);
    if (s32Ret == 0) {
        *ps32Value = s32Value;
    }
    return s32Ret;
}

// Joins two requests with the lock released between them. If the second fails, u32ChipAttr is
// already set while u64DieId keeps its old value, so the record counts only when the result is 0.
int KV_SYS_GetChipAttr(KV_SYS_CHIP_ATTR_RECORD_S *pstAttr) {
    if (pstAttr == nullptr) {
        KV_ERR_COMMON("null ptr!\n");
        return -1;
    }
    uint32_t u32Attr = 0;
    if (sys_request_open(KV_IOC_SYS_GET_CAP0, &u32Attr) != 0) {
        return -1;
    }
    pstAttr->u32ChipAttr = u32Attr;
    uint64_t u64DieId = 0;
    if (sys_request_open(KV_IOC_SYS_GET_DIE_ID, &u64DieId) != 0) {
        KV_ERR_COMMON("Get ChipAttr DIEID error!\n");
        return -1;
    }
    pstAttr->u64DieId = u64DieId;
    return 0;
}

int KV_SYS_GetMemConfig(void *pMemConfig8) {
    if (pMemConfig8 == nullptr) {
        KV_ERR_COMMON("Get DDRConf ptr!\n");
        return -1;
    }
    // The device writes straight into the caller's buffer, which must be large enough for this
    // request; its size is not checked.
    return sys_request_open(KV_IOC_SYS_GET_MEM_CONFIG, pMemConfig8);
}

int KV_SYS_SetConf(const void *pConf4) {
    if (pConf4 == nullptr) {
        KV_ERR_COMMON("set pst_sys_conf ptr!\n");
        return -1;
    }
    uint32_t u32Conf = 0;
    // The four bytes go through an aligned local, so the caller's pointer may have any alignment
    // and its data stays unchanged.
    memcpy(&u32Conf, pConf4, sizeof(u32Conf));
    return sys_request_open(KV_IOC_SYS_SET_CONF, &u32Conf);
}

int KV_SYS_GetConf(void *pConf4) {
    if (pConf4 == nullptr) {
        KV_ERR_COMMON("get pst_sys_conf ptr!\n");
        return -1;
    }
    return sys_request_open(KV_IOC_SYS_GET_CONF, pConf4);
}

// Takes the type as given and refuses one above the maximum, unlike KV_SYS_SetPolicy, which maps
// it first. The closed device is not tested beforehand; the request itself then fails.
int kv_mpi_sys_set_policy(uint32_t u32PolicyType, const uint32_t au32Policy[2]) {
    if (u32PolicyType > KV_SYS_POLICY_TYPE_MAX) {
        KV_ERR_COMMON("policy_type is error, type:%d!\n", static_cast<int>(u32PolicyType));
        return -1;
    }
    if (au32Policy == nullptr) {
        KV_ERR_COMMON("set policy is null point!\n");
        return -1;
    }
    KV_SYS_POLICY_REQUEST_S stReq = {u32PolicyType, {au32Policy[0], au32Policy[1]}};
    if (sys_request_any(KV_IOC_SYS_SET_POLICY, &stReq) != 0) {
        KV_ERR_COMMON("Set policy Info error!\n");
        return -1;
    }
    return 0;
}

int kv_mpi_sys_get_policy(uint32_t u32PolicyType, uint32_t au32Policy[2]) {
    if (u32PolicyType > KV_SYS_POLICY_TYPE_MAX) {
        KV_ERR_COMMON("policy_type is error, type:%d!\n", static_cast<int>(u32PolicyType));
        return -1;
    }
    if (au32Policy == nullptr) {
        KV_ERR_COMMON("get policy is null point!\n");
        return -1;
    }
    KV_SYS_POLICY_REQUEST_S stReq = {u32PolicyType, {0, 0}};
    if (sys_request_any(KV_IOC_SYS_GET_POLICY, &stReq) != 0) {
        KV_ERR_COMMON("get policy Info error!\n");
        return -1;
    }
    // Both words are copied out after success, so on failure this function leaves the caller's
    // array as it was.
    au32Policy[0] = stReq.au32Policy[0];
    au32Policy[1] = stReq.au32Policy[1];
    return 0;
}

int KV_SYS_SetPolicy(uint32_t u32PolicyType, const uint32_t au32Policy[2]) {
    if (au32Policy == nullptr) {
        KV_ERR_COMMON("set policy is null point!\n");
        return -1;
    }
    // Types 0 to 4 pass unchanged and everything above becomes 7: 3 stays 3, while 5, 6 and 100
    // all turn into 7. An unknown type is therefore not reported as such.
    uint32_t u32Type = u32PolicyType <= 4 ? u32PolicyType : 7;
    if (kv_mpi_sys_set_policy(u32Type, au32Policy) != 0) {
        KV_ERR_COMMON("set policy failed !\n");
        return -1;
    }
    return 0;
}

int KV_SYS_GetPolicy(uint32_t u32PolicyType, uint32_t au32Policy[2]) {
    if (au32Policy == nullptr) {
        KV_ERR_COMMON("get policy is null point!\n");
        return -1;
    }
    // Clears the first word before the request, so after a failure it reads 0 while the second
    // keeps the caller's value.
    au32Policy[0] = 0;
    uint32_t u32Type = u32PolicyType <= 4 ? u32PolicyType : 7;
    if (kv_mpi_sys_get_policy(u32Type, au32Policy) != 0) {
        KV_ERR_COMMON("get policy failed !\n");
        return -1;
    }
    return 0;
}

// Address and value are passed on without any check, so the caller answers for both.
int KV_SYS_WriteRegister(uint32_t u32Addr, uint32_t u32Value) {
    KV_SYS_REGISTER_REQUEST_S stReq = {u32Addr, u32Value};
    return sys_request_open(KV_IOC_SYS_WRITE_REGISTER, &stReq);
}

int KV_SYS_ReadRegister(uint32_t u32Addr, uint32_t *pu32Value) {
    if (pu32Value == nullptr) {
        KV_ERR_COMMON("value is null\n");
        return -1;
    }
    // The record carries the address in and the value out; the caller's variable is written only
    // when the read succeeded.
    KV_SYS_REGISTER_REQUEST_S stReq = {u32Addr, 0};
    int s32Ret = sys_request_open(KV_IOC_SYS_READ_REGISTER, &stReq);
    if (s32Ret == 0) {
        *pu32Value = stReq.u32Value;
    }
    return s32Ret;
}

int KV_SYS_GetTimeStampMs(uint32_t *pu32TimeMs) {
    if (pu32TimeMs == nullptr) {
        KV_ERR_COMMON("null pointer error\n");
        return -1;
    }
    return sys_request_open(KV_IOC_SYS_GET_TIMESTAMPMS, pu32TimeMs);
}

int KV_SYS_SetLogLevel(uint32_t u32ModuleIdx, uint32_t u32Level) { return kv_mpi_log_level_set(u32ModuleIdx, u32Level); }

int KV_SYS_LogStore(int s32Enable) { return kv_mpi_log_store(s32Enable); }

// Sends a strategy block for the window index, 0 to 254. The caller's buffer must hold as many
// bytes as au8Strategy, since that many are copied whatever its real size.
int kv_mpi_sys_set_hdr_strategy_info(uint32_t u32WinIndex, uint32_t u32Word, const void *pStrategy32) {
    if (u32WinIndex > 254 || pStrategy32 == nullptr) {
        KV_ERR_COMMON("The param is out of range!\n");
        return -1;
    }
    KV_SYS_HDR_STRATEGY_REQUEST_S stReq;
    // Clears the whole record, so that fields not set below, u32Window among them, reach the
    // device as 0.
    memset_s(&stReq, sizeof(stReq), 0, sizeof(stReq));
    stReq.u32WinIndex = u32WinIndex;
    stReq.u32Word2 = u32Word;
    if (memcpy_s(stReq.au8Strategy, sizeof(stReq.au8Strategy), pStrategy32, sizeof(stReq.au8Strategy)) != 0) {
        KV_ERR_COMMON("secure func call error\n");
        return -1;
    }
    if (sys_request_any(KV_IOC_SYS_SET_HDR_STRATEGY, &stReq) != 0) {
        KV_ERR_COMMON("Set Hdr Strategy Info error!\n");
        return -1;
    }
    return 0;
}

int kv_mpi_sys_get_hdr_strategy_by_window(uint32_t u32Window, void *pStrategy32) {
    if (pStrategy32 == nullptr) {
        KV_ERR_COMMON("The param is out of range!\n");
        return -1;
    }
    KV_SYS_HDR_STRATEGY_REQUEST_S stReq;
    memset_s(&stReq, sizeof(stReq), 0, sizeof(stReq));
    // The query names the window in u32Window, whereas the setter uses u32WinIndex, and no range
    // is checked here.
    stReq.u32Window = u32Window;
    if (sys_request_any(KV_IOC_SYS_GET_HDR_STRATEGY, &stReq) != 0) {
        KV_ERR_COMMON("Get Hdr Strategy Info error!\n");
        return -1;
    }
    // Copied out only after a successful request, so a refused one leaves the caller's buffer
    // alone.
    if (memcpy_s(pStrategy32, sizeof(stReq.au8Strategy), stReq.au8Strategy, sizeof(stReq.au8Strategy)) != 0) {
        KV_ERR_COMMON("secure func call error\n");
        return -1;
    }
    return 0;
}

int kv_mpi_sys_add_window_attach_info(const KV_SYS_WIN_ATTACH_INFO_S *pstInfo) {
    if (pstInfo == nullptr) {
        KV_ERR_COMMON("The param pstWinAttachInfo is NULL!\n");
        return -1;
    }
    // Works on a copy because the request takes a writable pointer, while the caller's record is
    // const and must not change.
    KV_SYS_WIN_ATTACH_INFO_S stReq = *pstInfo;
    if (sys_request_any(KV_IOC_SYS_ADD_WIN_ATTACH, &stReq) != 0) {
        KV_ERR_COMMON("Add window attach info error!\n");
        return -1;
    }
    return 0;
}

// Takes the same kind of record as the add call and sends it whole, with no check of its contents;
// whether it matches an attachment is left to the device.
int kv_mpi_sys_del_window_attach_info(const KV_SYS_WIN_ATTACH_INFO_S *pstInfo) {
    if (pstInfo == nullptr) {
        KV_ERR_COMMON("The param pstWinAttachInfo is NULL!\n");
        return -1;
    }
    KV_SYS_WIN_ATTACH_INFO_S stReq = *pstInfo;
    if (sys_request_any(KV_IOC_SYS_DEL_WIN_ATTACH, &stReq) != 0) {
        KV_ERR_COMMON("Del window attach info error!\n");
        return -1;
    }
    return 0;
}

}  // extern "C"

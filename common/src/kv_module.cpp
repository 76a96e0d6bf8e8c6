// Module registry: a thin client of the module device, which hands out and keeps the ids.
// The module lock serialises this process's requests on the device.
#include "kv_module.h"

#include <fcntl.h>
#include <pthread.h>
#include <string.h>

#include <kv_safestr.h>
#include <os/os_device.h>

#include "kv_ioctl_defs.h"
#include "kv_log.h"

namespace {

// Keeps one descriptor on the module device and turns calls about module names and ids into
// requests on it. Each request runs under the mutex together with the check that the descriptor is
// open, so a close in another thread cannot fall between the two. Registration by name is built
// from the other pieces: it opens the device if needed, looks the name up and, when the name is
// new, registers it under the id that the lookup returned. The remaining operations expect
// kv_module_init to have run and fail while the device is closed.
pthread_mutex_t g_stModuleMutex = PTHREAD_MUTEX_INITIALIZER;
int g_s32ModuleFd = -1;
// kv_module_get_module_name returns the name inside this record: one per thread, so that
// a name stays valid until the same thread asks again, whatever other threads do.
thread_local KV_MODULE_REQUEST_S g_stModuleInfo;

// A failed lock is logged and the caller carries on. The mutex is not recursive, so a function
// that holds it must not call another one here that takes it.
void module_lock() {
    if (pthread_mutex_lock(&g_stModuleMutex) != 0) {
        KV_ERR_COMMON("module_lock error\n");
    }
}

void module_unlock() {
    if (pthread_mutex_unlock(&g_stModuleMutex) != 0) {
        KV_ERR_COMMON("module_unlock error\n");
    }
}

// Returns the device's own result, or -1 while the descriptor is closed; the answer is written
// into the caller's record.
int name_lookup(KV_MODULE_NAME_LOOKUP_S *pstLookup) {
    module_lock();
    int s32Ret = g_s32ModuleFd < 0 ? -1 : os_ioctl(g_s32ModuleFd, KV_IOC_MODULE_LOOKUP, pstLookup);
    module_unlock();
    return s32Ret;
}

}  // namespace

extern "C" {

// Opens the device once; a later call finds the descriptor and succeeds without reopening. Nothing
// is counted, so a single kv_module_de_init closes it however many times this ran.
int kv_module_init(void) {
    module_lock();
    if (g_s32ModuleFd < 0) {
        g_s32ModuleFd = os_open(KV_MODULE_DEVICE_PATH, O_RDWR);
    }
    // The outcome is kept in a local because the descriptor may change as soon as the lock is
    // released.
    bool bOpen = g_s32ModuleFd >= 0;
    if (!bOpen) {
        g_s32ModuleFd = -1;
    }
    module_unlock();
    if (!bOpen) {
        KV_ERR_COMMON("open %s failure\n", "kv_module");
        return -1;
    }
    KV_INFO_COMMON("success and malloc module header the heap memory.\n");
    return 0;
}

int kv_module_de_init(void) {
    module_lock();
    if (g_s32ModuleFd >= 0) {
        os_close(g_s32ModuleFd);
    }
    g_s32ModuleFd = -1;
    module_unlock();
    KV_INFO_COMMON("has been called and free the heap memory,successfully.\n");
    return 0;
}

// Adds a name under an id chosen by the caller. Both the descriptor and the name are checked under
// the lock, so every early return has to unlock first.
int KV_MODULE_Register(uint32_t u32ModuleID, const char *pszModuleName) {
    module_lock();
    if (g_s32ModuleFd < 0) {
        module_unlock();
        KV_ERR_COMMON("param invalid!\n");
        return -1;
    }
    // Looking one character past the limit is enough to tell a name that just fits from one too
    // long, without scanning the rest of a long string.
    if (pszModuleName == nullptr || pszModuleName[0] == '\0' ||
        strnlen(pszModuleName, KV_MODULE_NAME_MAX + 1) > KV_MODULE_NAME_MAX) {
        module_unlock();
        KV_ERR_COMMON("name invalid!\n");
        return -1;
    }
    KV_MODULE_REQUEST_S stReq;
    memset_s(&stReq, sizeof(stReq), 0, sizeof(stReq));
    stReq.u32ModuleID = u32ModuleID;
    if (strncpy_s(stReq.aszModuleName, sizeof(stReq.aszModuleName), pszModuleName, KV_MODULE_NAME_MAX) != 0) {
        module_unlock();
        KV_ERR_COMMON("secure func call error\n");
        return -1;
    }
    int s32Ret = os_ioctl(g_s32ModuleFd, KV_IOC_MODULE_ADD, &stReq);
    module_unlock();
    if (s32Ret != 0) {
        KV_ERR_COMMON("add module fail:%#x!\n", static_cast<unsigned>(s32Ret));
        return -1;
    }
    KV_INFO_COMMON("st_module %s and module ID = 0x%08x\n", pszModuleName, stReq.u32ModuleID);
    return 0;
}

// Returns the existing id of a name or registers the name. The output is written on success alone;
// a failed lookup hands back the device's result, other failures -1.
int KV_MODULE_RegisterByName(const char *pszModuleName, uint32_t *pu32ModuleID) {
    if (pszModuleName == nullptr || pszModuleName[0] == '\0' || pu32ModuleID == nullptr ||
        strnlen(pszModuleName, KV_MODULE_BYNAME_MAX + 1) > KV_MODULE_BYNAME_MAX) {
        KV_ERR_COMMON("name invalid!\n");
        return -1;
    }
    KV_MODULE_NAME_LOOKUP_S stLookup;
    memset_s(&stLookup, sizeof(stLookup), 0, sizeof(stLookup));
    if (strncpy_s(stLookup.aszModuleName, sizeof(stLookup.aszModuleName), pszModuleName, KV_MODULE_BYNAME_MAX) != 0) {
        KV_ERR_COMMON("secure func call error\n");
        return -1;
    }
    // The lock is released before kv_module_init is called, since that function takes it again and
    // would block on its own thread.
    module_lock();
    bool bClosed = g_s32ModuleFd < 0;
    module_unlock();
    if (bClosed) {
        (void)kv_module_init();  // a failed open fails the lookup below
    }

    // Two registrations of one name can cross (threads or processes): when the add fails
    // because the other won, the second lookup finds the name registered.
    for (int s32Try = 0; s32Try < 2; s32Try++) {
        // Each try starts from a clean copy, because the lookup writes its id and status into the
        // record.
        KV_MODULE_NAME_LOOKUP_S stReq = stLookup;
        int s32Ret = name_lookup(&stReq);
        if (s32Ret != 0) {
            return s32Ret;
        }
        // Status 1 means the name is registered and the id is its own; status 0 means it is free
        // and the id is the one to register it with.
        if (stReq.u32Status == 1) {
            *pu32ModuleID = stReq.u32ModuleID;
            KV_INFO_COMMON("HAD_REGISTERED %s %d\n", pszModuleName, static_cast<int>(stReq.u32ModuleID));
            return 0;
        }
        if (stReq.u32Status != 0) {
            KV_ERR_COMMON("unknown lookup status %u\n", stReq.u32Status);
            return -1;
        }
        if (KV_MODULE_Register(stReq.u32ModuleID, pszModuleName) == 0) {
            *pu32ModuleID = stReq.u32ModuleID;
            KV_INFO_COMMON("FIRST REGISTER %s %d\n", pszModuleName, static_cast<int>(stReq.u32ModuleID));
            return 0;
        }
    }
    return -1;
}

// Fetches the module's record by id first and deletes with that same record, both under one lock.
// If the fetch fails, nothing is deleted and its result is returned.
int KV_MODULE_UnRegister(uint32_t u32ModuleID) {
    module_lock();
    if (g_s32ModuleFd < 0) {
        module_unlock();
        return -1;
    }
    KV_MODULE_REQUEST_S stReq;
    memset_s(&stReq, sizeof(stReq), 0, sizeof(stReq));
    stReq.u32ModuleID = u32ModuleID;
    int s32Ret = os_ioctl(g_s32ModuleFd, KV_IOC_MODULE_GET, &stReq);
    if (s32Ret == 0) {
        s32Ret = os_ioctl(g_s32ModuleFd, KV_IOC_MODULE_DEL, &stReq);
    }
    module_unlock();
    return s32Ret;
}

uint32_t kv_module_get_module_id(const char *pszModuleName) {
    if (pszModuleName == nullptr) {
        KV_ERR_COMMON("param invalid!\n");
        return KV_MODULE_INVALID_ID;
    }
    KV_MODULE_REQUEST_S stReq;
    memset_s(&stReq, sizeof(stReq), 0, sizeof(stReq));
    // Bounded by the caller's string, never read past its end.
    if (strncpy_s(stReq.aszModuleName, sizeof(stReq.aszModuleName), pszModuleName, KV_MODULE_NAME_MAX) != 0) {
        KV_ERR_COMMON("secure func call error\n");
        return KV_MODULE_INVALID_ID;
    }
    stReq.aszModuleName[sizeof(stReq.aszModuleName) - 1] = '\0';
    // Preset after the clearing, so that the id starts as the invalid value and not as 0.
    stReq.u32ModuleID = KV_MODULE_INVALID_ID;
    module_lock();
    if (g_s32ModuleFd < 0) {
        module_unlock();
        KV_ERR_COMMON("deveice not open!\n");
        return KV_MODULE_INVALID_ID;
    }
    int s32Ret = os_ioctl(g_s32ModuleFd, KV_IOC_MODULE_GET, &stReq);
    module_unlock();
    return s32Ret == 0 ? stReq.u32ModuleID : KV_MODULE_INVALID_ID;
}

// Returns null on failure. Once the device is known to be open, the thread's record is cleared, so
// even a failed call wipes the name this thread got earlier.
const char *kv_module_get_module_name(uint32_t u32ModuleID) {
    module_lock();
    if (g_s32ModuleFd < 0) {
        module_unlock();
        KV_ERR_COMMON("param invalid!\n");
        return nullptr;
    }
    memset_s(&g_stModuleInfo, sizeof(g_stModuleInfo), 0, sizeof(g_stModuleInfo));
    g_stModuleInfo.u32ModuleID = u32ModuleID;
    int s32Ret = os_ioctl(g_s32ModuleFd, KV_IOC_MODULE_GET, &g_stModuleInfo);
    // Forces an end to the string, whatever the device wrote into the name field.
    g_stModuleInfo.aszModuleName[sizeof(g_stModuleInfo.aszModuleName) - 1] = '\0';
    module_unlock();
    return s32Ret == 0 ? g_stModuleInfo.aszModuleName : nullptr;
}

}  // extern "C"

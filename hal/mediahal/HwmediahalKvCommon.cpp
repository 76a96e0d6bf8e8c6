// The common-library proxy sub-service over the real common library of this process.
//
// Locks, in order: the operations lock (binder threads only: serialises every change of
// the entry and directory tables with its library call) -> the table lock (a leaf: the
// entry table and the directory names; the worker's show and command functions take only
// this one, copy what they need and call the client without it). The callback slot's lock
// is a leaf of its own. No lock is held while the client is called, so a client may call
// the service back from its ProcShow/ProcCmd (except to stop the library, see the header).
//
// The worker may be handed the private data of an entry removed after its request was
// queued: the show and command functions never read a key block that the table does not
// hold, and a key block is freed only after the library removed its entry.
#include "HwmediahalKvCommon.h"

#include "HwmediahalCallbackSlot.h"

#include <kv_module.h>
#include <kv_safestr.h>
#include <kv_sys.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

MH_NS_BEGIN

namespace {

// Never destroyed: the library's worker may still call in while the process exits.
struct ProcState {
    std::mutex opsMutex;
    std::mutex tableMutex;
    HwProcEntryDat g_astEntryCallBack[kProcEntryMax] = {};
    char* g_procDirName[kProcDirMax] = {};
    HwmediahalCallbackSlot g_procCallback;
    sp<MediaProcDeathRecipient> g_procDeathRecipient;  // under opsMutex
    std::atomic<int> s32InClient{0};                   // proc requests waiting for the client
};

ProcState& proc() {
    static auto* s = new ProcState;
    return *s;
}

// A name as the tables keep it: at most 63 characters.
std::string kept(const char* pszName) { return std::string(pszName).substr(0, kProcNameSize - 1); }

void copyName(const char* pszFunc, char (&szDst)[kProcNameSize], const std::string& strName) {
    errno_t err = memset_s(szDst, sizeof(szDst), 0, sizeof(szDst));
    if (err != 0) MH_LOGE_RAW("[%s:%d] memset_s failed return:%d.", pszFunc, __LINE__, err);
    err = strncpy_s(szDst, sizeof(szDst), strName.c_str(), kProcNameSize - 1);
    if (err != 0) MH_LOGE_RAW("[%s:%d] strncpy_s failed return:%d.", pszFunc, __LINE__, err);
}

// Table lock held.
HwProcEntryDat* findEntry(uint32_t u32ModuleId, const std::string& strName) {
    for (HwProcEntryDat& e : proc().g_astEntryCallBack) {
        if (e.u32ModuleId != 0 && e.u32ModuleId == u32ModuleId && strName == e.szEntryName) return &e;
    }
    return nullptr;
}

// Table lock held: clears the entry; its key block is the caller's to free.
HwProcEntryKeyDat* clearEntry(const char* pszFunc, HwProcEntryDat* pstEntry) {
    HwProcEntryKeyDat* pstKey = pstEntry->pstKey;
    pstEntry->u32ModuleId = 0;
    pstEntry->u64ShowCookie = 0;
    pstEntry->u64CmdCookie = 0;
    pstEntry->u64PrivData = 0;
    pstEntry->pstKey = nullptr;
    copyName(pszFunc, pstEntry->szEntryName, "");
    copyName(pszFunc, pstEntry->szDirName, "");
    return pstKey;
}

struct Request {
    uint64_t u64Cookie;
    uint64_t u64PrivData;
};

// What the worker needs of the entry whose key block pPrivData is; false when the table
// holds no such block (never read then).
bool requestOf(void* pPrivData, bool bShow, Request* pstReq) {
    std::lock_guard<std::mutex> l(proc().tableMutex);
    for (const HwProcEntryDat& e : proc().g_astEntryCallBack) {
        if (e.u32ModuleId == 0 || e.pstKey != pPrivData) continue;
        if (e.pstKey->u32ModuleId != e.u32ModuleId || strcmp(e.pstKey->szEntryName, e.szEntryName) != 0) continue;
        pstReq->u64Cookie = bShow ? e.u64ShowCookie : e.u64CmdCookie;
        pstReq->u64PrivData = e.u64PrivData;
        return true;
    }
    return false;
}

// Calls the client (fnCall) and puts its text at the start of the show buffer: at most
// the count it gives, the bytes it sent and the buffer's size. -1 when it never answered.
template <typename FN>
int askClient(kvPROC_SHOW_BUFFER_S* pstBuf, FN fnCall) {
    sp<IHwmediahalCallBack> callback = proc().g_procCallback.get();
    if (callback == nullptr) return -1;
    int s32Result = -1;
    auto fnAnswer = [&](int32_t s32Status, const ProcShowBuf& stText) {
        s32Result = s32Status;
        if (s32Status != 0) return;
        size_t n = std::min<size_t>({stText.u32Count2, stText.vecText.size(), pstBuf->u32Size});
        if (n == 0) return;
        errno_t err = memcpy_s(pstBuf->pu8Buf, pstBuf->u32Size, stText.vecText.data(), n);
        if (err != 0) MH_LOGE_RAW("[%s:%d] memcpy_s failed return:%d.", "operator()", __LINE__, err);
    };
    proc().s32InClient.fetch_add(1);
    Return<void> ret = fnCall(callback, fnAnswer);
    proc().s32InClient.fetch_sub(1);
    if (!ret.isOk()) return -1;
    return s32Result;
}

}  // namespace

int KvShowProcCallback(kvPROC_SHOW_BUFFER_S* pstBuf, void* pPrivData) {
    if (pstBuf == nullptr || pPrivData == nullptr) {
        MH_LOGE("ptr is NULL!");
        return -1;
    }
    Request stReq{};
    if (!requestOf(pPrivData, true, &stReq)) {
        MH_LOGE("Cannot find ID!");
        return -1;
    }
    if (stReq.u64Cookie == 0) {
        MH_LOGE("No pfnCallback!");
        return -1;
    }
    return askClient(pstBuf, [&](const sp<IHwmediahalCallBack>& cb, const auto& fnAnswer) {
        return cb->ProcShow(stReq.u64PrivData, stReq.u64Cookie, fnAnswer);
    });
}

int KvCmdProcCallback(kvPROC_SHOW_BUFFER_S* pstBuf, uint32_t u32Argc, char** ppszArgv, void* pPrivData) {
    if (pstBuf == nullptr || pPrivData == nullptr || (u32Argc != 0 && ppszArgv == nullptr)) {
        MH_LOGE("ptr is NULL!");
        return -1;
    }
    Request stReq{};
    if (!requestOf(pPrivData, false, &stReq)) {
        MH_LOGE("Cannot find ID!");
        return -1;
    }
    if (stReq.u64Cookie == 0) {
        MH_LOGE_RAW("[%s:%d]No pfnCallback!", __FUNCTION__, __LINE__);
        return -1;
    }
    hidl_vec<hidl_string> vecWords;
    vecWords.resize(u32Argc);
    for (uint32_t i = 0; i < u32Argc; i++) vecWords[i] = ppszArgv[i] != nullptr ? ppszArgv[i] : "";
    return askClient(pstBuf, [&](const sp<IHwmediahalCallBack>& cb, const auto& fnAnswer) {
        return cb->ProcCmd(stReq.u64PrivData, stReq.u64Cookie, vecWords, fnAnswer);
    });
}

HwmediahalKvCommon::HwmediahalKvCommon() {}

Return<int32_t> HwmediahalKvCommon::KvSysInitInServer() { return KV_SYS_Init(); }

Return<int32_t> HwmediahalKvCommon::KvSysDeInitInServer() {
    if (proc().s32InClient.load() != 0) {
        MH_LOGE("KV_SYS_DeInit refused: a proc request waits for the client");
        return -1;
    }
    return KV_SYS_DeInit();
}

Return<int32_t> HwmediahalKvCommon::KvModuleRegisterWarp(uint32_t moduleId, const hidl_string& name) {
    int32_t s32Ret = KV_MODULE_Register(moduleId, name.c_str());
    if (s32Ret != 0) MH_LOGE("KV_MODULE_Register failed:0x%x", s32Ret);
    return s32Ret;
}

Return<void> HwmediahalKvCommon::KvModuleRegByNameWarp(const hidl_string& name, KvModuleRegByNameWarp_cb _hidl_cb) {
    uint32_t u32Id = 0;
    int32_t s32Ret = KV_MODULE_RegisterByName(name.c_str(), &u32Id);
    if (s32Ret != 0) MH_LOGE("KV_MODULE_RegisterByName failed:0x%x", s32Ret);
    _hidl_cb(s32Ret, u32Id);
    return Void();
}

Return<int32_t> HwmediahalKvCommon::KvModuleUnRegisterWarp(uint32_t moduleId) {
    int32_t s32Ret = KV_MODULE_UnRegister(moduleId);
    if (s32Ret != 0) MH_LOGE("KV_MODULE_UnRegister failed:0x%x", s32Ret);
    return s32Ret;
}

Return<int32_t> HwmediahalKvCommon::KvProcAddDirWarp(const hidl_string& name) {
    std::lock_guard<std::mutex> ops(proc().opsMutex);
    int32_t s32Ret = KV_PROC_AddDir(name.c_str());
    if (s32Ret != 0) MH_LOGE("KV_PROC_AddDir failed:0x%x", s32Ret);
    std::lock_guard<std::mutex> l(proc().tableMutex);
    for (char*& pszSlot : proc().g_procDirName) {
        if (pszSlot != nullptr) continue;
        pszSlot = strdup(name.c_str());
        if (pszSlot == nullptr) MH_LOGE("KV_PROC_AddDir store proc dir failed. HAL_MALLOC call failed.");
        return s32Ret;
    }
    MH_LOGE("KV_PROC_AddDir store proc dir failed.");
    return s32Ret;
}

Return<int32_t> HwmediahalKvCommon::KvProcRemoveDirWarp(const hidl_string& name) {
    std::lock_guard<std::mutex> ops(proc().opsMutex);
    int32_t s32Ret = KV_PROC_RemoveDir(name.c_str());
    if (s32Ret != 0) MH_LOGE("KV_PROC_RemoveDir failed:0x%x", s32Ret);
    std::lock_guard<std::mutex> l(proc().tableMutex);
    for (char*& pszSlot : proc().g_procDirName) {
        if (pszSlot != nullptr && strcmp(pszSlot, name.c_str()) == 0) {
            free(pszSlot);
            pszSlot = nullptr;
        }
    }
    return s32Ret;
}

Return<int32_t> HwmediahalKvCommon::KvProcAddEntryWarp(uint32_t moduleId, const ProcEntry& entry) {
    if (moduleId == 0) {
        // 0 marks a free table entry: such an entry could never be found or removed.
        MH_LOGE("KV_PROC_AddEntry module id 0 refused");
        return -1;
    }
    auto* pstNewKey = static_cast<HwProcEntryKeyDat*>(calloc(1, sizeof(HwProcEntryKeyDat)));
    if (pstNewKey == nullptr) {
        MH_LOGE("KV_PROC_AddEntry malloc failed");
        return -1;
    }
    const std::string strName = kept(entry.strEntryName.c_str());
    pstNewKey->u32ModuleId = moduleId;
    copyName(__FUNCTION__, pstNewKey->szEntryName, strName);

    std::lock_guard<std::mutex> ops(proc().opsMutex);
    HwProcEntryKeyDat* pstKey = nullptr;
    {
        std::lock_guard<std::mutex> l(proc().tableMutex);
        HwProcEntryDat* pstEntry = findEntry(moduleId, strName);
        if (pstEntry != nullptr) {
            // Registered again with the stored block: the first cookies stay.
            pstKey = pstEntry->pstKey;
        } else {
            for (HwProcEntryDat& e : proc().g_astEntryCallBack) {
                if (e.u32ModuleId == 0) {
                    pstEntry = &e;
                    break;
                }
            }
            if (pstEntry == nullptr) {
                MH_LOGE_RAW("Stored pfnCallback reaches max. Cannot store more!");
                MH_LOGE("KV_PROC_AddEntry unkown entry:%s", entry.strEntryName.c_str());
                free(pstNewKey);
                return -1;
            }
            pstEntry->u32ModuleId = moduleId;
            pstEntry->u64ShowCookie = entry.u64ShowCookie;
            pstEntry->u64CmdCookie = entry.u64CmdCookie;
            pstEntry->u64PrivData = entry.u64PrivData;
            copyName("ProcStorePfnCallback", pstEntry->szEntryName, strName);
            copyName("ProcStorePfnCallback", pstEntry->szDirName, kept(entry.strDirName.c_str()));
            pstEntry->pstKey = pstNewKey;
            pstKey = pstNewKey;
            pstNewKey = nullptr;
        }
    }
    free(pstNewKey);

    // No directory given: the library's default directory (it refuses an empty name).
    KV_PROC_ENTRY_S stRecord{entry.strEntryName.c_str(), entry.strDirName.empty() ? nullptr : entry.strDirName.c_str(),
                             KvShowProcCallback, KvCmdProcCallback, pstKey};
    int32_t s32Ret = KV_PROC_AddEntry(moduleId, &stRecord);
    if (s32Ret != 0) MH_LOGE("KV_PROC_AddEntry failed:0x%x", s32Ret);
    return s32Ret;
}

Return<int32_t> HwmediahalKvCommon::KvProcRemoveEntryWarp(uint32_t moduleId, const ProcEntry& entry) {
    std::lock_guard<std::mutex> ops(proc().opsMutex);
    // The library first: once it no longer holds the entry, its key block can go.
    KV_PROC_ENTRY_S stRecord{entry.strEntryName.c_str(), entry.strDirName.empty() ? nullptr : entry.strDirName.c_str(),
                             nullptr, nullptr, nullptr};
    int32_t s32Ret = KV_PROC_RemoveEntry(moduleId, &stRecord);
    if (s32Ret != 0) MH_LOGE("KV_PROC_RemoveEntry failed:0x%x", s32Ret);
    HwProcEntryKeyDat* pstKey = nullptr;
    {
        std::lock_guard<std::mutex> l(proc().tableMutex);
        HwProcEntryDat* pstEntry = findEntry(moduleId, kept(entry.strEntryName.c_str()));
        if (pstEntry != nullptr) {
            pstKey = clearEntry("CleanHandlePfnCallback", pstEntry);
        } else {
            MH_LOGE_RAW("clean_handle_pfnCallback clean failed!");
        }
    }
    free(pstKey);
    return s32Ret;
}

Return<int32_t> HwmediahalKvCommon::KvProcSetCallback(const ::android::sp<IHwmediahalCallBack>& callback) {
    sp<MediaProcDeathRecipient> recipient;
    {
        std::lock_guard<std::mutex> ops(proc().opsMutex);
        if (proc().g_procDeathRecipient == nullptr) proc().g_procDeathRecipient = new MediaProcDeathRecipient(this);
        recipient = proc().g_procDeathRecipient;
    }
    if (recipient == nullptr) return -1;
    if (!proc().g_procCallback.set(callback, recipient)) {
        MH_LOGE_RAW("setCallback Failed to register death notification");
        return -1;
    }
    return 0;
}

void HwmediahalKvCommon::onObjectDeath(uint64_t u64Cookie) {
    if (!proc().g_procCallback.clearIfCurrent(u64Cookie)) return;
    std::lock_guard<std::mutex> ops(proc().opsMutex);
    struct Gone {
        uint32_t u32ModuleId;
        std::string strEntry, strDir;
    };
    std::vector<Gone> vecEntries;
    std::vector<std::string> vecDirs;
    {
        std::lock_guard<std::mutex> l(proc().tableMutex);
        for (const HwProcEntryDat& e : proc().g_astEntryCallBack) {
            if (e.u32ModuleId != 0) vecEntries.push_back(Gone{e.u32ModuleId, e.szEntryName, e.szDirName});
        }
        for (const char* pszDir : proc().g_procDirName) {
            if (pszDir != nullptr) vecDirs.push_back(pszDir);
        }
    }
    for (const Gone& g : vecEntries) {
        KV_PROC_ENTRY_S stRecord{g.strEntry.c_str(), g.strDir.empty() ? nullptr : g.strDir.c_str(), nullptr, nullptr,
                                 nullptr};
        int32_t s32Ret = KV_PROC_RemoveEntry(g.u32ModuleId, &stRecord);
        if (s32Ret != 0) MH_LOGE("KV_PROC_RemoveEntry failed:0x%x", s32Ret);
    }
    std::vector<HwProcEntryKeyDat*> vecKeys;
    {
        std::lock_guard<std::mutex> l(proc().tableMutex);
        for (HwProcEntryDat& e : proc().g_astEntryCallBack) {
            if (e.u32ModuleId != 0) vecKeys.push_back(clearEntry("CleanHandlePfnCallback", &e));
        }
    }
    for (HwProcEntryKeyDat* p : vecKeys) free(p);
    for (const std::string& strDir : vecDirs) {
        int32_t s32Ret = KV_PROC_RemoveDir(strDir.c_str());
        if (s32Ret != 0) MH_LOGE("KV_PROC_RemoveDir failed:0x%x", s32Ret);
    }
    {
        std::lock_guard<std::mutex> l(proc().tableMutex);
        for (char*& pszSlot : proc().g_procDirName) {
            free(pszSlot);
            pszSlot = nullptr;
        }
    }
    for (const Gone& g : vecEntries) (void)KV_MODULE_UnRegister(g.u32ModuleId);
}

void MediaProcDeathRecipient::serviceDied(uint64_t u64Cookie, const ::android::wp<::android::hidl::base::V1_0::IBase>&) {
    MH_LOGE_RAW("serviceDied cookie = 0x%llx", static_cast<unsigned long long>(u64Cookie));
    mService->onObjectDeath(u64Cookie);
}

MH_NS_END

// The common-library proxy sub-service: a remote client uses the common system library
// inside the media HAL's process (start and stop it, modules, proc directories) and
// publishes proc entries whose text its own ProcShow/ProcCmd produce. Everything made
// through the service is removed when the current proc client dies.
#pragma once

#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwmediahalCallBack.h>
#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwmediahalKvCommon.h>

#include <kv_proc.h>

#include "HwmediahalCommon.h"

#include <cstddef>

MH_NS_BEGIN

constexpr int kProcEntryMax = 50;
constexpr int kProcDirMax = 1024;
constexpr size_t kProcNameSize = 64;  // at most 63 characters kept

// The library entry's private data: the show and command functions find their table entry
// through it.
struct HwProcEntryKeyDat {
    uint32_t u32ModuleId;
    char szEntryName[kProcNameSize];
};
static_assert(sizeof(HwProcEntryKeyDat) == 68, "key block");

struct HwProcEntryDat {
    uint32_t u32ModuleId;  // 0: free
    char szEntryName[kProcNameSize];
    char szDirName[kProcNameSize];
    alignas(8) uint64_t u64ShowCookie;
    alignas(8) uint64_t u64CmdCookie;
    alignas(8) uint64_t u64PrivData;
    HwProcEntryKeyDat* pstKey;
};
static_assert(offsetof(HwProcEntryDat, szDirName) == 68, "directory name");
static_assert(offsetof(HwProcEntryDat, u64ShowCookie) == 136, "show cookie");
static_assert(offsetof(HwProcEntryDat, u64CmdCookie) == 144, "command cookie");
static_assert(offsetof(HwProcEntryDat, u64PrivData) == 152, "private data");
static_assert(offsetof(HwProcEntryDat, pstKey) == 160, "key block pointer");
static_assert(sizeof(HwProcEntryDat) == 168, "entry");

// The functions registered with the library; they run on its proc worker thread.
int KvShowProcCallback(kvPROC_SHOW_BUFFER_S* pstBuf, void* pPrivData);
int KvCmdProcCallback(kvPROC_SHOW_BUFFER_S* pstBuf, uint32_t u32Argc, char** ppszArgv, void* pPrivData);

class HwmediahalKvCommon : public IHwmediahalKvCommon {
public:
    HwmediahalKvCommon();

    Return<int32_t> KvSysInitInServer() override;
    // Refused (-1) while a proc request waits for the client: a client's ProcShow/ProcCmd must
    // never stop the library, whose last stop waits for the worker that waits for the client.
    Return<int32_t> KvSysDeInitInServer() override;
    Return<int32_t> KvModuleRegisterWarp(uint32_t moduleId, const hidl_string& name) override;
    Return<void> KvModuleRegByNameWarp(const hidl_string& name, KvModuleRegByNameWarp_cb _hidl_cb) override;
    Return<int32_t> KvModuleUnRegisterWarp(uint32_t moduleId) override;
    Return<int32_t> KvProcAddDirWarp(const hidl_string& name) override;
    Return<int32_t> KvProcRemoveDirWarp(const hidl_string& name) override;
    Return<int32_t> KvProcAddEntryWarp(uint32_t moduleId, const ProcEntry& entry) override;
    Return<int32_t> KvProcRemoveEntryWarp(uint32_t moduleId, const ProcEntry& entry) override;
    Return<int32_t> KvProcSetCallback(const ::android::sp<IHwmediahalCallBack>& callback) override;

    // The death of the proc callback linked with u64Cookie: when it is the current one,
    // removes every entry and directory made through the service and unregisters the
    // entries' modules.
    void onObjectDeath(uint64_t u64Cookie);
};

class MediaProcDeathRecipient : public ::android::hardware::hidl_death_recipient {
public:
    explicit MediaProcDeathRecipient(const sp<HwmediahalKvCommon>& pstService) : mService(pstService) {}
    void serviceDied(uint64_t u64Cookie, const ::android::wp<::android::hidl::base::V1_0::IBase>& who) override;

private:
    sp<HwmediahalKvCommon> mService;
};

MH_NS_END

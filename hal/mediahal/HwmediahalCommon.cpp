// Shared helpers of the media HAL's sub-services.
#include "HwmediahalCommon.h"

#include <hwbinder/IPCThreadState.h>
#include <kv_safestr.h>

#include <vector>

// Record getters fill a private buffer through mhGetRecord and publish it only when complete,
// while records coming from clients pass mhRecordFits before their bare pointer goes to the
// platform.
MH_NS_BEGIN

hidl_vec<uint8_t> mhZeroByte() {
    hidl_vec<uint8_t> v;
    v.resize(1);
    v[0] = 0;
    return v;
}

int32_t mhGetRecord(const char* pszFunc, size_t u32Size, const std::function<int32_t(void*)>& fnFill,
                    hidl_vec<uint8_t>* pvecOut) {
    std::vector<uint8_t> vecLocal(u32Size);
    errno_t s32Err = memset_s(vecLocal.data(), u32Size, 0, u32Size);
    if (s32Err != EOK) MH_LOGE_RAW("[%s:%d] memset_s failed return:%d.", pszFunc, __LINE__, s32Err);
    int32_t s32Ret = fnFill(vecLocal.data());
    // The local buffer is dropped here, so a partly filled record never reaches the client.
    if (s32Ret != 0) {
        *pvecOut = mhZeroByte();
        return s32Ret;
    }
    hidl_vec<uint8_t> vecOut;
    vecOut.resize(u32Size);
    s32Err = memcpy_s(vecOut.data(), u32Size, vecLocal.data(), u32Size);
    if (s32Err != EOK) {
        MH_LOGE_RAW("[%s:%d] memcpy_s failed return:%d.", pszFunc, __LINE__, s32Err);
        *pvecOut = mhZeroByte();
        return s32Err;
    }
    *pvecOut = std::move(vecOut);
    return 0;
}

bool mhRecordFits(const char* pszFunc, const hidl_vec<uint8_t>& vecRecord, size_t u32Size, bool bEmptyIsNull) {
    // With u32Size 24, vectors of 24 or 30 bytes pass and 23 fails; an empty one passes only with
    // bEmptyIsNull, and mhRecordOrNull then turns it into null.
    if (vecRecord.size() >= u32Size || (bEmptyIsNull && vecRecord.size() == 0)) return true;
    MH_LOGE_RAW("[%s:%d] record of %zu bytes is shorter than %zu, refused", pszFunc, __LINE__, vecRecord.size(), u32Size);
    return false;
}

int32_t mhCallingPid() { return ::android::hardware::IPCThreadState::self()->getCallingPid(); }

MH_NS_END

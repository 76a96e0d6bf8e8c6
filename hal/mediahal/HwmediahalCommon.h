// What every sub-service of the media HAL shares: its namespace, the untagged error log
// with the "[function:line] " prefix, and the byte-vector forms of platform records.
#pragma once

#include <android/log.h>
#include <hidl/HidlSupport.h>
#include <hidl/Status.h>

#include <cstddef>
#include <cstdint>
#include <functional>

#define MH_NS_BEGIN                \
    namespace vendor {             \
    namespace korvane {            \
    namespace hardware {           \
    namespace hwandroidmediahal {  \
    namespace V2_0 {               \
    namespace implementation {
#define MH_NS_END \
    }             \
    }             \
    }             \
    }             \
    }             \
    }

// Every message goes to the log without a tag, at error priority.
#define MH_LOGE(fmt, ...) \
    __android_log_print(ANDROID_LOG_ERROR, nullptr, "[%s:%d] " fmt, __FUNCTION__, __LINE__, ##__VA_ARGS__)
#define MH_LOGE_RAW(...) __android_log_print(ANDROID_LOG_ERROR, nullptr, __VA_ARGS__)
#define MH_LOGD_RAW(...) __android_log_print(ANDROID_LOG_DEBUG, nullptr, __VA_ARGS__)

MH_NS_BEGIN

using ::android::sp;
using ::android::hardware::hidl_memory;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ::android::hardware::Void;

// The answer of a record getter that failed: one byte holding 0.
hidl_vec<uint8_t> mhZeroByte();

// A record getter: zeroes a local record of u32Size bytes, lets fnFill fill it and, on
// success, puts exactly those bytes into *pvecOut (else one zero byte). A failing clear is
// logged and the call goes on; a failing copy is logged and its code is the status.
int32_t mhGetRecord(const char* pszFunc, size_t u32Size, const std::function<int32_t(void*)>& fnFill,
                    hidl_vec<uint8_t>* pvecOut);

// A record a client sends for a platform record of u32Size bytes: true when the platform
// may read it. A shorter vector is refused with a log line, so the platform never reads
// past the client's bytes; with bEmptyIsNull an empty vector stands for "no record".
bool mhRecordFits(const char* pszFunc, const hidl_vec<uint8_t>& vecRecord, size_t u32Size, bool bEmptyIsNull);

// The record as the platform takes it: the vector's data, or null when it is empty.
inline const void* mhRecordOrNull(const hidl_vec<uint8_t>& vecRecord) {
    return vecRecord.size() == 0 ? nullptr : vecRecord.data();
}

// The process id of the binder caller (this process for an in-process call).
int32_t mhCallingPid();

MH_NS_END

// A non-zero status of a platform operation, logged with the operation's name.
#define MH_LOG_FAILED(s32Ret, op)                             \
    do {                                                      \
        if ((s32Ret) != 0) MH_LOGE(op " failed:0x%x", s32Ret); \
    } while (0)

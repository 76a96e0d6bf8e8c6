// DTV fast play at boot: the antenna type from the DTV plug-in, then fast play on it.
#include "DtvManager.h"

#include <vendor/korvane/hardware/hwdtv/1.0/IHwdtv.h>

#include <utils/String16.h>

#define LOG_TAG "kvquickplay_DtvManager"
#include <log/log.h>

#include <string>

namespace android {

using ::android::hardware::hidl_string;
using ::android::hardware::Return;
using ::vendor::korvane::hardware::hwdtv::V1_0::IHwdtv;

namespace {

constexpr char kDtvDescriptor[] = "korv.dtv.IDTVService";
constexpr int32_t kCmdAntennaType = 260;
constexpr int32_t kCmdFastPlay = 511;

// The status word, then (when pValue is given) one int32 value; a reply too short for
// what is read counts as status -1.
int32_t readReply(const Parcel& reply, int32_t* ps32Value) {
    int32_t s32Status = -1;
    if (reply.readInt32(&s32Status) != OK) return -1;
    // The value is read only after status 0. A reply holding just status 5 therefore gives 5,
    // while one holding just status 0 gives -1 when a value was asked for.
    if (s32Status == 0 && ps32Value != nullptr && reply.readInt32(ps32Value) != OK) return -1;
    return s32Status;
}

// One DTV command with its int32 arguments; false (logged under the name) when it fails.
bool command(DtvManager& manager, const char* pszName, int32_t s32Cmd, std::initializer_list<int32_t> args,
             int32_t* ps32Value) {
    Parcel request;
    // The token goes in front, then the command word, then the arguments, so whoever reads the
    // request must step over the token first.
    request.writeInterfaceToken(String16(kDtvDescriptor));
    request.writeInt32(s32Cmd);
    for (int32_t v : args) request.writeInt32(v);
    request.setDataPosition(0);
    Parcel reply;
    int s32Ret = manager.Invoke(request, &reply);
    // Two layers can fail: a nonzero result here means the request was not carried or the host
    // refused it, and only after a 0 is the plug-in's own status read.
    if (s32Ret != 0) {
        ALOGE("func:[%s] invoke failure(%d)", pszName, s32Ret);
        return false;
    }
    int32_t s32Status = readReply(reply, ps32Value);
    if (s32Status != 0) {
        ALOGE("func:[%s] is failure(%d)", pszName, s32Status);
        return false;
    }
    ALOGD("func:[%s] is success", pszName);
    return true;
}

}  // namespace

sp<DtvManager> DtvManager::GetInstance() {
    // The static pointer holds a strong reference of its own, so callers dropping theirs do not
    // destroy the object.
    static sp<DtvManager> s_instance = new DtvManager();
    return s_instance;
}

DtvManager::DtvManager() { ALOGI("DtvManager created"); }

DtvManager::~DtvManager() { ALOGI("DtvManager destroyed"); }

bool DtvManager::StartDtv() {
    int32_t s32AntennaType = 0;
    // The type has to come first because it is the argument of fast play: a reply of {0, 3} leads
    // to command 511 with argument 3.
    if (!GetAntennaType(&s32AntennaType)) {
        ALOGE("GetAntennaType is failure");
        return false;
    }
    if (!FastPlayDtv(s32AntennaType)) {
        ALOGE("FastPlayDtv is failure");
        return false;
    }
    return true;
}

bool DtvManager::GetAntennaType(int32_t* ps32AntennaType) {
    int32_t s32Type = 0;
    // The value lands in a local first, so the caller's variable is unchanged on failure.
    if (!command(*this, "GetAntennaType", kCmdAntennaType, {}, &s32Type)) return false;
    *ps32AntennaType = s32Type;
    return true;
}

bool DtvManager::FastPlayDtv(int32_t s32AntennaType) {
    // With a null value pointer only the status word of the reply is read.
    return command(*this, "FastPlayDtv", kCmdFastPlay, {s32AntennaType}, nullptr);
}

int DtvManager::Invoke(const Parcel& request, Parcel* reply) {
    sp<IHwdtv> service = IHwdtv::getService("default", false);
    if (service == nullptr) {
        ALOGE("DTVClient invoke error!!");
        return -1;
    }
    if (request.dataSize() == 0) return 0;
    bool bCalled = false;
    int32_t s32Result = -1;
    std::string strReply;
    Return<void> ret = service->hwInvoke(
        hidl_string(reinterpret_cast<const char*>(request.data()), request.dataSize()),
        [&](int32_t s32Ret, const hidl_string& r) {
            bCalled = true;
            s32Result = s32Ret;
            // The string belongs to the callback, so its bytes are copied out. The explicit size
            // keeps the zero bytes that int32 words contain.
            strReply.assign(r.c_str(), r.size());
        });
    if (!ret.isOk()) {
        if (ret.isDeadObject()) {
            service = nullptr;
            ALOGE("isDeadObject true");
        } else {
            ALOGE("DTV request failed: %s", ret.description().c_str());
        }
        return -1;
    }
    // Without a callback there are no reply bytes, so the caller's parcel stays as it was.
    if (!bCalled) return -1;
    reply->setData(reinterpret_cast<const uint8_t*>(strReply.data()), strReply.size());
    reply->setDataPosition(0);
    return s32Result;
}

}  // namespace android

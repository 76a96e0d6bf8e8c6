// The TV-middleware commands of quick play. A reply that does not hold every word a
// command reads counts as a failed status, so a missing or dead middleware never reads as
// success.
#include "TVManagerHal.h"

#define LOG_TAG "kvquickplay_TVManager"
#include <log/log.h>

#include <string>

namespace android {

using ::android::hardware::hidl_string;
using ::android::hardware::Return;

namespace {

constexpr int32_t kCmdSelectSource = 0x7000;
constexpr int32_t kCmdDeselectSource = 0x7001;
constexpr int32_t kCmdGetCurSourceId = 0x7002;
constexpr int32_t kCmdGetSelectSourceId = 0x7005;
constexpr int32_t kCmdGetSignalStatus = 0x700B;
constexpr int32_t kCmdGetWakeup = 0x8011;
constexpr int32_t kCmdGetSrcLockEnable = 0x8018;
constexpr int32_t kStatusFailed = -1;

// Sends the command and its int32 arguments; gives the reply's status word, -1 when the
// request was not carried or the reply is too short to hold it.
int32_t exchange(TVManagerHal& hal, hardware::Parcel* reply, int32_t s32Cmd, std::initializer_list<int32_t> args) {
    hardware::Parcel request;
    request.writeInt32(s32Cmd);
    for (int32_t v : args) request.writeInt32(v);
    if (hal.Invoke(request, reply) != 0) return kStatusFailed;
    int32_t s32Status = kStatusFailed;
    if (reply->readInt32(&s32Status) != OK) return kStatusFailed;
    return s32Status;
}

// A getter of one int32 value: the value, -1 when the status is not 0 or the value is missing.
int32_t getValue(TVManagerHal& hal, int32_t s32Cmd, std::initializer_list<int32_t> args) {
    hardware::Parcel reply;
    if (exchange(hal, &reply, s32Cmd, args) != 0) return kStatusFailed;
    int32_t s32Value = kStatusFailed;
    if (reply.readInt32(&s32Value) != OK) return kStatusFailed;
    return s32Value;
}

}  // namespace

TVManagerHal::TVManagerHal() : mService(IHwtvmw::getService("default", false)) {}

TVManagerHal::~TVManagerHal() { mService = nullptr; }

int TVManagerHal::Invoke(const hardware::Parcel& request, hardware::Parcel* reply) {
    if (request.dataSize() == 0) return 0;
    if (mService == nullptr) {
        // Looked up before quick play waited for the middleware: it may be up by now.
        if (!mLookedUpAgain) {
            ALOGI("TV middleware service was missing, looking it up again for each request");
            mLookedUpAgain = true;
        }
        mService = IHwtvmw::getService("default", false);
    }
    if (mService == nullptr) {
        ALOGE("no TV middleware service, request not sent");
        return -1;
    }
    std::string strReply;
    Return<void> ret = mService->hwInvoke(
        hidl_string(reinterpret_cast<const char*>(request.data()), request.dataSize()),
        [&](const hidl_string& r) { strReply.assign(r.c_str(), r.size()); });
    if (!ret.isOk()) {
        ALOGE("TV middleware request failed: %s", ret.description().c_str());
        return -1;
    }
    // The padded write may add up to three bytes; the size is set back to the reply's.
    reply->setDataSize(0);
    reply->setDataPosition(0);
    reply->write(strReply.data(), strReply.size());
    reply->setDataSize(strReply.size());
    reply->setDataPosition(0);
    return 0;
}

void TVManagerHal::GetWakeup(WakeupInfo* pstInfo) {
    hardware::Parcel reply;
    WakeupInfo stInfo;
    if (exchange(*this, &reply, kCmdGetWakeup, {}) == 0 && reply.readInt32(&stInfo.s32Type) == OK &&
        reply.readInt32(&stInfo.s32Value) == OK && reply.readInt64(&stInfo.s64Reserved) == OK) {
        *pstInfo = stInfo;
    } else {
        *pstInfo = WakeupInfo();
    }
}

int TVManagerHal::GetSelectedSourceId() { return getValue(*this, kCmdGetSelectSourceId, {}); }

int TVManagerHal::GetCurrentSourceId(int s32Arg) { return getValue(*this, kCmdGetCurSourceId, {s32Arg}); }

int TVManagerHal::DeselectSource(int s32SourceId, int s32Arg) {
    hardware::Parcel reply;
    return exchange(*this, &reply, kCmdDeselectSource, {s32SourceId, s32Arg});
}

int TVManagerHal::SelectSource(int s32SourceId, int s32Arg2, int s32Arg3) {
    hardware::Parcel reply;
    return exchange(*this, &reply, kCmdSelectSource, {s32SourceId, s32Arg2, s32Arg3});
}

int TVManagerHal::GetSignalStatus() { return getValue(*this, kCmdGetSignalStatus, {}); }

int TVManagerHal::GetSrcLockEnable(int s32SourceId) {
    hardware::Parcel reply;
    if (exchange(*this, &reply, kCmdGetSrcLockEnable, {s32SourceId}) != 0) return 0;
    int32_t s32Value = 0;
    if (reply.readInt32(&s32Value) != OK) return 0;
    return s32Value != 0 ? 1 : 0;
}

}  // namespace android

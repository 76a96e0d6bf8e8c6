// The client transport to the TV-middleware HAL service and the local "android.ITVClient"
// binder object that carries notifications to the manager.
//
// Lock order: g_notifyLock (whole of onTransact), then TVClient::mLock (whole of notify),
// then the manager's listener lock. The transport takes no lock.
#include <ITVClient.h>

#include <KvLog.h>

#include <hidl/HidlSupport.h>
#include <hidl/Status.h>
#include <vendor/korvane/hardware/hwtvmw/1.0/IHwtvmw.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace android {

using ::android::hardware::hidl_string;
using ::android::hardware::Return;
using ::vendor::korvane::hardware::hwtvmw::V1_0::IHwtvmw;

namespace {

constexpr const char* kTag = "KvMW_TVClient";

// Serialises notifications of the whole process; made at load, never destroyed.
Mutex& g_notifyLock = *new Mutex();

const String16& clientDescriptor() {
    static const String16* p = new String16("android.ITVClient");
    return *p;
}
// Made at load, as the descriptor's users may be other libraries' static code.
const String16& g_descriptorAtLoad = clientDescriptor();

}  // namespace

// ---------------------------------------------------------------- ITVClient

const String16& ITVClient::descriptor() { return clientDescriptor(); }

const String16& ITVClient::getInterfaceDescriptor() const { return descriptor(); }

sp<IInterface> BnTVClient::queryLocalInterface(const String16& descriptor) {
    if (descriptor == ITVClient::descriptor()) return sp<IInterface>(static_cast<ITVClient*>(this));
    return nullptr;
}

status_t BnTVClient::onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) {
    Mutex::Autolock _l(g_notifyLock);
    if (code != NOTIFY) return BBinder::onTransact(code, data, reply, flags);
    if (!data.enforceInterface(ITVClient::descriptor())) return -1;
    unsigned int u32Type = static_cast<unsigned int>(data.readInt32());
    size_t n = data.dataAvail();
    if (n == 0) return -1;
    // The bytes are taken as they are: the last ones need not fill a 4-byte word.
    void* pBuf = malloc(n);
    if (pBuf == nullptr) return -1;
    memcpy(pBuf, data.data() + data.dataPosition(), n);
    notify(u32Type, pBuf, static_cast<unsigned int>(n), nullptr);
    free(pBuf);
    return 0;
}

// ---------------------------------------------------------------- TVClient

TVClient::TVClient() { KvLog::PrintLog(ATV_LOG_INFO, kTag, "TVClient", __LINE__, "structure"); }

TVClient::~TVClient() {
    KvLog::PrintLog(ATV_LOG_INFO, kTag, "~TVClient", __LINE__, "destructor");
    mCallback.clear();
}

sp<ITVClientCallback> TVClient::getCallback() {
    Mutex::Autolock _l(mLock);
    return mCallback;
}

void TVClient::setCallback(const sp<ITVClientCallback>& callback) {
    Mutex::Autolock _l(mLock);
    mCallback = callback;
}

void TVClient::notify(unsigned int type, const void* data, unsigned int size, const void* extra) {
    Mutex::Autolock _l(mLock);
    KvLog::PrintLog(ATV_LOG_INFO, kTag, "notify", __LINE__, "callback application type=0x%X (%d)", type, type);
    if (mCallback != nullptr) mCallback->notify(type, data, size, extra);
    KvLog::PrintLog(ATV_LOG_INFO, kTag, "notify", __LINE__, "back from callback");
}

int TVClient::invoke(const hardware::Parcel& request, hardware::Parcel* reply) {
    if (request.dataSize() == 0) return 0;
    if (reply == nullptr) {
        KvLog::PrintLog(ATV_LOG_ERROR, kTag, "invoke", __LINE__, "reply is NULL");
        return -1;
    }
    hidl_string strRequest(reinterpret_cast<const char*>(request.data()), request.dataSize());
    int32_t s32Cmd = 0;
    if (request.data() != nullptr && request.dataSize() >= sizeof(s32Cmd)) {
        memcpy(&s32Cmd, request.data(), sizeof(s32Cmd));
    }
    KvLog::PrintLog(ATV_LOG_INFO, kTag, "invoke", __LINE__,
                    "=============invoke cmd = 0x%x=======begin=============", s32Cmd);

    sp<IHwtvmw> service = IHwtvmw::getService("default");
    if (service == nullptr) {
        KvLog::PrintLog(ATV_LOG_ERROR, kTag, "invoke", __LINE__,
                        "getService failed. please check hwtvmw@1.0-service start or not.");
        return -1;
    }
    std::string strReply;
    Return<void> ret = service->hwInvoke(strRequest, [&](const hidl_string& r) { strReply.assign(r.c_str(), r.size()); });
    // Every failed transport fails the request: an empty reply would read as success.
    if (!ret.isOk()) {
        if (ret.isDeadObject()) {
            KvLog::PrintLog(ATV_LOG_ERROR, kTag, "invoke", __LINE__,
                            "Error, hwInvoke failed, service is a DEAD_OBJECT.");
        } else {
            KvLog::PrintLog(ATV_LOG_ERROR, kTag, "invoke", __LINE__, "Error, hwInvoke failed, status: %s",
                            ret.description().c_str());
        }
        KvLog::PrintLog(ATV_LOG_INFO, kTag, "invoke", __LINE__,
                        "=============invoke cmd = 0x%x=======end===============", s32Cmd);
        return -1;
    }
    KvLog::PrintLog(ATV_LOG_INFO, kTag, "invoke", __LINE__,
                    "=============invoke cmd = 0x%x=======end===============", s32Cmd);

    reply->setDataSize(strReply.size());
    reply->setDataPosition(0);
    if (!strReply.empty() && reply->write(strReply.data(), strReply.size()) != OK) {
        KvLog::PrintLog(ATV_LOG_ERROR, kTag, "invoke", __LINE__, "reply of %zu bytes not kept", strReply.size());
        reply->setDataSize(0);
        return -1;
    }
    reply->setDataPosition(0);
    return 0;
}

}  // namespace android

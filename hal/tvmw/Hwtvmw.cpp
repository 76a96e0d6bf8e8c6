// The TV-middleware bridge (vendor.korvane.hardware.hwtvmw@1.0-impl).
#include "Hwtvmw.h"

// Bridges HIDL clients to one TVService object that the bridge creates in its own constructor. A
// request travels through hwInvoke as raw parcel bytes, and the reply bytes return through the
// caller's result callback. Registration links a client's callback to the death recipient, whose
// serviceDied leads back to onObjectDeath, where the entries with the matching cookie are dropped.
// The callback list is changed only under the mutex, which hwInvoke doesn't take.
#define LOG_TAG "KvMW@Hwtvmw"
#include <log/log.h>

#include <binder/Parcel.h>
#include <capturebuffer/HidlMemory.h>

namespace vendor {
namespace korvane {
namespace hardware {
namespace hwtvmw {
namespace V1_0 {
namespace implementation {

using ::android::Parcel;

namespace {

constexpr int kRegistLine = 148;

// The cookie is the callback object's address, so a death notice can be matched to list entries by
// comparing numbers, without dereferencing anything.
uint64_t cookieOf(const IHwtvmwCallback* pCallback) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pCallback));
}

}  // namespace

Hwtvmw::Hwtvmw() : m_pTVSerice(nullptr) {
    pthread_mutex_init(&m_mutexCallback, nullptr);
    // The recipient keeps this bridge alive, and the bridge its recipient: a bridge lives
    // as long as its process.
    m_pDeathRecipient = new TvmwDeathRecipient(this);
    ALOGW("Hwtvmw constructor");
    m_pTVSerice = nullptr;
    getTvmwService();
}

Hwtvmw::~Hwtvmw() {
    m_pDeathRecipient = nullptr;
    pthread_mutex_destroy(&m_mutexCallback);
}

// Creates the service only while the pointer is null, so a repeated call keeps the existing
// object.
void Hwtvmw::getTvmwService() {
    if (m_pTVSerice == nullptr) m_pTVSerice = new TVService();
}

Return<void> Hwtvmw::hwInvoke(const hidl_string& request, hwInvoke_cb _hidl_cb) {
    // The request's bytes exactly: a plain write would pad the image to a multiple of 4.
    Parcel requestParcel;
    if (requestParcel.setData(reinterpret_cast<const uint8_t*>(request.c_str()), request.size()) != ::android::OK) {
        ALOGE("hwInvoke: cannot hold a request of %zu bytes", request.size());
    }
    // The service reads from the parcel's current position, which must be byte 0.
    requestParcel.setDataPosition(0);
    Parcel replyParcel;

    if (m_pTVSerice != nullptr) {
        m_pTVSerice->invoke(requestParcel, &replyParcel);
    } else {
        ALOGE("m_pTVSerice is null");
    }

    // A missing service also ends here, since the reply stays empty; the caller's callback runs
    // once on either branch.
    if (replyParcel.dataSize() == 0) {
        _hidl_cb(hidl_string());
    } else {
        // The explicit length keeps zero bytes inside the reply.
        _hidl_cb(hidl_string(reinterpret_cast<const char*>(replyParcel.data()), replyParcel.dataSize()));
    }
    return Void();
}

Return<void> Hwtvmw::getCapBuffer(uint32_t id, getCapBuffer_cb _hidl_cb) {
    ALOGD("Hwtvmw getCapBuffer   id = %d", id);
    ::android::HidlMemory* pMemory = ::android::getHidlMemoryInstance();
    // The id only reaches the log: it does not select a buffer.
    if (pMemory != nullptr) {
        _hidl_cb(pMemory->getMemoryHandle());
    } else {
        _hidl_cb(hidl_memory());
    }
    return Void();
}

Return<int32_t> Hwtvmw::hwRegistCallback(const sp<IHwtvmwCallback>& callback) {
    ALOGD("registCallback, line:%d", kRegistLine);
    pthread_mutex_lock(&m_mutexCallback);
    if (callback == nullptr) {
        pthread_mutex_unlock(&m_mutexCallback);
        return -1;
    }
    // Linking comes before storing, so a callback whose link fails never enters the list.
    Return<bool> linked = callback->linkToDeath(m_pDeathRecipient, cookieOf(callback.get()));
    // isOk must come first, because reading the value of a failed transaction aborts the process.
    if (!linked.isOk() || !static_cast<bool>(linked)) {
        ALOGE("setCallback Failed to register death notification");
        pthread_mutex_unlock(&m_mutexCallback);
        return -1;
    }
    m_vecCallbacks.push_back(callback);
    if (m_pTVSerice != nullptr) m_pTVSerice->setCallback(callback);
    pthread_mutex_unlock(&m_mutexCallback);
    return 0;
}

void Hwtvmw::onObjectDeath(uint64_t cookie) {
    pthread_mutex_lock(&m_mutexCallback);
    // Removes every match: with entries A, B, A and A's cookie, B remains and disconnect runs
    // twice. An unknown cookie removes nothing.
    for (auto it = m_vecCallbacks.begin(); it != m_vecCallbacks.end();) {
        if (cookieOf(it->get()) != cookie) {
            ++it;
            continue;
        }
        ALOGD("delete callback");
        sp<IHwtvmwCallback> dead = *it;  // held until disconnect returns
        it = m_vecCallbacks.erase(it);
        if (m_pTVSerice != nullptr) m_pTVSerice->disconnect(dead);
    }
    ALOGD("after delete callback count = %d", static_cast<int>(m_vecCallbacks.size()));
    pthread_mutex_unlock(&m_mutexCallback);
}

TvmwDeathRecipient::TvmwDeathRecipient(const sp<Hwtvmw>& pHwtvmw) : m_pHwtvmw(pHwtvmw) {}

TvmwDeathRecipient::~TvmwDeathRecipient() { m_pHwtvmw = nullptr; }

void TvmwDeathRecipient::serviceDied(uint64_t cookie, const wp<::android::hidl::base::V1_0::IBase>& /*who*/) {
    ALOGE("serviceDied cookie = 0x%llu", static_cast<unsigned long long>(cookie));
    if (m_pHwtvmw != nullptr) m_pHwtvmw->onObjectDeath(cookie);
}

// Each call builds a separate bridge with its own service and callback list, whatever the name.
extern "C" IHwtvmw* HIDL_FETCH_IHwtvmw(const char* /*name*/) { return new Hwtvmw(); }

}  // namespace implementation
}  // namespace V1_0
}  // namespace hwtvmw
}  // namespace hardware
}  // namespace korvane
}  // namespace vendor

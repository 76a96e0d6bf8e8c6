// HAL runtime over the hardware binder: the embedded parcel operations of the value
// types, conversions between interface objects and binders, and the death-recipient
// adapter of proxies.
#pragma once

#include <android/hidl/base/1.0/BnHwBase.h>
#include <android/hidl/base/1.0/IBase.h>
#include <hidl/HidlSupport.h>
#include <hidl/Static.h>
#include <hidl/Status.h>
#include <hwbinder/IBinder.h>
#include <hwbinder/Parcel.h>

#include <cstdint>
#include <mutex>
#include <vector>

namespace android {
namespace hardware {

// ------------------------------------------------------------------ embedded objects
// Reads check a received object in place: its characters, elements or handle were fixed up
// by the transport and must be exactly what was carried.
status_t readEmbeddedFromParcel(const hidl_string& string, const Parcel& parcel, size_t parentHandle,
                                size_t parentOffset);
status_t writeEmbeddedToParcel(const hidl_string& string, Parcel* parcel, size_t parentHandle,
                               size_t parentOffset);

status_t readEmbeddedFromParcel(const hidl_handle& handle, const Parcel& parcel, size_t parentHandle,
                                size_t parentOffset);
status_t writeEmbeddedToParcel(const hidl_handle& handle, Parcel* parcel, size_t parentHandle,
                               size_t parentOffset);

status_t readEmbeddedFromParcel(const hidl_memory& memory, const Parcel& parcel, size_t parentHandle,
                                size_t parentOffset);
status_t writeEmbeddedToParcel(const hidl_memory& memory, Parcel* parcel, size_t parentHandle,
                               size_t parentOffset);

namespace details {
// The element buffer of a received vector of elementSize-byte elements.
status_t readEmbeddedVecBuffer(const void* vec, size_t elementSize, const Parcel& parcel, size_t parentHandle,
                               size_t parentOffset, size_t* handle);
status_t writeEmbeddedVecBuffer(const void* vec, size_t elementSize, Parcel* parcel, size_t parentHandle,
                                size_t parentOffset, size_t* handle);
}  // namespace details

// The element buffer of a vector, as a child of the buffer that holds the vector object.
// The elements' own embedded data is the caller's (generated code), per element.
template <typename T>
status_t readEmbeddedFromParcel(const hidl_vec<T>& vec, const Parcel& parcel, size_t parentHandle,
                                size_t parentOffset, size_t* handle) {
    return details::readEmbeddedVecBuffer(&vec, sizeof(T), parcel, parentHandle, parentOffset, handle);
}
template <typename T>
status_t writeEmbeddedToParcel(const hidl_vec<T>& vec, Parcel* parcel, size_t parentHandle, size_t parentOffset,
                               size_t* handle) {
    return details::writeEmbeddedVecBuffer(&vec, sizeof(T), parcel, parentHandle, parentOffset, handle);
}

// ------------------------------------------------------------------ objects crossing
// The binder that carries an interface object: a proxy's remote binder, or for a local
// object its live stub or a new one made by the stub factory of its interface; null when
// no factory is registered for it.
sp<IBinder> getOrCreateCachedBinder(::android::hidl::base::V1_0::IBase* ifacePtr);

namespace details {
// The outcome of a proxy call, in the order the wire rules give: a transport error; then
// a status that could not be read; then the remote status when it is not success; then a
// result that could not be read. A call whose reply never reached its handler fails too.
Status proxyCallStatus(status_t transactError, bool replied, status_t readError, const Status& remote);

// Whether the object's interface chain holds descriptor; a failed query is a failed Return.
Return<bool> canCastInterface(::android::hidl::base::V1_0::IBase* interface, const char* castTo,
                              bool emitError = false);
}  // namespace details

// A received binder as an interface object: null for null; the implementation itself for
// a stub of this process that implements IType; null for a local stub of another
// interface; otherwise a new proxy on the binder.
template <typename IType, typename ProxyType, typename StubType>
sp<IType> fromBinder(const sp<IBinder>& binderIface) {
    using ::android::hidl::base::V1_0::BnHwBase;
    using ::android::hidl::base::V1_0::IBase;
    if (binderIface.get() == nullptr) return nullptr;
    if (binderIface->localBinder() == nullptr) return new ProxyType(binderIface);
    if (!binderIface->checkSubclass(IBase::descriptor)) return new ProxyType(binderIface);
    sp<IBase> base = static_cast<BnHwBase*>(binderIface.get())->getImpl();
    if (base == nullptr) return nullptr;
    Return<bool> castable = details::canCastInterface(base.get(), IType::descriptor);
    if (castable.isOk() && static_cast<bool>(castable)) return static_cast<IType*>(base.get());
    return nullptr;
}

// ------------------------------------------------------------------ death recipients
// Links a hidl_death_recipient to a hardware binder. It holds the proxy weakly: the proxy
// holds this adapter, and a strong reference back would keep both alive for ever.
class hidl_binder_death_recipient : public IBinder::DeathRecipient {
public:
    hidl_binder_death_recipient(const sp<hidl_death_recipient>& recipient, uint64_t cookie,
                                const sp<::android::hidl::base::V1_0::IBase>& base);
    void binderDied(const wp<IBinder>& who) override;
    wp<hidl_death_recipient> getRecipient();

private:
    wp<hidl_death_recipient> mRecipient;
    uint64_t mCookie;
    wp<::android::hidl::base::V1_0::IBase> mBase;
};

namespace details {

// A proxy's death-recipient list and the mutex that guards it (held across the remote
// link and unlink).
class DeathRecipientList {
public:
    // Starts the thread pool, appends a new adapter, links it; true when linking answered 0.
    bool link(IBinder* remote, const sp<hidl_death_recipient>& recipient, uint64_t cookie,
              const sp<::android::hidl::base::V1_0::IBase>& proxy);
    // Newest first: the first adapter made for recipient is unlinked and removed.
    bool unlink(IBinder* remote, const sp<hidl_death_recipient>& recipient);
    // Releases every adapter, newest first, without unlinking (last strong reference).
    void clear();
    size_t size() const;

private:
    mutable std::mutex mMutex;
    std::vector<sp<hidl_binder_death_recipient>> mList;
};

}  // namespace details

}  // namespace hardware
}  // namespace android

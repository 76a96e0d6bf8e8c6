// Embedded parcel operations, object conversions and death recipients.
//
// Locks: the stub table's and the factory tables' locks are leaves - nothing is called
// while one is held (stubs are made and dropped outside them). A proxy's death-recipient
// mutex is held across the remote binder's link and unlink, which take the transport's
// proxy lock after it; a death notice (binderDied) takes neither.
#include <hidl/HidlBinderSupport.h>

#include <hidl/HidlTransportSupport.h>
#include <hwbinder/BpHwBinder.h>
#include <hwbinder/IInterface.h>
#include <hwbinder/ProcessState.h>
#include <log/log.h>

#include <algorithm>
#include <cstdint>

#define LOG_TAG_BINDER "HidlBinderSupport"

namespace android {
namespace hardware {

using ::android::hidl::base::V1_0::IBase;

// Received objects live in the parcel's storage and are never destroyed, so their
// ownership flags (the sender's) are left as they came: a parcel served in-process without
// flattening hands the sender's own objects to the reader, whose flags must not change.
namespace details {
struct HidlInPlace {
    // Points a received handle object at the handle the parcel holds. Only a receiver's
    // copy ever differs from it; that copy is never destroyed, so it owns nothing.
    static void received(const hidl_handle& h, const native_handle_t* nh) {
        if (h.mHandle.get() == nh) return;
        hidl_handle& w = const_cast<hidl_handle&>(h);
        w.mHandle = nh;
        w.mOwnsHandle = false;
    }
};
}  // namespace details

// ------------------------------------------------------------------ hidl_string
status_t readEmbeddedFromParcel(const hidl_string& string, const Parcel& parcel, size_t parentHandle,
                                size_t parentOffset) {
    const size_t size = string.size();
    if (size >= SIZE_MAX) return BAD_VALUE;
    const void* out = nullptr;
    status_t err = parcel.readEmbeddedBuffer(size + 1, nullptr, parentHandle,
                                             parentOffset + hidl_string::kOffsetOfBuffer, &out);
    if (err != OK) return err;
    // The characters must be the fixed-up child buffer and end with the NUL the writer put.
    if (out == nullptr || out != string.c_str() || static_cast<const char*>(out)[size] != '\0') return BAD_VALUE;
    return OK;
}

status_t writeEmbeddedToParcel(const hidl_string& string, Parcel* parcel, size_t parentHandle,
                               size_t parentOffset) {
    return parcel->writeEmbeddedBuffer(string.c_str(), string.size() + 1, nullptr, parentHandle,
                                       parentOffset + hidl_string::kOffsetOfBuffer);
}

// ------------------------------------------------------------------ hidl_handle
status_t readEmbeddedFromParcel(const hidl_handle& handle, const Parcel& parcel, size_t parentHandle,
                                size_t parentOffset) {
    const native_handle_t* nh = nullptr;
    status_t err = parcel.readNullableEmbeddedNativeHandle(parentHandle,
                                                           parentOffset + hidl_handle::kOffsetOfNativeHandle, &nh);
    if (err != OK) return err;
    details::HidlInPlace::received(handle, nh);
    return OK;
}

status_t writeEmbeddedToParcel(const hidl_handle& handle, Parcel* parcel, size_t parentHandle,
                               size_t parentOffset) {
    return parcel->writeEmbeddedNativeHandle(handle.getNativeHandle(), parentHandle,
                                             parentOffset + hidl_handle::kOffsetOfNativeHandle);
}

// ------------------------------------------------------------------ hidl_memory
status_t readEmbeddedFromParcel(const hidl_memory& memory, const Parcel& parcel, size_t parentHandle,
                                size_t parentOffset) {
    status_t err = readEmbeddedFromParcel(memory.hidlHandle(), parcel, parentHandle,
                                          parentOffset + hidl_memory::kOffsetOfHandle);
    if (err != OK) return err;
    return readEmbeddedFromParcel(memory.name(), parcel, parentHandle, parentOffset + hidl_memory::kOffsetOfName);
}

status_t writeEmbeddedToParcel(const hidl_memory& memory, Parcel* parcel, size_t parentHandle,
                               size_t parentOffset) {
    status_t err = writeEmbeddedToParcel(memory.hidlHandle(), parcel, parentHandle,
                                         parentOffset + hidl_memory::kOffsetOfHandle);
    if (err != OK) return err;
    return writeEmbeddedToParcel(memory.name(), parcel, parentHandle, parentOffset + hidl_memory::kOffsetOfName);
}

// ------------------------------------------------------------------ hidl_vec
namespace details {

status_t readEmbeddedVecBuffer(const void* vec, size_t elementSize, const Parcel& parcel, size_t parentHandle,
                               size_t parentOffset, size_t* handle) {
    const hidl_vec_raw* raw = static_cast<const hidl_vec_raw*>(vec);
    const size_t count = raw->mSize;
    if (elementSize != 0 && count > SIZE_MAX / elementSize) return BAD_VALUE;
    const void* out = nullptr;
    size_t child = 0;
    status_t err = parcel.readNullableEmbeddedBuffer(count * elementSize, &child, parentHandle,
                                                     parentOffset + offsetof(hidl_vec_raw, mBuffer), &out);
    if (err != OK) return err;
    if (out != raw->mBuffer.get()) return BAD_VALUE;
    if (out == nullptr && count != 0) return BAD_VALUE;  // elements promised, none carried
    if (handle) *handle = child;
    return OK;
}

status_t writeEmbeddedVecBuffer(const void* vec, size_t elementSize, Parcel* parcel, size_t parentHandle,
                                size_t parentOffset, size_t* handle) {
    const hidl_vec_raw* raw = static_cast<const hidl_vec_raw*>(vec);
    size_t child = 0;
    status_t err = parcel->writeEmbeddedBuffer(raw->mBuffer.get(), raw->mSize * elementSize, &child,
                                               parentHandle, parentOffset + offsetof(hidl_vec_raw, mBuffer));
    if (handle) *handle = child;
    return err;
}

// ------------------------------------------------------------------ casts
Return<bool> canCastInterface(IBase* interface, const char* castTo, bool emitError) {
    if (interface == nullptr) return false;
    // IBase itself: every interface is one.
    if (strcmp(castTo, IBase::descriptor) == 0) return true;
    bool canCast = false;
    Return<void> ret = interface->interfaceChain([&](const hidl_vec<hidl_string>& types) {
        for (size_t i = 0; i < types.size(); ++i) {
            if (types[i] == castTo) {
                canCast = true;
                break;
            }
        }
    });
    if (!ret.isOk()) {
        if (emitError) {
            ALOGE("canCastInterface: cannot call into the interface: %s", ret.description().c_str());
        }
        return ret.getStatus();
    }
    return canCast;
}

// ------------------------------------------------------------------ death recipients
bool DeathRecipientList::link(IBinder* remote, const sp<hidl_death_recipient>& recipient, uint64_t cookie,
                              const sp<IBase>& proxy) {
    ProcessState::self()->startThreadPool();
    sp<hidl_binder_death_recipient> adapter = new hidl_binder_death_recipient(recipient, cookie, proxy);
    std::unique_lock<std::mutex> lock(mMutex);
    mList.push_back(adapter);
    return remote->linkToDeath(adapter, nullptr, 0) == OK;
}

bool DeathRecipientList::unlink(IBinder* remote, const sp<hidl_death_recipient>& recipient) {
    std::unique_lock<std::mutex> lock(mMutex);
    for (auto it = mList.rbegin(); it != mList.rend(); ++it) {
        if ((*it)->getRecipient() == recipient) {
            sp<hidl_binder_death_recipient> adapter = *it;
            status_t err = remote->unlinkToDeath(adapter, nullptr, 0, nullptr);
            mList.erase(std::next(it).base());
            return err == OK;
        }
    }
    return false;
}

void DeathRecipientList::clear() {
    std::vector<sp<hidl_binder_death_recipient>> gone;
    {
        std::unique_lock<std::mutex> lock(mMutex);
        gone.swap(mList);
    }
    while (!gone.empty()) gone.pop_back();
}

size_t DeathRecipientList::size() const {
    std::unique_lock<std::mutex> lock(mMutex);
    return mList.size();
}

}  // namespace details

hidl_binder_death_recipient::hidl_binder_death_recipient(const sp<hidl_death_recipient>& recipient,
                                                         uint64_t cookie, const sp<IBase>& base)
    : mRecipient(recipient), mCookie(cookie), mBase(base) {}

void hidl_binder_death_recipient::binderDied(const wp<IBinder>& /*who*/) {
    sp<hidl_death_recipient> recipient = mRecipient.promote();
    if (recipient != nullptr) recipient->serviceDied(mCookie, mBase);
}

wp<hidl_death_recipient> hidl_binder_death_recipient::getRecipient() { return mRecipient; }

// ------------------------------------------------------------------ cached binders
sp<IBinder> getOrCreateCachedBinder(IBase* ifacePtr) {
    if (ifacePtr == nullptr) return nullptr;
    if (ifacePtr->isRemote()) {
        BpHwRefBase* bpBase = dynamic_cast<BpHwRefBase*>(ifacePtr);
        return bpBase ? sp<IBinder>(bpBase->remote()) : nullptr;
    }
    std::string descriptor;
    Return<void> ret = ifacePtr->interfaceDescriptor([&](const hidl_string& d) { descriptor = d; });
    if (!ret.isOk()) return nullptr;
    // Stubs are made and dropped outside the table's lock: a stub's destructor takes it.
    auto lookup = [&]() -> sp<IBinder> {
        return details::gBnMap->locked([&](std::map<const IBase*, wp<BHwBinder>>& map) -> sp<IBinder> {
            auto it = map.find(ifacePtr);
            if (it == map.end()) return nullptr;
            return it->second.promote();
        });
    };
    sp<IBinder> live = lookup();
    if (live != nullptr) return live;
    std::function<sp<IBinder>(void*)> factory;
    if (!details::getBnConstructorMap().find(descriptor, &factory) || !factory) {
        ALOGE("getOrCreateCachedBinder: no stub factory for %s", descriptor.c_str());
        return nullptr;
    }
    sp<IBinder> fresh = factory(static_cast<void*>(ifacePtr));
    BHwBinder* local = fresh != nullptr ? fresh->localBinder() : nullptr;
    if (local == nullptr) return nullptr;
    // Another sender may have made one meanwhile: the first stored stays, ours is dropped.
    sp<IBinder> winner = details::gBnMap->locked([&](std::map<const IBase*, wp<BHwBinder>>& map) -> sp<IBinder> {
        auto it = map.find(ifacePtr);
        if (it != map.end()) {
            sp<BHwBinder> other = it->second.promote();
            if (other != nullptr) return other;
        }
        map[ifacePtr] = local;
        return fresh;
    });
    return winner;
}

}  // namespace hardware
}  // namespace android

namespace android {
namespace hardware {
namespace details {

Status proxyCallStatus(status_t transactError, bool replied, status_t readError, const Status& remote) {
    if (transactError != OK) return Status::fromStatusT(transactError);
    if (!replied) return Status::fromStatusT(UNKNOWN_ERROR);
    if (readError != OK && remote.isOk()) return Status::fromStatusT(readError);
    if (!remote.isOk()) return remote;
    return Status::ok();
}

}  // namespace details
}  // namespace hardware
}  // namespace android

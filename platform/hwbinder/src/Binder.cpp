/*
 * Carries out the receiving end of a binder call: BHwBinder::transact() rewinds the request,
 * passes it to the onTransact() override and sees that a two-way caller's callback gets the reply.
 * IBinder supplies defaults for an object that is neither local nor remote. Attached objects,
 * scheduling values and the SID flag share mLock, while the asBinder() helpers turn an interface
 * into its binder and pass null through.
 */
#include <hwbinder/Binder.h>
#include <hwbinder/IInterface.h>
#include <hwbinder/Parcel.h>

#include "ObjectRegistry.h"

namespace android {
namespace hardware {

IBinder::IBinder() = default;
IBinder::~IBinder() = default;
bool IBinder::checkSubclass(const void* /*subclassID*/) const { return false; }
// Null means "not local"; BHwBinder overrides this with itself, so a caller can tell the two kinds
// apart without a cast.
BHwBinder* IBinder::localBinder() { return nullptr; }
BpHwBinder* IBinder::remoteBinder() { return nullptr; }

// ---------------------------------------------------------------- BHwBinder

BHwBinder::BHwBinder() = default;

BHwBinder::~BHwBinder() { delete mObjects; }

status_t BHwBinder::transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags,
                             TransactCallback callback) {
    // The position may be anywhere after earlier use, and the handler must read from the first
    // argument.
    data.setDataPosition(0);
    bool called = false;
    TransactCallback wrapped = nullptr;
    if (callback) {
        // Records that the handler delivered the reply itself. It captures locals by reference, so
        // onTransact() must not keep it past its return.
        wrapped = [&called, &callback](Parcel& r) {
            called = true;
            callback(r);
        };
    }
    status_t err = onTransact(code, data, reply, flags, wrapped);
    // Covers a handler that fills `reply` and returns OK without calling back: `called` is still
    // false, so the callback runs here, once. After an error the caller gets only the status.
    if (err == OK && callback && !called && reply && !(flags & FLAG_ONEWAY)) {
        reply->setDataPosition(0);
        callback(*reply);
    }
    return err;
}

status_t BHwBinder::onTransact(uint32_t /*code*/, const Parcel& /*data*/, Parcel* /*reply*/, uint32_t /*flags*/,
                               TransactCallback /*callback*/) {
    return UNKNOWN_TRANSACTION;
}

// The object lives in this process, so there is no remote end whose death could be reported.
status_t BHwBinder::linkToDeath(const sp<DeathRecipient>&, void*, uint32_t) { return INVALID_OPERATION; }
status_t BHwBinder::unlinkToDeath(const wp<DeathRecipient>&, void*, uint32_t, wp<DeathRecipient>*) {
    return INVALID_OPERATION;
}

void BHwBinder::attachObject(const void* objectID, void* object, void* cleanupCookie, object_cleanup_func func) {
    std::lock_guard<std::mutex> lock(mLock);
    // Created on first use; until then lookups give null and detaching does nothing.
    if (!mObjects) mObjects = new ObjectRegistry;
    mObjects->attach(objectID, object, cleanupCookie, func);
}

void* BHwBinder::findObject(const void* objectID) const {
    std::lock_guard<std::mutex> lock(mLock);
    return mObjects ? mObjects->find(objectID) : nullptr;
}

void BHwBinder::detachObject(const void* objectID) {
    std::lock_guard<std::mutex> lock(mLock);
    if (mObjects) mObjects->detach(objectID);
}

BHwBinder* BHwBinder::localBinder() { return this; }

int BHwBinder::getMinSchedulerPolicy() {
    std::lock_guard<std::mutex> lock(mLock);
    return mSchedPolicy;
}
int BHwBinder::getMinSchedulerPriority() {
    std::lock_guard<std::mutex> lock(mLock);
    return mSchedPriority;
}
void BHwBinder::setMinSchedulerPolicy(int policy, int priority) {
    std::lock_guard<std::mutex> lock(mLock);
    mSchedPolicy = policy;
    mSchedPriority = priority;
}
bool BHwBinder::isRequestingSid() {
    std::lock_guard<std::mutex> lock(mLock);
    return mRequestingSid;
}
void BHwBinder::setRequestingSid(bool requestSid) {
    std::lock_guard<std::mutex> lock(mLock);
    mRequestingSid = requestSid;
}

// ---------------------------------------------------------------- BpHwRefBase

BpHwRefBase::BpHwRefBase(const sp<IBinder>& o) : mRemote(o) {
}

BpHwRefBase::~BpHwRefBase() = default;

void BpHwRefBase::onLastStrongRef(const void* /*id*/) {}

// ---------------------------------------------------------------- IInterface

IInterface::IInterface() = default;
IInterface::~IInterface() = default;

sp<IBinder> IInterface::asBinder(const IInterface* iface) {
    if (!iface) return nullptr;
    return const_cast<IInterface*>(iface)->onAsBinder();
}

sp<IBinder> IInterface::asBinder(const sp<IInterface>& iface) {
    if (iface == nullptr) return nullptr;
    return iface->onAsBinder();
}

}  // namespace hardware
}  // namespace android

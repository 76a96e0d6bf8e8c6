/*
 * Carries out the calling end: transact() sends a call on the handle through the thread's
 * IPCThreadState, and the destructor gives the handle back to the transport. Death is recorded in
 * mObitsSent, which is set here but not cleared; from then on calls, links and unlinks return
 * DEAD_OBJECT. mLock guards the proxy's own state, while the process-wide tables have their own
 * locks.
 */
#include <hwbinder/BpHwBinder.h>

#include <hwbinder/IPCThreadState.h>
#include <hwbinder/Parcel.h>
#include <hwbinder/ProcessState.h>

#include "ObjectRegistry.h"
#include "Transport.h"

namespace android {
namespace hardware {

BpHwBinder::BpHwBinder(int32_t handle, uint32_t domain) : mHandle(handle), mDomain(domain) {}

BpHwBinder::~BpHwBinder() {
    sp<ProcessState> ps = ProcessState::selfForDomain(mDomain);
    ProcessState::Internal* in = ps->internal();
    uint32_t deliveries;
    {
        std::lock_guard<std::mutex> lock(mLock);
        deliveries = mDeliveries;
        delete mObjects;
        mObjects = nullptr;
    }
    if (ps->isLoopback()) {
        // Declared before the guard so that it is destroyed after it. The object's destructor may
        // release another loopback proxy, whose own destructor takes loopLock.
        sp<BHwBinder> drop;
        std::lock_guard<std::mutex> lock(in->loopLock);
        auto it = in->loopNodes.find(mHandle);
        if (it != in->loopNodes.end()) {
            // With a count of 3 and 2 deliveries, 1 is left and the node stays; with 3 deliveries
            // it reaches 0 and the node goes. The min() keeps the unsigned count from wrapping.
            it->second.count -= std::min(it->second.count, deliveries);
            if (it->second.count == 0) {
                drop = it->second.local;
                in->loopIds.erase(it->second.local.get());
                in->loopNodes.erase(it);
            }
        }
        // `drop` may hold the object's last reference; it goes after the lock.
    }
    {
        std::lock_guard<std::mutex> lock(in->proxyLock);
        auto it = in->proxies.find(mHandle);
        // Compares addresses only: this object is being destroyed and can no longer be promoted.
        if (it != in->proxies.end() && it->second.unsafe_get() == this) {
            in->proxies.erase(it);
            // No proxy of the handle is left: its direct channels go (a new proxy made
            // meanwhile would have replaced this entry and shares them).
            if (!ps->isLoopback()) in->dropRoutes(mHandle);
        }
    }
    if (!ps->isLoopback()) in->releaseHandle(mHandle, deliveries);
}

// The destructor gives back exactly this total, so a missed or extra call would unbalance the
// handle's count.
void BpHwBinder::acquireDelivery() {
    std::lock_guard<std::mutex> lock(mLock);
    mDeliveries++;
}

status_t BpHwBinder::transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags,
                              TransactCallback callback) {
    {
        // The lock covers only the check, so a long call does not block other users of this proxy.
        std::lock_guard<std::mutex> lock(mLock);
        if (mObitsSent) return DEAD_OBJECT;
    }
    Parcel localReply;
    bool oneway = (flags & FLAG_ONEWAY) != 0;
    // A two-way call without a `reply` still needs a parcel for the callback to read, hence
    // localReply; a one-way call gets null even when `reply` was passed.
    Parcel* r = oneway ? nullptr : (reply ? reply : &localReply);
    status_t err = IPCThreadState::selfForDomain(mDomain)->transact(mHandle, code, data, r, flags);
    if (err == OK && r && callback) {
        r->setDataPosition(0);
        callback(*r);
    }
    return err;
}

status_t BpHwBinder::linkToDeath(const sp<DeathRecipient>& recipient, void* cookie, uint32_t flags) {
    if (recipient == nullptr) return BAD_VALUE;
    sp<ProcessState> ps = ProcessState::selfForDomain(mDomain);
    std::lock_guard<std::mutex> lock(mLock);
    if (!mObitsSent && ps->isLoopback()) {
        std::lock_guard<std::mutex> loopLock(ps->internal()->loopLock);
        // Loopback has no broker to ask, so the death is looked up in loopDead.
        if (ps->internal()->loopDead.count(mHandle)) mObitsSent = true;
    }
    if (mObitsSent) return DEAD_OBJECT;
    // One registration serves the whole proxy: three links send a single DEATH_LINK. The flag is
    // set only after OK, so a failed attempt is repeated by the next link, and no recipient is
    // stored for it.
    if (!mDeathLinked && !ps->isLoopback()) {
        Parcel d, r;
        d.writeUint32(static_cast<uint32_t>(mHandle));
        status_t err = IPCThreadState::selfForDomain(mDomain)->transact(kBrokerHandle, wire::DEATH_LINK, d, &r, 0);
        if (err == DEAD_OBJECT) mObitsSent = true;
        if (err != OK) return err;
        mDeathLinked = true;
    }
    mObituaries.push_back(Obituary{recipient, cookie, flags});
    return OK;
}

status_t BpHwBinder::unlinkToDeath(const wp<DeathRecipient>& recipient, void* cookie, uint32_t flags,
                                   wp<DeathRecipient>* outRecipient) {
    std::lock_guard<std::mutex> lock(mLock);
    if (mObitsSent) return DEAD_OBJECT;
    for (auto it = mObituaries.begin(); it != mObituaries.end(); ++it) {
        // A given recipient matches whatever its cookie; the cookie decides only when the
        // recipient is null. Flags must match in both cases, and only the first match is removed.
        if ((it->recipient == recipient || (recipient == nullptr && it->cookie == cookie)) && it->flags == flags) {
            if (outRecipient) *outRecipient = it->recipient;
            mObituaries.erase(it);
            if (mObituaries.empty() && mDeathLinked) {
                Parcel d, r;
                d.writeUint32(static_cast<uint32_t>(mHandle));
                IPCThreadState::selfForDomain(mDomain)->transact(kBrokerHandle, wire::DEATH_UNLINK, d, &r, 0);
                // Cleared so that a later linkToDeath() registers with the broker again.
                mDeathLinked = false;
            }
            return OK;
        }
    }
    return NAME_NOT_FOUND;
}

void BpHwBinder::sendObituary() {
    std::vector<Obituary> obits;
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (mObitsSent) return;
        mObitsSent = true;
        // The list is taken under the lock but notified without it, so binderDied() may call back
        // into this proxy without deadlocking. A second obituary returns above, so recipients hear
        // at most once.
        obits.swap(mObituaries);
        mDeathLinked = false;
    }
    wp<IBinder> who(this);
    for (auto& o : obits) {
        // Recipients are held weakly: linking does not keep one alive, and one already gone is
        // skipped.
        sp<DeathRecipient> r = o.recipient.promote();
        if (r != nullptr) r->binderDied(who);
    }
}

// Answers from what this proxy has learned so far and asks nobody, so true means only that no
// death has been noticed yet.
bool BpHwBinder::isBinderAlive() const {
    std::lock_guard<std::mutex> lock(mLock);
    return !mObitsSent;
}

void BpHwBinder::attachObject(const void* objectID, void* object, void* cleanupCookie, object_cleanup_func func) {
    std::lock_guard<std::mutex> lock(mLock);
    if (!mObjects) mObjects = new ObjectRegistry;
    mObjects->attach(objectID, object, cleanupCookie, func);
}

void* BpHwBinder::findObject(const void* objectID) const {
    std::lock_guard<std::mutex> lock(mLock);
    return mObjects ? mObjects->find(objectID) : nullptr;
}

void BpHwBinder::detachObject(const void* objectID) {
    std::lock_guard<std::mutex> lock(mLock);
    if (mObjects) mObjects->detach(objectID);
}

BpHwBinder* BpHwBinder::remoteBinder() { return this; }

}  // namespace hardware
}  // namespace android

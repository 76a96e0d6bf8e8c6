// Binder objects: BBinder and its carrier, BpBinder, IInterface and BpRefBase.
#include <binder/Binder.h>
#include <binder/BpBinder.h>
#include <binder/IInterface.h>

#include <map>

#include <hwbinder/BpHwBinder.h>

#include "Objects.h"

namespace android {

IBinder::IBinder() = default;
IBinder::~IBinder() = default;
sp<IInterface> IBinder::queryLocalInterface(const String16& /*descriptor*/) { return nullptr; }
// This and remoteBinder() answer null by default, and a subclass overrides the one that fits it.
// toTransport() relies on that to tell the kinds apart and returns BAD_TYPE for an object that
// overrides neither.
BBinder* IBinder::localBinder() { return nullptr; }
BpBinder* IBinder::remoteBinder() { return nullptr; }

// ---------------------------------------------------------------- BBinder

BBinder::BBinder() = default;
BBinder::~BBinder() = default;

const String16& BBinder::getInterfaceDescriptor() const {
    // Allocated once and never freed, so the returned reference stays valid even while the
    // process's static objects are being destroyed.
    static const String16* empty = new String16();
    return *empty;
}

status_t BBinder::transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) {
    // The caller has usually just written data, leaving its position at the end; without the
    // rewind onTransact would read nothing. The position can be moved through a const Parcel.
    data.setDataPosition(0);
    status_t err = onTransact(code, data, reply, flags);
    if (reply != nullptr) reply->setDataPosition(0);
    return err;
}

status_t BBinder::onTransact(uint32_t code, const Parcel& /*data*/, Parcel* reply, uint32_t /*flags*/) {
    switch (code) {
        case PING_TRANSACTION:
            return OK;
        case INTERFACE_TRANSACTION:
            if (reply == nullptr) return BAD_VALUE;
            // The call is virtual, so a BnInterface object answers with its INTERFACE::descriptor.
            // An override of onTransact has to pass codes it does not know down to here, or pings
            // and descriptor queries stop working.
            return reply->writeString16(getInterfaceDescriptor());
        default:
            return UNKNOWN_TRANSACTION;
    }
}

status_t BBinder::linkToDeath(const sp<DeathRecipient>&, void*, uint32_t) { return INVALID_OPERATION; }
status_t BBinder::unlinkToDeath(const wp<DeathRecipient>&, void*, uint32_t, wp<DeathRecipient>*) {
    return INVALID_OPERATION;
}

BBinder* BBinder::localBinder() { return this; }

sp<hardware::BHwBinder> BBinder::carrier() {
    // Held across both the promote and the creation, so two threads sending this object at once
    // get the same carrier. mCarrier is weak: once the last outside reference is gone, promote()
    // yields null and the next send makes a new carrier.
    std::lock_guard<std::mutex> lock(mCarrierLock);
    sp<hardware::BHwBinder> c = mCarrier.promote();
    if (c == nullptr) {
        c = new BinderCarrier(this);
        mCarrier = c;
    }
    return c;
}

status_t BinderCarrier::onTransact(uint32_t code, const hardware::Parcel& data, hardware::Parcel* reply,
                                   uint32_t flags, TransactCallback callback) {
    // Views of the transport's parcels; the reply view must live until the reply is sent
    // (descriptors it owns are closed with it).
    Parcel in(const_cast<hardware::Parcel*>(&data));
    Parcel out(reply);
    status_t err = mOwner->transact(code, in, reply ? &out : nullptr, flags);
    // Runs while `out` is still in scope. After an error, or without a reply parcel, the callback
    // is skipped and the returned status is the whole answer.
    if (err == OK && reply && callback) callback(*reply);
    return err;
}

// ---------------------------------------------------------------- BpBinder

namespace {
// Guards the proxy table. Its values are weak, so the table keeps no proxy alive; its raw pointer
// keys stay valid because a proxy holds its remote strongly and removes its own entry before
// releasing it.
std::mutex g_proxyLock;
std::map<hardware::IBinder*, wp<BpBinder>>& proxies() {
    static auto* m = new std::map<hardware::IBinder*, wp<BpBinder>>;
    return *m;
}
}  // namespace

// Turns a hardware-side death notice into a binder one. The recipient is held weakly, so whoever
// links must keep it alive to be told. The proxy is weak as well, since its mLinks owns this link
// and a strong pointer back would form a cycle.
struct BpBinder::Link : public hardware::IBinder::DeathRecipient {
    wp<IBinder::DeathRecipient> recipient;
    void* cookie;
    uint32_t flags;
    wp<BpBinder> who;
    void binderDied(const wp<hardware::IBinder>& /*who*/) override {
        sp<IBinder::DeathRecipient> r = recipient.promote();
        if (r != nullptr) r->binderDied(wp<IBinder>(who.promote()));
    }
};

sp<BpBinder> BpBinder::forRemote(const sp<hardware::IBinder>& remote) {
    if (remote == nullptr) return nullptr;
    std::lock_guard<std::mutex> lock(g_proxyLock);
    auto& m = proxies();
    auto it = m.find(remote.get());
    if (it != m.end()) {
        sp<BpBinder> p = it->second.promote();
        // A failed promote means the old proxy is on its way out, perhaps waiting for this lock in
        // its destructor; the entry is then overwritten with a new proxy.
        if (p != nullptr) return p;
    }
    sp<BpBinder> p = new BpBinder(remote);
    m[remote.get()] = p;
    return p;
}

BpBinder::BpBinder(const sp<hardware::IBinder>& remote) : mRemote(remote) {}

BpBinder::~BpBinder() {
    {
        std::lock_guard<std::mutex> lock(g_proxyLock);
        auto& m = proxies();
        auto it = m.find(mRemote.get());
        // forRemote() may already have stored a newer proxy under the same key, so only an entry
        // that still points to this object is erased.
        if (it != m.end() && it->second.unsafe_get() == this) m.erase(it);
    }
    delete mDescriptor;
}

int32_t BpBinder::handle() const { return mRemote->remoteBinder() ? mRemote->remoteBinder()->handle() : -1; }

const String16& BpBinder::getInterfaceDescriptor() const {
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (mDescriptor) return *mDescriptor;
    }
    // The lock is free during the call, so two threads may both ask. The first answer stored wins
    // and is never replaced, which keeps references already handed out valid for the proxy's
    // lifetime. A failure is not stored: the caller gets an empty string and the next call asks
    // again.
    Parcel data, reply;
    String16 d;
    if (const_cast<BpBinder*>(this)->transact(INTERFACE_TRANSACTION, data, &reply) == OK &&
        reply.readString16(&d) == OK) {
        std::lock_guard<std::mutex> lock(mLock);
        if (!mDescriptor) mDescriptor = new String16(d);
        return *mDescriptor;
    }
    static const String16* empty = new String16();
    return *empty;
}

bool BpBinder::isBinderAlive() const {
    hardware::BpHwBinder* p = mRemote->remoteBinder();
    return p && p->isBinderAlive();
}

status_t BpBinder::pingBinder() {
    Parcel data, reply;
    return transact(PING_TRANSACTION, data, &reply);
}

status_t BpBinder::transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) {
    // Drops whatever an earlier call left in the parcel, so a reused reply holds only this call's
    // answer.
    if (reply) reply->freeData();
    status_t err = mRemote->transact(code, data.hw(), reply ? &reply->hw() : nullptr, flags);
    if (reply) reply->setDataPosition(0);
    return err;
}

status_t BpBinder::linkToDeath(const sp<DeathRecipient>& recipient, void* cookie, uint32_t flags) {
    if (recipient == nullptr) return BAD_VALUE;
    sp<Link> l = new Link;
    l->recipient = recipient;
    l->cookie = cookie;
    l->flags = flags;
    l->who = this;
    // Registered before being recorded, so mLinks holds only links the remote accepted. Linking
    // the same recipient twice gives two entries, and each unlink removes one, the oldest match
    // first.
    status_t err = mRemote->linkToDeath(l, cookie, flags);
    if (err != OK) return err;
    std::lock_guard<std::mutex> lock(mLock);
    mLinks.push_back(l);
    return OK;
}

status_t BpBinder::unlinkToDeath(const wp<DeathRecipient>& recipient, void* cookie, uint32_t flags,
                                 wp<DeathRecipient>* outRecipient) {
    sp<Link> found;
    {
        std::lock_guard<std::mutex> lock(mLock);
        for (auto it = mLinks.begin(); it != mLinks.end(); ++it) {
            const sp<Link>& l = *it;
            // The cookie counts only when recipient is null; flags must match in both cases. After
            // linking (r, c, 0), both (r, other, 0) and (null, c, 0) find the link, while (r, c,
            // 1) does not.
            if ((l->recipient == recipient || (recipient == nullptr && l->cookie == cookie)) && l->flags == flags) {
                found = l;
                mLinks.erase(it);
                break;
            }
        }
    }
    if (found == nullptr) return NAME_NOT_FOUND;
    if (outRecipient) *outRecipient = found->recipient;
    // Called with the lock released and with the link's own cookie, because a match by recipient
    // ignores the cookie passed in.
    return mRemote->unlinkToDeath(found, found->cookie, found->flags);
}

BpBinder* BpBinder::remoteBinder() { return this; }

// ---------------------------------------------------------------- interfaces

IInterface::IInterface() = default;
IInterface::~IInterface() = default;

sp<IBinder> IInterface::asBinder(const IInterface* iface) {
    // onAsBinder() is not const, hence the cast. A local object yields itself and a proxy yields
    // the binder it wraps.
    return iface ? const_cast<IInterface*>(iface)->onAsBinder() : nullptr;
}
sp<IBinder> IInterface::asBinder(const sp<IInterface>& iface) { return asBinder(iface.get()); }

BpRefBase::BpRefBase(const sp<IBinder>& o) : mRemote(o) {}
BpRefBase::~BpRefBase() = default;

// ---------------------------------------------------------------- translation

namespace binderobj {

status_t toTransport(const sp<IBinder>& binder, sp<hardware::IBinder>* out) {
    // Cleared first, so a null binder gives OK with a null result, and BAD_TYPE leaves no stale
    // pointer behind.
    out->clear();
    if (binder == nullptr) return OK;
    if (BBinder* local = binder->localBinder()) {
        *out = local->carrier();
        return OK;
    }
    // The reference under the proxy is passed on as it is, so the receiver deals with the original
    // object and not with a proxy of this process.
    if (BpBinder* proxy = binder->remoteBinder()) {
        *out = proxy->hwRemote();
        return OK;
    }
    return BAD_TYPE;
}

// The inverse of toTransport(): a carrier gives back its owner, and another reference gets this
// process's single proxy for it. A local hardware object that is not a carrier reads as null.
sp<IBinder> fromTransport(const sp<hardware::IBinder>& carried) {
    if (carried == nullptr) return nullptr;
    if (hardware::BHwBinder* local = carried->localBinder()) {
        // Home again: the object itself. Only carriers live in the binder's domain.
        auto* c = dynamic_cast<BinderCarrier*>(local);
        return c ? sp<IBinder>(c->owner()) : nullptr;
    }
    return BpBinder::forRemote(carried);
}

}  // namespace binderobj
}  // namespace android

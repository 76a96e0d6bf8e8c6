// BBinder: an object of this process that others reach through the binder, and
// BpRefBase: the base of interface proxies, holding the remote binder.
#pragma once

#include <mutex>

#include <binder/IBinder.h>

namespace android {

namespace hardware {
class BHwBinder;
}

class BBinder : public IBinder {
public:
    BBinder();

    const String16& getInterfaceDescriptor() const override;  // "" unless overridden
    bool isBinderAlive() const override { return true; }
    status_t pingBinder() override { return OK; }

    // Rewinds data, runs onTransact, rewinds reply.
    status_t transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags = 0) final;

    status_t linkToDeath(const sp<DeathRecipient>& recipient, void* cookie = nullptr,
                         uint32_t flags = 0) override;
    status_t unlinkToDeath(const wp<DeathRecipient>& recipient, void* cookie = nullptr, uint32_t flags = 0,
                           wp<DeathRecipient>* outRecipient = nullptr) override;

    BBinder* localBinder() override;

    // Transport internals: the node that carries this object over the broker (made when
    // first sent, kept while someone holds a reference to it).
    sp<hardware::BHwBinder> carrier();

protected:
    ~BBinder() override;
    // Ping: OK; interface query: the descriptor into reply; others UNKNOWN_TRANSACTION.
    virtual status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags = 0);

private:
    std::mutex mCarrierLock;
    wp<hardware::BHwBinder> mCarrier;
};

class BpRefBase : public virtual RefBase {
protected:
    explicit BpRefBase(const sp<IBinder>& o);
    ~BpRefBase() override;

public:
    inline IBinder* remote() const { return mRemote.get(); }

private:
    BpRefBase(const BpRefBase&) = delete;
    BpRefBase& operator=(const BpRefBase&) = delete;
    sp<IBinder> mRemote;
};

}  // namespace android

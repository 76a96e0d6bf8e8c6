// BHwBinder: an object of this process that others reach through the transport, and
// BpHwRefBase: the base of interface proxies, holding the remote binder.
#pragma once

#include <mutex>
#include <map>

#include <hwbinder/IBinder.h>

namespace android {
namespace hardware {

class ObjectRegistry;  // attachObject storage, internal

class BHwBinder : public IBinder {
public:
    BHwBinder();

    // Calls onTransact; when it returns OK without having called callback, calls
    // callback(*reply) itself (two-way calls with a callback only).
    status_t transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags = 0,
                      TransactCallback callback = nullptr) override;

    status_t linkToDeath(const sp<DeathRecipient>& recipient, void* cookie = nullptr,
                         uint32_t flags = 0) override;
    status_t unlinkToDeath(const wp<DeathRecipient>& recipient, void* cookie = nullptr, uint32_t flags = 0,
                           wp<DeathRecipient>* outRecipient = nullptr) override;

    void attachObject(const void* objectID, void* object, void* cleanupCookie,
                      object_cleanup_func func) override;
    void* findObject(const void* objectID) const override;
    void detachObject(const void* objectID) override;

    BHwBinder* localBinder() override;

    // Carried for the runtime; the transport has no scheduler classes or SIDs to apply.
    int getMinSchedulerPolicy();
    int getMinSchedulerPriority();
    void setMinSchedulerPolicy(int policy, int priority);
    bool isRequestingSid();
    void setRequestingSid(bool requestSid);

protected:
    ~BHwBinder() override;
    virtual status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags = 0,
                                TransactCallback callback = nullptr);

private:
    mutable std::mutex mLock;
    ObjectRegistry* mObjects = nullptr;
    int mSchedPolicy = 0;
    int mSchedPriority = 0;
    bool mRequestingSid = false;
};

class BpHwRefBase : public virtual RefBase {
protected:
    explicit BpHwRefBase(const sp<IBinder>& o);
    ~BpHwRefBase() override;
    void onLastStrongRef(const void* id) override;

public:
    inline IBinder* remote() const { return mRemote.get(); }

private:
    BpHwRefBase(const BpHwRefBase&) = delete;
    BpHwRefBase& operator=(const BpHwRefBase&) = delete;
    sp<IBinder> mRemote;
};

}  // namespace hardware
}  // namespace android

// BpHwBinder: a reference to a node owned by another process (a handle given by the
// broker), or in loopback mode to a local node reached through full flattening.
// A process has at most one BpHwBinder per handle at a time.
#pragma once

#include <mutex>
#include <vector>

#include <hwbinder/IBinder.h>

namespace android {
namespace hardware {

class ObjectRegistry;
class ProcessState;

class BpHwBinder : public IBinder {
public:
    int32_t handle() const { return mHandle; }

    status_t transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags = 0,
                      TransactCallback callback = nullptr) override;

    // The recipient's binderDied runs once the node's process has ended: on a binder thread
    // of this process when one is free, else on its notice thread ("HwBinder:notice").
    // Linking to a node already known dead answers DEAD_OBJECT.
    status_t linkToDeath(const sp<DeathRecipient>& recipient, void* cookie = nullptr,
                         uint32_t flags = 0) override;
    status_t unlinkToDeath(const wp<DeathRecipient>& recipient, void* cookie = nullptr, uint32_t flags = 0,
                           wp<DeathRecipient>* outRecipient = nullptr) override;

    void attachObject(const void* objectID, void* object, void* cleanupCookie,
                      object_cleanup_func func) override;
    void* findObject(const void* objectID) const override;
    void detachObject(const void* objectID) override;

    BpHwBinder* remoteBinder() override;

    bool isBinderAlive() const;

    // Transport internals: the proxy absorbs deliveries of its handle and the death notice.
    void acquireDelivery();
    void sendObituary();

protected:
    ~BpHwBinder() override;

private:
    friend class ProcessState;
    BpHwBinder(int32_t handle, uint32_t domain);

    struct Obituary {
        wp<DeathRecipient> recipient;
        void* cookie;
        uint32_t flags;
    };

    const int32_t mHandle;
    const uint32_t mDomain;
    mutable std::mutex mLock;           // guards everything below
    std::vector<Obituary> mObituaries;
    bool mObitsSent = false;
    bool mDeathLinked = false;          // broker told to notify us
    uint32_t mDeliveries = 0;           // times the broker handed us this handle
    ObjectRegistry* mObjects = nullptr;
};

}  // namespace hardware
}  // namespace android

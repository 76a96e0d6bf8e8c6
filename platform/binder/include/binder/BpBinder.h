// BpBinder: a reference to a binder object of another process (in loopback mode, a local
// object reached through full flattening). A process has one BpBinder per remote object
// at a time, so an object passed back and forth compares equal.
#pragma once

#include <mutex>
#include <vector>

#include <binder/IBinder.h>

namespace android {

namespace hardware {
class IBinder;
}

class BpBinder : public IBinder {
public:
    // The one proxy of this process for a hardware-side reference (made when needed).
    static sp<BpBinder> forRemote(const sp<hardware::IBinder>& remote);

    const String16& getInterfaceDescriptor() const override;  // asked once, then kept
    bool isBinderAlive() const override;
    status_t pingBinder() override;
    status_t transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags = 0) override;

    // binderDied runs once the object's process has ended, on a binder thread of this
    // process when one is free, else on its notice thread; `who` is this proxy.
    status_t linkToDeath(const sp<DeathRecipient>& recipient, void* cookie = nullptr,
                         uint32_t flags = 0) override;
    status_t unlinkToDeath(const wp<DeathRecipient>& recipient, void* cookie = nullptr, uint32_t flags = 0,
                           wp<DeathRecipient>* outRecipient = nullptr) override;

    BpBinder* remoteBinder() override;

    // The broker's handle of the object in this process.
    int32_t handle() const;
    const sp<hardware::IBinder>& hwRemote() const { return mRemote; }

protected:
    ~BpBinder() override;

private:
    explicit BpBinder(const sp<hardware::IBinder>& remote);
    struct Link;

    const sp<hardware::IBinder> mRemote;
    mutable std::mutex mLock;  // guards the two below; never held across a call
    std::vector<sp<Link>> mLinks;
    mutable String16* mDescriptor = nullptr;
};

}  // namespace android

// How binder objects ride on the hardware-binder transport, private to platform/binder.
//
// A BBinder leaves through its carrier, a BHwBinder node of the binder domain that holds
// the object while the broker counts references to it; a reference from another process
// is a BpHwBinder of that domain, wrapped in the process's one BpBinder for it.
//
// Locks: BBinder::mCarrierLock, the proxy table lock and BpBinder::mLock are leaves (no
// other lock is taken under them, no call is made under them).
#pragma once

#include <binder/Binder.h>
#include <binder/BpBinder.h>
#include <binder/Parcel.h>

#include <hwbinder/Binder.h>
#include <hwbinder/ProcessState.h>

namespace android {

class BinderCarrier : public hardware::BHwBinder {
public:
    explicit BinderCarrier(const sp<BBinder>& owner) : mOwner(owner) {}
    BBinder* owner() const { return mOwner.get(); }

protected:
    status_t onTransact(uint32_t code, const hardware::Parcel& data, hardware::Parcel* reply, uint32_t flags,
                        TransactCallback callback) override;

private:
    const sp<BBinder> mOwner;
};

namespace binderobj {

// The broker domain of this process's binder; fixed by its first use.
uint32_t domain();
sp<hardware::ProcessState> transport();

status_t toTransport(const sp<IBinder>& binder, sp<hardware::IBinder>* out);
sp<IBinder> fromTransport(const sp<hardware::IBinder>& carried);

}  // namespace binderobj
}  // namespace android

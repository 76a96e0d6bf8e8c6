// IInterface and BpInterface: the base of interface proxies. BpInterface<I> is the
// interface I together with BpHwRefBase (the remote binder); IInterface::asBinder gives
// the binder behind an interface object through onAsBinder.
#pragma once

#include <hwbinder/Binder.h>

namespace android {
namespace hardware {

class IInterface : public virtual RefBase {
public:
    IInterface();
    static sp<IBinder> asBinder(const IInterface* iface);
    static sp<IBinder> asBinder(const sp<IInterface>& iface);

protected:
    ~IInterface() override;
    virtual IBinder* onAsBinder() = 0;
};

template <typename INTERFACE>
class BpInterface : public INTERFACE, public IInterface, public BpHwRefBase {
public:
    explicit BpInterface(const sp<IBinder>& remote) : BpHwRefBase(remote) {}

protected:
    IBinder* onAsBinder() override { return remote(); }
};

}  // namespace hardware
}  // namespace android

// The base proxy: IBase over a remote binder, and the base proxy routines that every
// generated proxy uses to carry the base operations.
#pragma once

#include <android/hidl/base/1.0/IBase.h>
#include <hidl/HidlBinderSupport.h>
#include <hidl/HidlInstrumentor.h>
#include <hwbinder/IInterface.h>

#include <mutex>
#include <vector>

namespace android {
namespace hidl {
namespace base {
namespace V1_0 {

// Stands in for an IBase object that lives behind a remote binder and carries the base operations
// to it. The static routines take the proxy as an IInterface and its instrumentor as a separate
// argument, so a proxy of another type can share them without deriving from this struct. The
// overrides offer the same operations under their IBase signatures. Death links have no static
// routine, because they need the recipient list that each proxy keeps for itself under that list's
// own mutex.
struct BpHwBase : public ::android::hardware::BpInterface<IBase>, public ::android::hardware::details::HidlInstrumentor {
    explicit BpHwBase(const ::android::sp<::android::hardware::IBinder>& _hidl_impl);

    using Pure = IBase;
    // Overrides the false of IBase, so code that holds only an IBase pointer can tell a proxy from
    // a local object.
    bool isRemote() const override { return true; }
    // RefBase calls this when the last strong reference goes, which can be well before destruction
    // if weak references remain.
    void onLastStrongRef(const void* id) override;

    // Base proxy routines: _hidl_this is the proxy (as IInterface), the instrumentor its own.
    static ::android::hardware::Return<void> _hidl_interfaceChain(::android::hardware::IInterface* _hidl_this,
                                                                  ::android::hardware::details::HidlInstrumentor* _hidl_this_instrumentor,
                                                                  IBase::interfaceChain_cb _hidl_cb);
    // There is no result callback, so the returned status is the only answer; whatever the remote
    // side prints has to go through fd.
    static ::android::hardware::Return<void> _hidl_debug(::android::hardware::IInterface* _hidl_this,
                                                         ::android::hardware::details::HidlInstrumentor* _hidl_this_instrumentor,
                                                         const ::android::hardware::hidl_handle& fd,
                                                         const ::android::hardware::hidl_vec<::android::hardware::hidl_string>& options);
    // The string reaches the callback by reference, so a caller that needs it later copies it
    // there.
    static ::android::hardware::Return<void> _hidl_interfaceDescriptor(::android::hardware::IInterface* _hidl_this,
                                                                       ::android::hardware::details::HidlInstrumentor* _hidl_this_instrumentor,
                                                                       IBase::interfaceDescriptor_cb _hidl_cb);
    // The hashes are flat 32-byte elements with no embedded data of their own, so a chain of three
    // fills one 96-byte element buffer.
    static ::android::hardware::Return<void> _hidl_getHashChain(::android::hardware::IInterface* _hidl_this,
                                                                ::android::hardware::details::HidlInstrumentor* _hidl_this_instrumentor,
                                                                IBase::getHashChain_cb _hidl_cb);
    // Proxy and stub each derive from HidlInstrumentor, so each side has its own enable flag and
    // callback list.
    static ::android::hardware::Return<void> _hidl_setHALInstrumentation(::android::hardware::IInterface* _hidl_this,
                                                                         ::android::hardware::details::HidlInstrumentor* _hidl_this_instrumentor);
    // BnHwBase answers this without its implementation, so success shows that the stub is
    // reachable, not that the HAL behind it works.
    static ::android::hardware::Return<void> _hidl_ping(::android::hardware::IInterface* _hidl_this,
                                                        ::android::hardware::details::HidlInstrumentor* _hidl_this_instrumentor);
    // Also answered by the stub itself; the result is the fixed 24-byte DebugInfo.
    static ::android::hardware::Return<void> _hidl_getDebugInfo(::android::hardware::IInterface* _hidl_this,
                                                                ::android::hardware::details::HidlInstrumentor* _hidl_this_instrumentor,
                                                                IBase::getDebugInfo_cb _hidl_cb);
    // Carries neither arguments nor results, so the status is all a caller learns.
    static ::android::hardware::Return<void> _hidl_notifySyspropsChanged(::android::hardware::IInterface* _hidl_this,
                                                                         ::android::hardware::details::HidlInstrumentor* _hidl_this_instrumentor);

    ::android::hardware::Return<void> interfaceChain(interfaceChain_cb _hidl_cb) override;
    ::android::hardware::Return<void> debug(const ::android::hardware::hidl_handle& fd,
                                            const ::android::hardware::hidl_vec<::android::hardware::hidl_string>& options) override;
    ::android::hardware::Return<void> interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) override;
    ::android::hardware::Return<void> getHashChain(getHashChain_cb _hidl_cb) override;
    ::android::hardware::Return<void> setHALInstrumentation() override;
    ::android::hardware::Return<bool> linkToDeath(const ::android::sp<::android::hardware::hidl_death_recipient>& recipient,
                                                  uint64_t cookie) override;
    ::android::hardware::Return<void> ping() override;
    ::android::hardware::Return<void> getDebugInfo(getDebugInfo_cb _hidl_cb) override;
    ::android::hardware::Return<void> notifySyspropsChanged() override;
    ::android::hardware::Return<bool> unlinkToDeath(const ::android::sp<::android::hardware::hidl_death_recipient>& recipient) override;

private:
    ::android::hardware::details::DeathRecipientList _hidl_mDeathRecipients;
};

}  // namespace V1_0
}  // namespace base
}  // namespace hidl
}  // namespace android

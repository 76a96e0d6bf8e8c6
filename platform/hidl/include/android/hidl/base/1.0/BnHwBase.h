// The base stub: a local hardware-binder object around an implementation of IBase. It
// answers the reserved codes of the base operations (<hidl/HidlTransportConstants.h>) and
// gives every other code the unknown-code answer; the generated stubs hand it every code
// that is not one of their own.
#pragma once

#include <android/hidl/base/1.0/IBase.h>
#include <hidl/HidlInstrumentor.h>
#include <hwbinder/Binder.h>
#include <hwbinder/Parcel.h>

#include <string>

namespace android {
namespace hidl {
namespace base {
namespace V1_0 {

struct BnHwBase : public ::android::hardware::BHwBinder, public ::android::hardware::details::HidlInstrumentor {
    explicit BnHwBase(const ::android::sp<IBase>& _hidl_impl);
    BnHwBase(const ::android::sp<IBase>& _hidl_impl, const std::string& HidlInstrumentor_package,
             const std::string& HidlInstrumentor_interface);
    ~BnHwBase() override;

    ::android::status_t onTransact(uint32_t _hidl_code, const ::android::hardware::Parcel& _hidl_data,
                                   ::android::hardware::Parcel* _hidl_reply, uint32_t _hidl_flags = 0,
                                   TransactCallback _hidl_cb = nullptr) override;

    // A HAL stub answers true for &IBase::descriptor: fromBinder uses it to recognise one.
    bool checkSubclass(const void* subclassID) const override;

    using Pure = IBase;
    ::android::sp<IBase> getImpl() { return _hidl_mImpl; }

    // Answered by the stub itself, without the implementation.
    ::android::hardware::Return<void> ping();
    ::android::hardware::Return<void> getDebugInfo(IBase::getDebugInfo_cb _hidl_cb);

    static ::android::status_t _hidl_interfaceChain(BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data,
                                                    ::android::hardware::Parcel* _hidl_reply, TransactCallback _hidl_cb);
    static ::android::status_t _hidl_debug(BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data,
                                           ::android::hardware::Parcel* _hidl_reply, TransactCallback _hidl_cb);
    static ::android::status_t _hidl_interfaceDescriptor(BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data,
                                                         ::android::hardware::Parcel* _hidl_reply, TransactCallback _hidl_cb);
    static ::android::status_t _hidl_getHashChain(BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data,
                                                  ::android::hardware::Parcel* _hidl_reply, TransactCallback _hidl_cb);
    static ::android::status_t _hidl_setHALInstrumentation(BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data,
                                                           ::android::hardware::Parcel* _hidl_reply, TransactCallback _hidl_cb);
    static ::android::status_t _hidl_ping(BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data,
                                          ::android::hardware::Parcel* _hidl_reply, TransactCallback _hidl_cb);
    static ::android::status_t _hidl_getDebugInfo(BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data,
                                                  ::android::hardware::Parcel* _hidl_reply, TransactCallback _hidl_cb);
    static ::android::status_t _hidl_notifySyspropsChanged(BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data,
                                                           ::android::hardware::Parcel* _hidl_reply, TransactCallback _hidl_cb);

private:
    ::android::sp<IBase> _hidl_mImpl;
};

}  // namespace V1_0
}  // namespace base
}  // namespace hidl
}  // namespace android

// android::ITVClient / BnTVClient / TVClient: the manager's transport to the TV-middleware
// HAL service, and the binder object "android.ITVClient" through which notifications reach
// the manager - from this process or, handed over as a binder, from another one (there
// they arrive on this process's binder threads).
//
// Notification transaction (code 1): the interface token of "android.ITVClient", an int32
// notification type, then the notification bytes (at least one). Nothing is replied.
#pragma once

#include <ITVManager.h>

#include <binder/Binder.h>
#include <binder/IInterface.h>
#include <binder/Parcel.h>
#include <hwbinder/Parcel.h>
#include <utils/Errors.h>
#include <utils/Mutex.h>
#include <utils/RefBase.h>
#include <utils/String16.h>
#include <utils/StrongPointer.h>

#include <cstdint>

namespace android {

// The binder object the client is: transact() runs onTransact() on the calling thread; the
// base onTransact answers ping and interface-descriptor queries.
using TVBinderObject = BBinder;

class ITVClient : public IInterface {
public:
    static const String16& descriptor();  // "android.ITVClient", made once at load
    virtual const String16& getInterfaceDescriptor() const;
    virtual void notify(unsigned int type, const void* data, unsigned int size, const void* extra) = 0;
    ~ITVClient() override {}
};

class BnTVClient : public ITVClient, public BBinder {
public:
    static constexpr uint32_t NOTIFY = IBinder::FIRST_CALL_TRANSACTION;

    const String16& getInterfaceDescriptor() const override { return ITVClient::descriptor(); }
    sp<IInterface> queryLocalInterface(const String16& descriptor) override;

protected:
    IBinder* onAsBinder() override { return this; }
    // Code 1 under the process-wide notification lock: a wrong token or no bytes after
    // the type gives -1 and reaches nobody; otherwise notify(type, bytes, count, null), 0.
    status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) override;
};

class TVClient : public BnTVClient {
public:
    TVClient();
    ~TVClient() override;

    // Carries a request image to IHwtvmw "default" and rebuilds reply from the answer at
    // position 0. 0 when reply holds the answer; an empty request is not sent (0, reply
    // untouched); -1 when the request cannot be carried (reply untouched).
    int invoke(const hardware::Parcel& request, hardware::Parcel* reply);

    // ITVClient: calls the callback under mLock.
    void notify(unsigned int type, const void* data, unsigned int size, const void* extra) override;

    sp<ITVClientCallback> getCallback();
    void setCallback(const sp<ITVClientCallback>& callback);

private:
    sp<ITVClientCallback> mCallback;
    Mutex mLock;  // guards mCallback and the callback call; after the notification lock
};

}  // namespace android

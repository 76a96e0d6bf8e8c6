// android::ITVClient / BnTVClient / TVClient: the manager's transport to the TV-middleware
// HAL service, and the local binder object "android.ITVClient" through which
// notifications reach the manager.
//
// Notification transaction (code 1): the interface token of "android.ITVClient", an int32
// notification type, then the notification bytes (at least one). Nothing is replied.
//
// The platform's binder library offers parcels only, no binder objects yet; TVBinderObject
// is the minimal local binder object this library needs: transact() runs onTransact() in
// the calling thread, and the base onTransact answers ping and interface-descriptor
// queries like a platform binder object.
#pragma once

#include <ITVManager.h>

#include <binder/Parcel.h>
#include <hwbinder/Parcel.h>
#include <utils/Errors.h>
#include <utils/Mutex.h>
#include <utils/RefBase.h>
#include <utils/String16.h>
#include <utils/StrongPointer.h>

#include <cstdint>

namespace android {

class TVBinderObject : public virtual RefBase {
public:
    static constexpr uint32_t FIRST_CALL_TRANSACTION = 1;
    static constexpr uint32_t PING_TRANSACTION = ('_' << 24) | ('P' << 16) | ('N' << 8) | 'G';
    static constexpr uint32_t INTERFACE_TRANSACTION = ('_' << 24) | ('N' << 16) | ('T' << 8) | 'F';

    // A local transaction: onTransact() on the caller's thread; reply may be null.
    status_t transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags = 0);
    virtual const String16& getInterfaceDescriptor() const = 0;

protected:
    virtual ~TVBinderObject() {}
    // Ping: OK; interface query: the descriptor into reply; anything else UNKNOWN_TRANSACTION.
    virtual status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags);
};

class ITVClient : public virtual RefBase {
public:
    static const String16& descriptor();  // "android.ITVClient", made once at load
    virtual const String16& getInterfaceDescriptor() const;
    virtual void notify(unsigned int type, const void* data, unsigned int size, const void* extra) = 0;
    virtual ~ITVClient() {}
};

class BnTVClient : public ITVClient, public TVBinderObject {
public:
    static constexpr uint32_t NOTIFY = TVBinderObject::FIRST_CALL_TRANSACTION;

    const String16& getInterfaceDescriptor() const override { return ITVClient::descriptor(); }

protected:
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

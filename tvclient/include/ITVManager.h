// android::ITVManager: the process-wide TV manager's interface, with the listener and
// callback interfaces of its notifications.
//
// The order of ITVManager's operations is an interface to other programs (the boot video
// calls getAudio through its slot): never reorder, insert only after the destructor.
//
// The facade interfaces are only declared here; each facade's own header defines it.
#pragma once

#include <utils/RefBase.h>
#include <utils/StrongPointer.h>

namespace android {

namespace hardware {
class Parcel;
}  // namespace hardware

class IPicture;
class IAudio;
class IVideo3D;
class IFactory;
class ISystemSetting;
class ISourceManager;
class IPCSetting;
class IHdmiCEC;
class IHdmiTx;
class IAtvChannel;
class ICusEx;

// The application's listener; the manager calls notify only.
class ITVListener : public virtual RefBase {
public:
    virtual void notify(unsigned int type, const void* data, unsigned int size, const void* extra) = 0;
    virtual ~ITVListener() {}
};

// What the client transport calls when a notification arrives (the manager).
class ITVClientCallback : public virtual RefBase {
public:
    virtual void notify(unsigned int type, const void* data, unsigned int size, const void* extra) = 0;
    virtual ~ITVClientCallback() {}
};

class ITVManager : public virtual RefBase {
public:
    // Sends a request image the caller built; the reply's status word, the reply then
    // positioned at the payload. -1 when the request cannot be carried.
    virtual int invoke(const hardware::Parcel& request, hardware::Parcel* reply) = 0;
    virtual int setListener(const sp<ITVListener>& listener) = 0;
    virtual int getWinHandle(unsigned int* handle) = 0;
    // Each facade is created on first use and lives as long as the manager; the pointers
    // are plain and never released.
    virtual IPicture* getPicture() = 0;
    virtual IAudio* getAudio() = 0;
    virtual IVideo3D* getVideo3D() = 0;
    virtual IFactory* getFactory() = 0;
    virtual ISystemSetting* getSystemSetting() = 0;
    virtual ISourceManager* getSourceManager() = 0;
    virtual IPCSetting* getPCSetting() = 0;
    virtual IHdmiCEC* getHdmiCEC() = 0;
    virtual IHdmiTx* getHdmiTx() = 0;
    virtual IAtvChannel* getAtvChannel() = 0;
    virtual ICusEx* getCusEx() = 0;
    virtual ~ITVManager() {}
};

}  // namespace android

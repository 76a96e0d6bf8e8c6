// The DTV plug-in interface: what a DTV plug-in library offers the DTV plug-in host, and
// the host's notification sink that the plug-in calls.
//
// A plug-in is a shared library in /vendor/lib exporting, with C linkage,
//   DtvPlugin* createInstance();          called once by the host, right after loading
//   void destroyInstance(DtvPlugin*);     must be present; the host never calls it
// The host calls the object's four operations below through its virtual table, after the
// entries of the plug-in's own base class (DtvPluginBase), which it never calls.
//
// Notes for plug-in authors:
// - invoke() runs with the host's plug-in lock held: requests are serialised, one at a
//   time across all plug-ins of the host.
// - notify() may be called from any thread of the plug-in at any time after
//   setPluginCallback(), also from inside invoke(). Called from inside invoke(), the host's
//   plug-in lock is still held while the clients are called: a client that sends a DTV
//   request from its notification handler then waits until that invoke() returns, so
//   such a notification must not wait for the client's answer to a request of its own.
//   Raise notifications that clients may answer with requests from a thread of your own.
// - The sink stays valid until the process ends.
#pragma once

#include <binder/Parcel.h>

#include <cstdint>

namespace android {

// The host's notification sink.
class IPluginCallback {
public:
    virtual ~IPluginCallback() {}
    // msgType: the event (0xBF0001 to 0xBF000A are closed-caption events, which reach only
    // subscribed clients); ext1..ext3 its values; obj: optional parcel whose bytes travel
    // to the clients; reply: optional parcel that receives the clients' answer. Returns 0.
    virtual int32_t notify(int32_t msgType, int32_t ext1, int32_t ext2, int32_t ext3, const Parcel* obj,
                           Parcel* reply) = 0;
};

// The plug-ins' own base; the host never calls its operations.
class DtvPluginBase {
public:
    virtual ~DtvPluginBase() {}
    virtual const char* getName() const = 0;
};

class DtvPlugin : public DtvPluginBase {
public:
    // One request: its read position is at the command word (the interface token has been
    // read past). The plug-in writes its reply, an int32 status first. The host does not
    // use the result.
    virtual int32_t invoke(const Parcel& request, Parcel* reply) = 0;
    // The commands the plug-in handles: getMinCommand() <= command <= getMaxCommand(),
    // compared unsigned, asked anew for every request.
    virtual uint32_t getMinCommand() = 0;
    virtual uint32_t getMaxCommand() = 0;
    virtual int32_t setPluginCallback(IPluginCallback* pSink) = 0;
};

}  // namespace android

extern "C" {
typedef ::android::DtvPlugin* (*KV_DTV_CREATE_INSTANCE_FN)(void);
typedef void (*KV_DTV_DESTROY_INSTANCE_FN)(::android::DtvPlugin*);
}

// android::KvTVManager: the TV manager. It carries numbered TV commands to the middleware
// through its TVClient, hands out the eleven settings facades and passes notifications on
// to the application's listener.
//
// Facades and their factory functions
// -----------------------------------
// The manager is built without knowing the facade classes. Each getter calls a factory
// function of this library, defined in the facade's own source file:
//
//     TVFacadeRef<IPicture> android::createPicture(const sp<KvTVManager>& manager);
//
// which creates the facade (keeping `manager` by a strong pointer) and returns
//     { spObject = the new object (strong reference the manager keeps),
//       pInterface = the same object as its interface }.
// For example, in Picture.cpp:
//     TVFacadeRef<IPicture> createPicture(const sp<KvTVManager>& manager) {
//         sp<Picture> p = new Picture(manager);
//         return {p, p.get()};
//     }
// The library carries weak definitions returning an empty TVFacadeRef (the getter then
// answers null) for every facade whose source file is not part of the build.
//
// Request helpers
// ---------------
// exeCmdSet/exeCmdGet build one request (the int32 command id, then the arguments), send
// it and read the reply (int32 status word, then the payload):
//   exeCmdSet(...)                 -> the status word, whatever it is; -1 when the request
//                                     cannot be carried
//   exeCmdGet(cmd[, a | text])     -> the value word when the status is 0; -1 otherwise
//   exeCmdGet(cmd[, a[, b[, c]]], out) -> 0 with the payload (the bytes after the status
//                                     word) in `out` at position 0; -1 leaves `out` as it was
//   exeCmdGet(cmd, text, out)      -> as above, but only a status of -1 fails
// Text arguments are UTF-8, sent as UTF-16 parcel text. None takes a lock.
#pragma once

#include <ITVManager.h>

#include <binder/Parcel.h>
#include <hwbinder/Parcel.h>
#include <utils/Mutex.h>
#include <utils/RefBase.h>
#include <utils/StrongPointer.h>

namespace android {

class TVClient;
class KvTVManager;

template <typename I>
struct TVFacadeRef {
    sp<RefBase> spObject;
    I* pInterface = nullptr;
};

TVFacadeRef<IPicture> createPicture(const sp<KvTVManager>& manager);
TVFacadeRef<IAudio> createAudio(const sp<KvTVManager>& manager);
TVFacadeRef<IVideo3D> createVideo3D(const sp<KvTVManager>& manager);
TVFacadeRef<IFactory> createFactory(const sp<KvTVManager>& manager);
TVFacadeRef<ISystemSetting> createSystemSetting(const sp<KvTVManager>& manager);
TVFacadeRef<ISourceManager> createSourceManager(const sp<KvTVManager>& manager);
TVFacadeRef<IPCSetting> createPCSetting(const sp<KvTVManager>& manager);
TVFacadeRef<IHdmiCEC> createHdmiCEC(const sp<KvTVManager>& manager);
TVFacadeRef<IHdmiTx> createHdmiTx(const sp<KvTVManager>& manager);
TVFacadeRef<IAtvChannel> createAtvChannel(const sp<KvTVManager>& manager);
TVFacadeRef<ICusEx> createCusEx(const sp<KvTVManager>& manager);

class KvTVManager : public ITVManager, public ITVClientCallback {
public:
    // Contacts nothing: the middleware service is looked up per request.
    KvTVManager();

    int invoke(const hardware::Parcel& request, hardware::Parcel* reply) override;
    int setListener(const sp<ITVListener>& listener) override;
    int getWinHandle(unsigned int* handle) override;
    IPicture* getPicture() override;
    IAudio* getAudio() override;
    IVideo3D* getVideo3D() override;
    IFactory* getFactory() override;
    ISystemSetting* getSystemSetting() override;
    ISourceManager* getSourceManager() override;
    IPCSetting* getPCSetting() override;
    IHdmiCEC* getHdmiCEC() override;
    IHdmiTx* getHdmiTx() override;
    IAtvChannel* getAtvChannel() override;
    ICusEx* getCusEx() override;
    ~KvTVManager() override;

    // ITVClientCallback: passes a notification on to the listener, if any.
    void notify(unsigned int type, const void* data, unsigned int size, const void* extra) override;

    int exeCmdSet(int cmd);
    int exeCmdSet(int cmd, int a);
    int exeCmdSet(int cmd, int a, int b);
    int exeCmdSet(int cmd, int a, int b, int c);
    int exeCmdSet(int cmd, const char* text, long long v);
    int exeCmdSet(int cmd, Parcel& args);

    int exeCmdGet(int cmd);
    int exeCmdGet(int cmd, int a);
    int exeCmdGet(int cmd, const char* text);
    int exeCmdGet(int cmd, Parcel& out);
    int exeCmdGet(int cmd, int a, Parcel& out);
    int exeCmdGet(int cmd, int a, int b, Parcel& out);
    int exeCmdGet(int cmd, int a, int b, int c, Parcel& out);
    int exeCmdGet(int cmd, const char* text, Parcel& out);

private:
    template <typename I>
    I* facade(TVFacadeRef<I>& ref, Mutex& lock, TVFacadeRef<I> (*create)(const sp<KvTVManager>&));

    sp<ITVListener> mListener;
    sp<TVClient> mClient;
    Mutex mListenerLock;  // guards mListener; taken last (after the client's lock)

    TVFacadeRef<IPicture> mPicture;
    TVFacadeRef<IAudio> mAudio;
    TVFacadeRef<IVideo3D> mVideo3D;
    TVFacadeRef<IFactory> mFactory;
    TVFacadeRef<ISystemSetting> mSystemSetting;
    TVFacadeRef<ISourceManager> mSourceManager;
    TVFacadeRef<IPCSetting> mPCSetting;
    TVFacadeRef<IHdmiCEC> mHdmiCEC;
    TVFacadeRef<IHdmiTx> mHdmiTx;
    TVFacadeRef<IAtvChannel> mAtvChannel;
    TVFacadeRef<ICusEx> mCusEx;

    // One per getter; each guards its facade reference only and is never held with another.
    Mutex mPictureLock;
    Mutex mAudioLock;
    Mutex mVideo3DLock;
    Mutex mFactoryLock;
    Mutex mSystemSettingLock;
    Mutex mSourceManagerLock;
    Mutex mPCSettingLock;
    Mutex mHdmiCECLock;
    Mutex mHdmiTxLock;
    Mutex mAtvChannelLock;
    Mutex mCusExLock;
};

}  // namespace android

// The TV manager: facade getters, listener and notifications, and the process-wide
// manager of TVCreator.
//
// Lock order (notifications): the notification lock of BnTVClient, then TVClient::mLock,
// then briefly mListenerLock; no listener is called with mListenerLock held. Each facade
// getter's lock is held alone, and TVCreator::mITVManagerLock only around the creation of
// the process-wide manager.
#include <KvTVManager.h>

#include <ITVClient.h>
#include <KvMwLogTool.h>
#include <TVCreator.h>

namespace android {

namespace {
constexpr const char* kTag = "KvMW_KvTVManager";
}  // namespace

TVAtomicPointer<ITVManager> TVCreator::mITVManager;
// Made at load and never destroyed: threads may still log while the process exits.
Mutex& TVCreator::mITVManagerLock = *new Mutex();

KvTVManager::KvTVManager() : mClient(new TVClient()) {
    if (mClient->getCallback() == nullptr) mClient->setCallback(this);
}

KvTVManager::~KvTVManager() {
    // Facades, client and listener go in reverse order of declaration.
    mCusEx = {};
    mAtvChannel = {};
    mHdmiTx = {};
    mHdmiCEC = {};
    mPCSetting = {};
    mSourceManager = {};
    mSystemSetting = {};
    mFactory = {};
    mVideo3D = {};
    mAudio = {};
    mPicture = {};
    mClient.clear();
    mListener.clear();
}

int KvTVManager::invoke(const hardware::Parcel& request, hardware::Parcel* reply) {
    if (reply == nullptr) {
        KvMwLogTool::PrintLog(ATV_LOG_ERROR, kTag, "invoke", __LINE__, "reply is NULL");
        return -1;
    }
    if (mClient == nullptr) return -1;
    if (mClient->invoke(request, reply) != 0) {
        KvMwLogTool::PrintLog(ATV_LOG_ERROR, kTag, "invoke", __LINE__, "invoke failure");
        return -1;
    }
    return reply->readInt32();
}

int KvTVManager::setListener(const sp<ITVListener>& listener) {
    KvMwLogTool::PrintLog(ATV_LOG_INFO, kTag, "setListener", __LINE__, "setListener");
    sp<ITVListener> old;
    {
        Mutex::Autolock _l(mListenerLock);
        old = mListener;
        mListener = listener;
    }
    // The old listener is released outside the lock: its destructor may call back in.
    old.clear();
    return 0;
}

void KvTVManager::notify(unsigned int type, const void* data, unsigned int size, const void* extra) {
    KvMwLogTool::PrintLog(ATV_LOG_INFO, kTag, "notify", __LINE__, "enter notifyReceived type=0x%X (%d)", type, type);
    sp<ITVListener> listener;
    {
        Mutex::Autolock _l(mListenerLock);
        listener = mListener;
    }
    if (listener == nullptr) return;
    KvMwLogTool::PrintLog(ATV_LOG_INFO, kTag, "notify", __LINE__, "notifyReceived");
    listener->notify(type, data, size, extra);
}

template <typename I>
I* KvTVManager::facade(TVFacadeRef<I>& ref, Mutex& lock, TVFacadeRef<I> (*create)(const sp<KvTVManager>&)) {
    Mutex::Autolock _l(lock);
    if (ref.pInterface == nullptr) {
        TVFacadeRef<I> made = create(sp<KvTVManager>(this));
        if (made.pInterface != nullptr && made.spObject != nullptr) ref = made;
    }
    return ref.pInterface;
}

IPicture* KvTVManager::getPicture() { return facade(mPicture, mPictureLock, &createPicture); }
IAudio* KvTVManager::getAudio() { return facade(mAudio, mAudioLock, &createAudio); }
IVideo3D* KvTVManager::getVideo3D() { return facade(mVideo3D, mVideo3DLock, &createVideo3D); }
IFactory* KvTVManager::getFactory() { return facade(mFactory, mFactoryLock, &createFactory); }
ISystemSetting* KvTVManager::getSystemSetting() {
    return facade(mSystemSetting, mSystemSettingLock, &createSystemSetting);
}
ISourceManager* KvTVManager::getSourceManager() {
    return facade(mSourceManager, mSourceManagerLock, &createSourceManager);
}
IPCSetting* KvTVManager::getPCSetting() { return facade(mPCSetting, mPCSettingLock, &createPCSetting); }
IHdmiCEC* KvTVManager::getHdmiCEC() { return facade(mHdmiCEC, mHdmiCECLock, &createHdmiCEC); }
IHdmiTx* KvTVManager::getHdmiTx() { return facade(mHdmiTx, mHdmiTxLock, &createHdmiTx); }
IAtvChannel* KvTVManager::getAtvChannel() { return facade(mAtvChannel, mAtvChannelLock, &createAtvChannel); }
ICusEx* KvTVManager::getCusEx() { return facade(mCusEx, mCusExLock, &createCusEx); }

}  // namespace android

// The root object, the fetch entry and the seven process-wide sub-service singletons.
//
// Each singleton is created once, on its first request, under its own creation lock (a
// leaf: a constructor takes no lock of another singleton). The references are never
// destroyed: platform event threads and binder threads may still use the objects while
// the process exits.
#include "Hwandroidmediahal.h"

#include "HwmediahalAVdevice.h"
#include "HwmediahalAout.h"
#include "HwmediahalDemux.h"
#include "HwmediahalKvCommon.h"
#include "HwmediahalSysdevice.h"
#include "HwmediahalVout.h"

#include <mutex>

MH_NS_BEGIN

namespace {

template <typename T>
struct Singleton {
    std::mutex mutex;     // constant-initialised: usable from load
    sp<T>* pstRef = nullptr;  // allocated once, never freed

    sp<T> get() {
        std::lock_guard<std::mutex> l(mutex);
        if (pstRef == nullptr) pstRef = new sp<T>(new T());
        return *pstRef;
    }
};

Singleton<HwmediahalAout> pstAoutInstance;
Singleton<HwmediahalVout> pstVoutInstance;
Singleton<HwmediahalDemux> pstDemuxInstance;
Singleton<HwmediahalAVdevice> pstAVdeviceInstance;
Singleton<HwmediahalSystem> pstSystemInstance;
Singleton<HwmediahalKvCommon> pstKvCommonInstance;
Singleton<HwmediahalSM> pstSM;

// One getter: the singleton with status 0, or -22 and a null interface when it could not
// be made.
template <typename T, typename CB>
Return<void> handOut(Singleton<T>& stSingleton, const char* pszFunc, const char* pszName, const CB& fnCb) {
    sp<T> p = stSingleton.get();
    if (p == nullptr) {
        MH_LOGE_RAW("[%s:%d] %s is NULL", pszFunc, __LINE__, pszName);
        fnCb(-22, nullptr);
        return Void();
    }
    fnCb(0, p);
    return Void();
}

}  // namespace

Return<void> Hwandroidmediahal::getAout(getAout_cb _hidl_cb) {
    return handOut(pstAoutInstance, __FUNCTION__, "pstAoutInstance", _hidl_cb);
}

Return<void> Hwandroidmediahal::getVout(getVout_cb _hidl_cb) {
    return handOut(pstVoutInstance, __FUNCTION__, "pstVoutInstance", _hidl_cb);
}

Return<void> Hwandroidmediahal::getDemux(getDemux_cb _hidl_cb) {
    return handOut(pstDemuxInstance, __FUNCTION__, "pstDemuxInstance", _hidl_cb);
}

Return<void> Hwandroidmediahal::getAVdevice(getAVdevice_cb _hidl_cb) {
    return handOut(pstAVdeviceInstance, __FUNCTION__, "pstAVdeviceInstance", _hidl_cb);
}

Return<void> Hwandroidmediahal::getSysDevice(getSysDevice_cb _hidl_cb) {
    return handOut(pstSystemInstance, __FUNCTION__, "pstSystemInstance", _hidl_cb);
}

Return<void> Hwandroidmediahal::getSMDevice(getSMDevice_cb _hidl_cb) {
    return handOut(pstSM, __FUNCTION__, "pstSM", _hidl_cb);
}

Return<void> Hwandroidmediahal::getKvCommon(getKvCommon_cb _hidl_cb) {
    return handOut(pstKvCommonInstance, __FUNCTION__, "pstKvCommonInstance", _hidl_cb);
}

IHwandroidmediahal* HIDL_FETCH_IHwandroidmediahal(const char* /* name */) { return new Hwandroidmediahal(); }

MH_NS_END

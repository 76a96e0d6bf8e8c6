// kvquickplay: run once by init at boot. When the boot is set up for quick play it selects
// the boot TV source as soon as the middleware (and, for a digital source, DTV) is ready,
// waits for a signal and hides the boot logo; when it cannot, it hands the boot over to
// the boot animation.
#include "DtvManager.h"
#include "HideBootLogo.h"
#include "TVManager.h"

#include <binder/ProcessState.h>
#include <cutils/properties.h>

#define LOG_TAG "kvquickplay_Main"
#include <log/log.h>

#include <unistd.h>

#include <cstring>

using namespace android;

namespace {

// 200 polls of 200 ms make a limit of 40 s for each awaited property.
constexpr int kReadyPolls = 200;
constexpr useconds_t kReadyPollUs = 200 * 1000;
// 150 checks of 200 ms give the signal about 30 s to appear.
constexpr int kSignalChecks = 150;
constexpr useconds_t kSignalCheckUs = 200 * 1000;
constexpr useconds_t kPluginServerPollUs = 100 * 1000;
constexpr int kPluginServerLogEvery = 50;
constexpr useconds_t kAtvLogoDelayUs = 500 * 1000;
constexpr unsigned kDtvEndDelayS = 2;

bool startsWith(const char* pszValue, const char* pszPrefix) {
    // A prefix test, so "trueish" passes for "true" and "quickplayX" for "quickplay".
    return strncmp(pszValue, pszPrefix, strlen(pszPrefix)) == 0;
}

void fallBack() {
    ALOGE("error, exit and start bootanim");
    // The type is changed before the restart is asked for, so anything reacting to the restart
    // already reads "bootanim".
    property_set("prop.service.bootop.type", "bootanim");
    property_set("vendor.prop.restart_bootanim", "1");
}

// Reads the flag up to kReadyPolls times, kReadyPollUs apart; true once it begins with "true".
bool waitReady(const char* pszProperty, const char* pszWaiting) {
    char szValue[PROPERTY_VALUE_MAX];
    for (int i = 0; i < kReadyPolls; ++i) {
        property_get(pszProperty, szValue, "");
        if (startsWith(szValue, "true")) return true;
        ALOGD("%s", pszWaiting);
        usleep(kReadyPollUs);
    }
    return false;
}

void waitPluginServer() {
    char szValue[PROPERTY_VALUE_MAX];
    property_get("init.svc.kvpluginserver", szValue, "");
    // There is no limit on this wait. Counting starts at 1, so the first message comes at retry
    // 50, after 49 sleeps or about 4.9 s.
    for (int s32Retry = 1; !startsWith(szValue, "running"); ++s32Retry) {
        if (s32Retry % kPluginServerLogEvery == 0) ALOGI("WaitKvpluginserver: retry[%d]", s32Retry);
        usleep(kPluginServerPollUs);
        property_get("init.svc.kvpluginserver", szValue, "");
    }
}

}  // namespace

int main() {
    ALOGD("kvquickplay start");
    // Must come before anything else uses ProcessState, which would otherwise be set up on the
    // default binder driver.
    ProcessState::initWithDriver("/dev/vndbinder");

    char szBootOp[PROPERTY_VALUE_MAX];
    char szProvisioned[PROPERTY_VALUE_MAX];
    // The defaults decide for absent properties: no boot type means leave, no provisioned flag
    // means go on.
    property_get("prop.service.bootop.type", szBootOp, "bootanim");
    property_get("persist.sys.device.provisioned", szProvisioned, "1");
    if (!startsWith(szBootOp, "quickplay")) {
        ALOGD("func:[%s][%d], quickplay[%s]", "main", 177, szBootOp);
        return 0;
    }
    // Only the first character counts: "0abc" stops here, "10" goes on.
    if (szProvisioned[0] == '0') {
        ALOGD("persist.sys.device.provisioned = 0,quickpaly return");
        return 0;
    }

    // Creating the manager already looks the middleware up, before the wait below. If it was
    // missing then, TVManagerHal looks again when a request is sent.
    TVManager* pTv = TVManager::GetInstance();
    if (!waitReady("prop.atv.init", "waiting atv init")) {
        ALOGE("wait atv init timeout");
        fallBack();
        return 0;
    }
    int s32Source = pTv->GetBootTvSource();
    // -1 stands for a failed question as well as for no source ever selected.
    if (s32Source == -1) {
        ALOGE("error last source id = %d", s32Source);
        fallBack();
        return -1;
    }
    bool bDtv = TVManager::IsDtvSource(s32Source);
    if (bDtv && !waitReady("prop.dtv.init", "waiting dtv init")) {
        ALOGE("wait dtv init timeout");
        fallBack();
        return -1;
    }
    ALOGI("TV source id = %d", s32Source);
    // A locked source ends the run without the fallback. A failed question reads as 0, unlocked,
    // and the run goes on.
    if (pTv->GetSrcLockEnable(s32Source) != 0) {
        ALOGD("SrcLockEnable is locked");
        return 0;
    }
    char szKeystone[PROPERTY_VALUE_MAX];
    property_get("persist.korv.keystone.enable", szKeystone, "");
    if (startsWith(szKeystone, "true")) waitPluginServer();

    // The status is not used here: the signal checks below decide whether the logo goes.
    pTv->SelectTvSource(s32Source);

    bool bSignal = false;
    for (int i = 0; i < kSignalChecks && !bSignal; ++i) {
        bSignal = pTv->HasSignal();
        if (!bSignal) {
            ALOGD("signal is off, wait for signal on");
            usleep(kSignalCheckUs);
        }
    }
    if (!bSignal) return 0;

    // The waits differ in place: a digital source hides the logo at once and lingers 2 s, an
    // analogue one waits 500 ms first.
    if (bDtv) {
        int s32Ret = HideBootLogo();
        ALOGD("dtv kvquickplay close logo ret is %d", s32Ret);
        sleep(kDtvEndDelayS);
    } else {
        usleep(kAtvLogoDelayUs);
        int s32Ret = HideBootLogo();
        ALOGD("atv kvquickplay close logo ret is %d", s32Ret);
    }
    return 0;
}

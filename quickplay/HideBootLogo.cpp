/*
 * Looks the service up on each call and folds a missing service and a failed transport into the
 * same -1.
 */
#include "HideBootLogo.h"

#include <vendor/korvane/hardware/hwsysmanager/1.0/IHwSysManager.h>

namespace android {

using ::android::hardware::Return;
using ::vendor::korvane::hardware::hwsysmanager::V1_0::IHwSysManager;

int HideBootLogo() {
    sp<IHwSysManager> service = IHwSysManager::getService("default", false);
    if (service == nullptr) return -1;
    Return<int32_t> ret = service->closeBootLogo();
    // The transport is checked before the value is taken, since converting a failed Return aborts
    // the process.
    return ret.isOk() ? static_cast<int32_t>(ret) : -1;
}

}  // namespace android

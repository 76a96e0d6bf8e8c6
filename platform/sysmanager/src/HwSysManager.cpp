// The simulated system manager: closeBootLogo answers what its test control set, and every
// call is journaled with its caller.
#include "HwSysManager.h"

#include "SysManagerState.h"

// Answers the system manager's HIDL calls: each method takes the caller's pid from the binder
// thread state and hands it to the process-wide state, which journals the call. The service object
// holds no data, so several instances share one journal and one answer. LOG_TAG comes before
// log/log.h because that header supplies a default when none is defined.
#define LOG_TAG "KvSysManager"
#include <log/log.h>

#include <hwbinder/IPCThreadState.h>

namespace vendor {
namespace korvane {
namespace hardware {
namespace hwsysmanager {
namespace V1_0 {
namespace implementation {

namespace state = ::android::sysmanager_ctl::detail;

namespace {

int32_t reserved(const char* pszName) {
    pid_t s32Caller = ::android::hardware::IPCThreadState::self()->getCallingPid();
    state::record(pszName, s32Caller, -1);
    return -1;
}

}  // namespace

// Making the service also opens the control socket; further instances are harmless, as the start
// runs once per process.
HwSysManager::HwSysManager() { state::startServer(); }

Return<int32_t> HwSysManager::reserved01() { return reserved("reserved01"); }
Return<int32_t> HwSysManager::reserved02() { return reserved("reserved02"); }
Return<int32_t> HwSysManager::reserved03() { return reserved("reserved03"); }
Return<int32_t> HwSysManager::reserved04() { return reserved("reserved04"); }
Return<int32_t> HwSysManager::reserved05() { return reserved("reserved05"); }
Return<int32_t> HwSysManager::reserved06() { return reserved("reserved06"); }
Return<int32_t> HwSysManager::reserved07() { return reserved("reserved07"); }
Return<int32_t> HwSysManager::reserved08() { return reserved("reserved08"); }
Return<int32_t> HwSysManager::reserved09() { return reserved("reserved09"); }
Return<int32_t> HwSysManager::reserved10() { return reserved("reserved10"); }
Return<int32_t> HwSysManager::reserved11() { return reserved("reserved11"); }
Return<int32_t> HwSysManager::reserved12() { return reserved("reserved12"); }
Return<int32_t> HwSysManager::reserved13() { return reserved("reserved13"); }

Return<int32_t> HwSysManager::closeBootLogo() {
    pid_t s32Caller = ::android::hardware::IPCThreadState::self()->getCallingPid();
    // The answer comes back from the same locked step that journals it, so the returned value
    // matches the journal even if a test changes the answer meanwhile.
    int32_t s32Answer = state::closeBootLogo(s32Caller);
    ALOGI("boot logo closed for pid %d, answer %d", s32Caller, s32Answer);
    return s32Answer;
}

// The passthrough loader finds this function by its unmangled symbol name, hence extern "C". Each
// call gives a new object, which the caller must hold in an sp.
extern "C" IHwSysManager* HIDL_FETCH_IHwSysManager(const char* /* name */) { return new HwSysManager(); }

}  // namespace implementation
}  // namespace V1_0
}  // namespace hwsysmanager
}  // namespace hardware
}  // namespace korvane
}  // namespace vendor

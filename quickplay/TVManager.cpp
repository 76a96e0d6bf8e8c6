// Quick play's boot-source rules and source selection.
#include "TVManager.h"

#include "DtvManager.h"

#define LOG_TAG "kvquickplay_TVManager"
#include <log/log.h>

namespace android {

namespace {

constexpr int32_t kWakeupSourceValue = 7;   // the wake-up value names the source
constexpr int32_t kWakeupSourceValue2 = 10;
constexpr int32_t kWakeupToSource6 = 9;
constexpr int kSource6 = 6;
constexpr int kLastDtvSourceId = 21;
// Bits 1 and 2 give 0x6 and bits 18 to 21 give 0x3C0000. A source above 21 also needs
// kLastDtvSourceId raised.
constexpr uint32_t kDtvSourceMask = 0x3C0006;  // 1, 2, 18, 19, 20, 21

}  // namespace

TVManager* TVManager::GetInstance() {
    static TVManager s_instance;
    return &s_instance;
}

TVManager::TVManager() : mHal(new TVManagerHal()) { ALOGI("TVManager created"); }

TVManager::~TVManager() { ALOGI("TVManager destroyed"); }

int TVManager::GetBootTvSource() {
    WakeupInfo stWakeup;
    // A failed command leaves type 0, which matches none of the cases below, so the last selected
    // source is used.
    mHal->GetWakeup(&stWakeup);
    // Type 7 with value 20 gives source 20, whereas type 9 with value 33 gives 6 because its value
    // is ignored.
    if (stWakeup.s32Type == kWakeupSourceValue || stWakeup.s32Type == kWakeupSourceValue2) return stWakeup.s32Value;
    if (stWakeup.s32Type == kWakeupToSource6) return kSource6;
    return mHal->GetSelectedSourceId();
}

int TVManager::SelectTvSource(int s32SourceId) {
    ALOGD("selectTvSource begin");
    int s32Current = mHal->GetCurrentSourceId(0);
    // A failed deselect is only logged; the new source is selected all the same.
    if (mHal->DeselectSource(s32Current, 1) == -1) ALOGE("DeselectSource failure");
    int s32Result = mHal->SelectSource(s32SourceId, 0, -1);
    if (s32Result == -1) ALOGE("SelectSource failure");
    if (IsDtvSource(s32SourceId)) DtvManager::GetInstance()->StartDtv();
    return s32Result;
}

bool TVManager::IsDtvSource(int s32SourceId) {
    // Range first: shifting by a negative or too large id is undefined.
    if (s32SourceId < 0 || s32SourceId > kLastDtvSourceId) return false;
    // For 20 the shifted mask is 3, low bit set, so digital; for 6 it is 0xF000, low bit clear, so
    // not.
    return ((kDtvSourceMask >> s32SourceId) & 1u) != 0;
}

bool TVManager::HasSignal() {
    int s32Status = mHal->GetSignalStatus();
    ALOGI("check signal ret is %d", s32Status);
    // A failed command gives -1 and so counts as no signal, which lets the caller simply poll on.
    return s32Status == 0;
}

int TVManager::GetSrcLockEnable(int s32SourceId) {
    int s32Ret = mHal->GetSrcLockEnable(s32SourceId);
    ALOGD("GetSrcLockEnable ret %d", s32Ret);
    return s32Ret;
}

}  // namespace android

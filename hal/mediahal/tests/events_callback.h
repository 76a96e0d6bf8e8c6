// A media HAL callback for tests that watch its events only: proc requests are refused.
// Shared by the in-process and the cross-process media HAL tests.
#pragma once

#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwmediahalCallBack.h>

namespace mhtest {

struct EventsOnlyCallBack : ::vendor::korvane::hardware::hwandroidmediahal::V2_0::IHwmediahalCallBack {
    ::android::hardware::Return<void> ProcShow(uint64_t, uint64_t, ProcShow_cb cb) override {
        cb(-1, {});
        return ::android::hardware::Void();
    }
    ::android::hardware::Return<void> ProcCmd(uint64_t, uint64_t,
                                              const ::android::hardware::hidl_vec<::android::hardware::hidl_string>&,
                                              ProcCmd_cb cb) override {
        cb(-1, {});
        return ::android::hardware::Void();
    }
};

}  // namespace mhtest

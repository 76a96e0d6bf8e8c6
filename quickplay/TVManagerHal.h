// TVManagerHal: the numbered TV-middleware commands of quick play, each one request through
// IHwtvmw "default" and its reply read from the start (status first, then the values).
#pragma once

#include <vendor/korvane/hardware/hwtvmw/1.0/IHwtvmw.h>

#include <hwbinder/Parcel.h>
#include <utils/RefBase.h>
#include <utils/StrongPointer.h>

#include <cstdint>

namespace android {

// What the middleware says woke the device; all zero when the command failed.
struct WakeupInfo {
    int32_t s32Type = 0;
    int32_t s32Value = 0;
    int64_t s64Reserved = 0;  // read, not used
};

class TVManagerHal : public virtual RefBase {
public:
    using IHwtvmw = ::vendor::korvane::hardware::hwtvmw::V1_0::IHwtvmw;

    TVManagerHal();  // looks the service up once; the reference stays null when it is missing
    ~TVManagerHal() override;

    void GetWakeup(WakeupInfo* pstInfo);                           // 0x8011
    int GetSelectedSourceId();                                     // 0x7005; -1 on failure
    int GetCurrentSourceId(int s32Arg);                            // 0x7002; -1 on failure
    int DeselectSource(int s32SourceId, int s32Arg);               // 0x7001; the status
    int SelectSource(int s32SourceId, int s32Arg2, int s32Arg3);   // 0x7000; the status
    int GetSignalStatus();                                         // 0x700B; -1 on failure
    int GetSrcLockEnable(int s32SourceId);                         // 0x8018; 1 locked, else 0

    // Sends the request's bytes and puts the reply's bytes into reply at position 0.
    // 0 when sent (an empty request is not sent and also gives 0); -1 when there is no
    // service or the transport failed, the reply then unchanged.
    int Invoke(const hardware::Parcel& request, hardware::Parcel* reply);

private:
    sp<IHwtvmw> mService;
    bool mLookedUpAgain = false;
};

}  // namespace android

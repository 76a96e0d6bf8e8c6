// DtvManager: DTV fast play at boot, through IHwdtv "default" (looked up for every request).
#pragma once

#include <binder/Parcel.h>
#include <utils/RefBase.h>
#include <utils/StrongPointer.h>

#include <cstdint>

namespace android {

class DtvManager : public virtual RefBase {
public:
    // Made on first use; lives until the program ends.
    static sp<DtvManager> GetInstance();

    // The antenna type, then fast play on it; false (logged) when either fails.
    bool StartDtv();
    bool GetAntennaType(int32_t* ps32AntennaType);  // command 260
    bool FastPlayDtv(int32_t s32AntennaType);       // command 511
    // Sends the request; the reply's bytes go into reply at position 0. The host's result
    // (0 when a handler ran), or -1 when there is no service or the transport failed.
    int Invoke(const Parcel& request, Parcel* reply);

    ~DtvManager() override;

private:
    DtvManager();
};

}  // namespace android

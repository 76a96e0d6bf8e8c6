// The media HAL's root: every root object hands out the same seven process-wide
// sub-service objects.
#pragma once

#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwandroidmediahal.h>

#include "HwmediahalCommon.h"

MH_NS_BEGIN

class Hwandroidmediahal : public IHwandroidmediahal {
public:
    Return<void> getAout(getAout_cb _hidl_cb) override;
    Return<void> getVout(getVout_cb _hidl_cb) override;
    Return<void> getDemux(getDemux_cb _hidl_cb) override;
    Return<void> getAVdevice(getAVdevice_cb _hidl_cb) override;
    Return<void> getSysDevice(getSysDevice_cb _hidl_cb) override;
    Return<void> getSMDevice(getSMDevice_cb _hidl_cb) override;
    Return<void> getKvCommon(getKvCommon_cb _hidl_cb) override;
};

extern "C" IHwandroidmediahal* HIDL_FETCH_IHwandroidmediahal(const char* name);

MH_NS_END

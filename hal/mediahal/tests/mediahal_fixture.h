// The media HAL's output services in this process over the libhal stand-in.
#pragma once

#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwandroidmediahal.h>

#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwmediahalAout.h>
#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwmediahalVout.h>

#include <hal/hal_aout.h>
#include <hal/hal_control.h>
#include <hal/hal_vout.h>
#include <kvtest/log_capture.h>

#include "Hwandroidmediahal.h"

#include <gtest/gtest.h>

namespace mhtest {

using namespace vendor::korvane::hardware::hwandroidmediahal::V2_0;
using android::sp;
using android::hardware::hidl_vec;

// Byte i holds v + i cut to eight bits, so the pattern wraps: from the default 0x5A (90), index
// 166 is 0x00 again. With n = 0 the vector is empty.
inline hidl_vec<uint8_t> bytes(size_t n, uint8_t v = 0x5A) {
    hidl_vec<uint8_t> out;
    out.resize(n);
    for (size_t i = 0; i < n; i++) out[i] = static_cast<uint8_t>(v + i);
    return out;
}

// Handles build on each other: createTrack takes the handle from openOutput, and createWindow the
// one from openChannel.
class MediahalTest : public kvtest::LogCaptureTest {
protected:
    void SetUp() override {
        halctl::reset();
        sp<IHwandroidmediahal> root = implementation::HIDL_FETCH_IHwandroidmediahal("default");
        // The callback runs before getAout returns, so the pointer is already set for the open
        // calls below.
        root->getAout([&](int32_t, const sp<IHwmediahalAout>& p) { aout = p; });
        root->getVout([&](int32_t, const sp<IHwmediahalVout>& p) { vout = p; });
        // Tables of an earlier test may have been dropped: fetch them again.
        aout->ServiceAoutOpen({});
        vout->ServiceVoutOpen({});
    }

    void TearDown() override {
        // The opens follow the reset, as in SetUp, so they run against the state it leaves and not
        // against what the test had set up.
        halctl::reset();
        aout->ServiceAoutOpen({});
        vout->ServiceVoutOpen({});
    }

    // A handle that a creating method delivers with status 0.
    template <typename CALL>
    static uint32_t made(CALL fnCall) {
        uint32_t h = 0;
        // EXPECT_EQ does not stop the test: on a nonzero status the failure is recorded and v is
        // still returned.
        fnCall([&](int32_t ret, uint32_t v) {
            EXPECT_EQ(0, ret);
            h = v;
        });
        return h;
    }
    uint32_t openOutput() {
        return made([&](auto cb) { aout->AoutOpenInClass(bytes(HAL_AOUT_ATTR_SIZE), cb); });
    }
    uint32_t createTrack(uint32_t hOut) {
        return made([&](auto cb) { aout->TrackCreate(hOut, {}, cb); });
    }
    uint32_t openChannel() {
        return made([&](auto cb) { vout->VoutOpenChannel({}, cb); });
    }
    uint32_t createWindow(uint32_t hChan) {
        return made([&](auto cb) { vout->VoutWindowCreate(hChan, {}, cb); });
    }
    // Copies the matching records in journal order, so calls made later do not show up in a result
    // already taken; no match gives an empty vector.
    std::vector<halctl::Call> callsOf(halctl::Area enArea) {
        std::vector<halctl::Call> out;
        for (auto& c : halctl::journal()) {
            if (c.enArea == enArea) out.push_back(c);
        }
        return out;
    }

    sp<IHwmediahalAout> aout;
    sp<IHwmediahalVout> vout;
};

}  // namespace mhtest

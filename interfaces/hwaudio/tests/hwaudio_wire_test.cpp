// The audio package's proxy on the wire: every method goes out as its own transaction code,
// 1 to 27 in declaration order, two-way, under the package's descriptor; records travel
// whole; a refused call never reaches the result callback.
#include <vendor/korvane/hardware/hwaudio/1.0/BpHwHwaudio.h>
#include <vendor/korvane/hardware/hwaudio/1.0/IHwaudio.h>

#include <hidl/HidlBinderSupport.h>
#include <hidl/Status.h>
#include <hwbinder/Binder.h>
#include <hwbinder/Parcel.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using ::android::OK;
using ::android::sp;
using ::android::status_t;
using ::android::hardware::BHwBinder;
using ::android::hardware::Parcel;
using ::android::hardware::Status;
using namespace ::vendor::korvane::hardware::hwaudio::V1_0;

namespace {

// Spelled out by hand, so that a changed descriptor in the generated interface is noticed instead
// of being followed.
constexpr const char kDescriptor[] = "vendor.korvane.hardware.hwaudio@1.0::IHwaudio";

// Records each transaction and refuses it, so that no result is read.
struct Recorder : public BHwBinder {
    struct Tx {
        uint32_t code;
        uint32_t flags;
        bool token;
    };
    // Kept in arrival order, which the test compares with the order of its calls. No lock is
    // needed, as the proxy calls this local binder on the test's own thread.
    std::vector<Tx> txs;
    status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags,
                        TransactCallback) override {
        // enforceInterface reads the token at the start of the parcel and tells whether it
        // matches. The arguments behind it are left unread.
        txs.push_back({code, flags, data.enforceInterface(kDescriptor)});
        ::android::hardware::writeToParcel(Status::fromExceptionCode(Status::EX_ILLEGAL_STATE), reply);
        // The transaction itself succeeds, and the refusal travels in the reply's status. The
        // proxy therefore has to read that status to find out that the call failed.
        return OK;
    }
};

TEST(HwaudioWire, MethodsTakeCodesOneToTwentySevenInOrder) {
    EXPECT_STREQ(kDescriptor, IHwaudio::descriptor);
    sp<Recorder> rec = new Recorder();
    sp<IHwaudio> p = new BpHwHwaudio(rec);
    // Shared by the five methods that return a record through a callback. It has to stay 0,
    // because a refused call has no record to deliver.
    int callbacks = 0;
    // The contents do not matter here, since the recorder looks at no argument. Zeroed records are
    // enough to make the calls.
    AUDIO_BUFFER_S buf{};
    KV_TV_SND_CAST_ATTR_S attr{};
    KV_TV_SND_ABSGAIN_ATTR_S weight{};
    const auto snd = KV_AUDIO_SND_E::KV_AUDIO_SND_0;
    // The order of this list is the expectation: entry i must go out as code i + 1. setMute, at
    // index 4, takes code 5, and SetCastDevice, at index 26, takes 27. A method added or moved in
    // the interface has to be added or moved here as well.
    std::vector<std::function<bool()>> calls = {
        [&] { return p->initAndOpenSND().isOk(); },
        [&] { return p->setExtDelayMs(0, 1).isOk(); },
        [&] { return p->destroyCast(1).isOk(); },
        [&] { return p->setCastEnable(1, 1).isOk(); },
        [&] { return p->setMute(0, 0, 1).isOk(); },
        [&] { return p->getMute(0, 0).isOk(); },
        [&] { return p->setHdmiMode(1, 2, 3).isOk(); },
        [&] { return p->setSpdifMode(0, 3, 1).isOk(); },
        [&] { return p->setEnterSmartSuspend(1).isOk(); },
        [&] { return p->setVolume(0, 0, 5).isOk(); },
        [&] { return p->startCardPlay(buf, 1).isOk(); },
        [&] { return p->stopCardPlay(1).isOk(); },
        [&] { return p->initAndOpenHDMI().isOk(); },
        [&] { return p->setAudCapByHDMI([&](const AUDIO_CAP_INFO_S&) { ++callbacks; }).isOk(); },
        [&] { return p->DeInitAndCloseSND().isOk(); },
        [&] { return p->getTrackInfo(snd, [&](const KV_TV_SND_TRACK_INFO_S&) { ++callbacks; }).isOk(); },
        [&] { return p->getTrackAttr(1, [&](const KV_TV_AUDIOTRACK_ATTR_S&) { ++callbacks; }).isOk(); },
        [&] { return p->getTrackPrescale(1, [&](const KV_TV_PRESCALE_S&) { ++callbacks; }).isOk(); },
        [&] { return p->getDefaultCastAttr(snd, [&](const KV_TV_SND_CAST_ATTR_S&) { ++callbacks; }).isOk(); },
        [&] { return p->createCast(snd, attr).isOk(); },
        [&] { return p->setCastMute(1, 1).isOk(); },
        [&] { return p->getCastMute(1).isOk(); },
        [&] { return p->setAllCastMute(snd, 1).isOk(); },
        [&] { return p->getAllCastMute(snd).isOk(); },
        [&] { return p->setCastAbsWeight(1, weight).isOk(); },
        [&] { return p->releaseCastBuffer(1).isOk(); },
        [&] { return p->SetCastDevice(KV_AUDIO_CAST_DEVICE_E::KV_AUDIO_CAST_DEVICE_SINK_DELAYED, 1).isOk(); },
    };
    // Each call has to report failure. A true here would mean that the proxy overlooked the status
    // in the reply.
    for (auto& c : calls) EXPECT_FALSE(c());
    // Stops the test if a call sent nothing or sent twice, because the index would then no longer
    // match the method.
    ASSERT_EQ(27u, rec->txs.size());
    for (uint32_t i = 0; i < rec->txs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(i + 1, rec->txs[i].code);
        // A one-way call would carry a flag bit, so 0 shows that the proxy waits for a reply.
        EXPECT_EQ(0u, rec->txs[i].flags);
        EXPECT_TRUE(rec->txs[i].token);
    }
    EXPECT_EQ(0, callbacks);
}

}  // namespace

// The audio service in its client's process (as the passthrough loader gives it): sound
// controls against the SDK stand-in, and casts into rings made by the ashmem allocator.
#include <vendor/korvane/hardware/hwaudio/1.0/IHwaudio.h>

#include <android/hidl/allocator/1.0/IAllocator.h>
#include <cutils/properties.h>
#include <hidlmemory/mapping.h>
#include <kvtest/log_capture.h>
#include <kvtest/process.h>
#include <msp/msp_control.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

using ::android::sp;
using ::android::hardware::hidl_memory;
using ::android::hidl::allocator::V1_0::IAllocator;
using ::android::hidl::memory::V1_0::IMemory;
using namespace ::vendor::korvane::hardware::hwaudio::V1_0;
namespace ctl = ::msp::control;
using namespace std::chrono_literals;

extern "C" IHwaudio* HIDL_FETCH_IHwaudio(const char* name);
extern "C" IAllocator* HIDL_FETCH_IAllocator(const char* name);

namespace {

constexpr int32_t kSdkFail = static_cast<int32_t>(0x80130055u);
constexpr int32_t kInvalidHandle = static_cast<int32_t>(0x80130004u);
constexpr const char kTag[] = "Hwaudio";

KV_TV_SND_CAST_ATTR_S castAttr(uint32_t rate, uint32_t bits, uint32_t samplesPerFrame = 1024) {
    KV_TV_SND_CAST_ATTR_S a{};
    a.u32PcmFrameMaxNum = 8;
    a.u32PcmSamplesPerFrame = samplesPerFrame;
    a.enSampleRate = rate;
    a.u32BitDepth = bits;
    a.bAddMute = false;
    return a;
}

// A client's ring: allocated, mapped, header written as a client would.
struct Ring {
    hidl_memory mem;
    sp<IMemory> map;
    uint8_t* base = nullptr;
    uint32_t bytes = 0;

    uint32_t word(uint32_t off) const { return __atomic_load_n(reinterpret_cast<uint32_t*>(base + off), __ATOMIC_ACQUIRE); }
    void set(uint32_t off, uint32_t v) { __atomic_store_n(reinterpret_cast<uint32_t*>(base + off), v, __ATOMIC_RELEASE); }
    uint8_t* data() { return base + 20; }
    AUDIO_BUFFER_S buffer() const {
        AUDIO_BUFFER_S b{};
        b.stMem = mem;
        return b;
    }
};

class HwaudioTest : public kvtest::LogCaptureTest {
protected:
    void SetUp() override {
        ctl::reset();
        property_set("persist.prop.hwaudio.savepcm", "false");
        property_set("persist.prop.hwaudio.openlog", "0");
        m_audio = HIDL_FETCH_IHwaudio("default");
        ASSERT_NE(nullptr, m_audio.get());
    }
    void TearDown() override {
        for (uint32_t h : m_casts) m_audio->destroyCast(h);
        m_audio->setEnterSmartSuspend(0);
    }

    uint32_t create(const KV_TV_SND_CAST_ATTR_S& a) {
        uint32_t h = m_audio->createCast(KV_AUDIO_SND_E::KV_AUDIO_SND_0, a);
        if (h != 0) m_casts.push_back(h);
        return h;
    }
    int32_t destroy(uint32_t h) {
        for (size_t i = 0; i < m_casts.size(); ++i)
            if (m_casts[i] == h) m_casts.erase(m_casts.begin() + i);
        return m_audio->destroyCast(h);
    }

    static Ring ring(uint32_t bytes, uint32_t size) {
        Ring r;
        sp<IAllocator> alloc = HIDL_FETCH_IAllocator("ashmem");
        bool ok = false;
        alloc->allocate(bytes, [&](bool success, const hidl_memory& m) {
            ok = success;
            r.mem = m;
        });
        EXPECT_TRUE(ok);
        r.map = ::android::hardware::mapMemory(r.mem);
        EXPECT_NE(nullptr, r.map.get());
        if (r.map == nullptr) return r;
        r.base = static_cast<uint8_t*>(static_cast<void*>(r.map->getPointer()));
        r.bytes = bytes;
        memset(r.base, 0, bytes);
        r.set(8, size);
        return r;
    }

    // Waits until the SDK has taken back `n` more frames of the cast than before.
    static bool framesReleased(uint32_t h, size_t before, size_t n) {
        return kvtest::waitUntil(
            [&] {
                size_t count = 0;
                for (const auto& c : ctl::calls("KV_UNF_SND_ReleaseCastFrame"))
                    if (!c.args.empty() && c.args[0] == h) ++count;
                return count >= before + n;
            },
            3s);
    }
    static size_t released(uint32_t h) {
        size_t count = 0;
        for (const auto& c : ctl::calls("KV_UNF_SND_ReleaseCastFrame"))
            if (!c.args.empty() && c.args[0] == h) ++count;
        return count;
    }
    static void feed(uint32_t h, size_t samples, int16_t value = 1000) {
        std::vector<int16_t> pcm(samples * 2, value);
        ASSERT_TRUE(ctl::feedCast(h, pcm.data(), samples));
    }

    sp<IHwaudio> m_audio;
    std::vector<uint32_t> m_casts;
};

// ---------------------------------------------------------------- sound controls
struct ControlCase {
    const char* sdkFunction;
    std::function<int32_t(IHwaudio&)> call;
    const char* failText;   // logged, with the status, when the SDK refuses
    const char* okText;     // logged only when the SDK accepted
    int32_t failAnswer;     // what the method answers when the SDK refuses
    int failPriority = ANDROID_LOG_ERROR;
};

TEST_F(HwaudioTest, EachControlPassesTheSdkStatusAndLogsFailureOrSuccess) {
    const std::vector<ControlCase> cases = {
        {"KV_UNF_SND_SetMute", [](IHwaudio& a) { return a.setMute(0, 3, 1); },
         "setMute: set sound(0) port(3) mute(1) failed(0x80130055)", "setMute: set sound(0) port(3) mute(1) success",
         kSdkFail},
        {"KV_UNF_SND_GetMute", [](IHwaudio& a) { return a.getMute(0, 3); },
         "getMute: get sound(0) port(3) mute failed(0x80130055)", "getMute: get sound(0) port(3) mute(0) success", 1},
        {"KV_UNF_SND_SetVolume", [](IHwaudio& a) { return a.setVolume(0, 4, 37); },
         "setVolume: set sound(0) port(4) volume failed(0x80130055)", "setVolume: set sound(0) port(4) volume(37) success",
         kSdkFail, ANDROID_LOG_INFO},
        {"KV_UNF_SND_SetSpdifMode", [](IHwaudio& a) { return a.setSpdifMode(0, 3, 1); }, "Set spdif port failed, mode=1",
         nullptr, kSdkFail},
        {"KV_UNF_SND_SetAllCastMute",
         [](IHwaudio& a) { return a.setAllCastMute(KV_AUDIO_SND_E::KV_AUDIO_SND_0, 1); },
         "setAllCastMute: set sound(0) all cast mute(1) failed(0x80130055)",
         "setAllCastMute: set sound(0) all cast mute(1) success", kSdkFail},
        {"KV_UNF_SND_GetAllCastMute", [](IHwaudio& a) { return a.getAllCastMute(KV_AUDIO_SND_E::KV_AUDIO_SND_0); },
         "getAllCastMute: get sound(0) all cast mute failed(0x80130055)",
         "getAllCastMute: get sound(0) all cast mute(0) success", kSdkFail},
        {"KV_UNF_SND_Close", [](IHwaudio& a) { return a.DeInitAndCloseSND(); },
         "DeInitAndCloseSND: close sound0 fail(0x80130055)", "DeInitAndCloseSND: out success", kSdkFail},
    };
    for (const ControlCase& c : cases) {
        SCOPED_TRACE(c.sdkFunction);
        ctl::reset();
        ASSERT_EQ(0, m_audio->initAndOpenSND());
        m_log.clear();
        ctl::failCall(c.sdkFunction, kSdkFail);
        EXPECT_EQ(c.failAnswer, c.call(*m_audio));
        EXPECT_TRUE(m_log.contains(c.failPriority, kTag, c.failText)) << m_log.dump();
        if (c.okText) {
            EXPECT_FALSE(m_log.contains(c.okText)) << m_log.dump();
        }
        m_log.clear();
        EXPECT_EQ(0, c.call(*m_audio));
        if (c.okText) {
            EXPECT_TRUE(m_log.contains(ANDROID_LOG_INFO, kTag, c.okText)) << m_log.dump();
        }
        EXPECT_FALSE(m_log.contains(c.failText));
        if (std::string(c.sdkFunction) != "KV_UNF_SND_Close") {
            EXPECT_EQ(0, m_audio->DeInitAndCloseSND());
        }
    }
    EXPECT_TRUE(ctl::breaches().empty());
}

TEST_F(HwaudioTest, ControlsReachTheSdkWithTheirArguments) {
    EXPECT_EQ(0, m_audio->setVolume(0, 4, -12));
    auto vol = ctl::calls("KV_UNF_SND_SetVolume");
    ASSERT_EQ(1u, vol.size());
    EXPECT_EQ(1u, vol[0].record("pstGain")->word(0));
    EXPECT_EQ(static_cast<uint32_t>(-12), vol[0].record("pstGain")->word(1));
    EXPECT_EQ(0, m_audio->setMute(0, 0, 1));
    EXPECT_EQ(1, m_audio->getMute(0, 0));
    // An SDK refusal of its own (bad sound) also passes through.
    EXPECT_EQ(static_cast<int32_t>(KV_ERR_SND_INVALID_PARA), m_audio->setMute(7, 0, 1));
    // No-effect methods.
    ctl::clearJournal();
    EXPECT_EQ(0, m_audio->setHdmiMode(1, 2, 3));
    EXPECT_EQ(0, m_audio->setExtDelayMs(0, 40));
    EXPECT_EQ(0, m_audio->initAndOpenHDMI());
    int calls = 0;
    m_audio->setAudCapByHDMI([&](const AUDIO_CAP_INFO_S& cap) {
        ++calls;
        EXPECT_EQ(0u, cap.vecFormats.size());
        EXPECT_EQ(0u, cap.vecSampleRates.size());
    });
    EXPECT_EQ(1, calls);
    EXPECT_TRUE(ctl::journal().empty());
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_INFO, kTag, "setExtDelayMs() Sound:0,Delay:40ms "));
}

TEST_F(HwaudioTest, OpenFailuresUndoTheInit) {
    for (const char* fn : {"KV_UNF_SND_GetDefaultOpenAttr", "KV_UNF_SND_Open"}) {
        SCOPED_TRACE(fn);
        ctl::reset();
        ctl::failCall(fn, kSdkFail);
        EXPECT_EQ(kSdkFail, m_audio->initAndOpenSND());
        EXPECT_EQ(0, ctl::state().sndInit);
        EXPECT_TRUE(ctl::breaches().empty());
    }
    ctl::reset();
    ctl::failCall("KV_UNF_SND_Init", kSdkFail);
    EXPECT_EQ(kSdkFail, m_audio->initAndOpenSND());
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_ERROR, kTag, "initAndOpenSND: snd init failed(0x80130055)"));
    EXPECT_EQ(0, m_audio->initAndOpenSND());
    EXPECT_TRUE(ctl::state().sndOpen[0]);
    EXPECT_EQ(0, m_audio->DeInitAndCloseSND());
    EXPECT_EQ(0, ctl::state().sndInit);
}

// Each track query answers through its callback exactly once, a refusal included.
TEST_F(HwaudioTest, TrackQueriesCallBackOnceAlsoOnFailure) {
    ctl::Track t;
    t.hTrack = 0x120007;
    t.stAttr = {1, 2, 3, 4, 5, 6};
    t.stPrescale = {-3, 7};
    ctl::setTracks({t});
    for (bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "refused" : "accepted");
        if (fail) {
            ctl::failCall("KV_UNF_SND_GetTrackInfo", kSdkFail);
            ctl::failCall("KV_UNF_SND_GetTrackAttr", kSdkFail);
            ctl::failCall("KV_UNF_SND_GetTrackPrescale", kSdkFail);
        }
        int calls = 0;
        m_audio->getTrackInfo(KV_AUDIO_SND_E::KV_AUDIO_SND_0, [&](const KV_TV_SND_TRACK_INFO_S& r) {
            ++calls;
            EXPECT_EQ(fail ? 0u : 1u, r.u32TrackNum);
            EXPECT_EQ(fail ? 0u : 0x120007u, r.hTrack[0]);
        });
        m_audio->getTrackAttr(0x120007, [&](const KV_TV_AUDIOTRACK_ATTR_S& r) {
            ++calls;
            EXPECT_EQ(fail ? 0u : 1u, r.enTrackType);
            EXPECT_EQ(fail ? 0u : 6u, r.u32StartThresholdMs);
        });
        m_audio->getTrackPrescale(0x120007, [&](const KV_TV_PRESCALE_S& r) {
            ++calls;
            EXPECT_EQ(fail ? 0 : -3, r.s32IntegerGain);
            EXPECT_EQ(fail ? 0 : 7, r.s32DecimalGain);
        });
        EXPECT_EQ(3, calls);
    }
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_ERROR, kTag, "getTrackInfo: get sound(0) track info failed(0x80130055)"));
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_ERROR, kTag, "getTrackAttr: get track(0x120007) attr failed(0x80130055)"));
    EXPECT_TRUE(
        m_log.contains(ANDROID_LOG_ERROR, kTag, "getTrackPrescale: get track(0x120007) prescale failed(0x80130055)"));
    // A track the SDK does not know: still one callback, record zero.
    int calls = 0;
    m_audio->getTrackPrescale(0x999, [&](const KV_TV_PRESCALE_S& r) {
        ++calls;
        EXPECT_EQ(0, r.s32IntegerGain);
    });
    EXPECT_EQ(1, calls);
}

// ---------------------------------------------------------------- cast controls
TEST_F(HwaudioTest, CastControlsRefuseHandleZeroAndPassSdkStatus) {
    EXPECT_EQ(kInvalidHandle, m_audio->setCastEnable(0, 1));
    EXPECT_EQ(kInvalidHandle, m_audio->setCastMute(0, 1));
    EXPECT_EQ(kInvalidHandle, m_audio->getCastMute(0));
    KV_TV_SND_ABSGAIN_ATTR_S w{1, 100, 100};
    EXPECT_EQ(kInvalidHandle, m_audio->setCastAbsWeight(0, w));
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_INFO, kTag, "setCastEnable: hCast(0x0) invalid"));
    EXPECT_TRUE(ctl::journal().empty());

    uint32_t h = create(castAttr(48000, 16));
    ASSERT_NE(0u, h);
    EXPECT_EQ(0, m_audio->setCastEnable(h, 1));
    EXPECT_EQ(0, m_audio->setCastMute(h, 1));
    EXPECT_EQ(1, m_audio->getCastMute(h));
    ctl::failCall("KV_UNF_SND_GetCastMute", kSdkFail);
    EXPECT_EQ(kSdkFail, m_audio->getCastMute(h));
    ctl::failCall("KV_UNF_SND_SetCastEnable", kSdkFail);
    EXPECT_EQ(kSdkFail, m_audio->setCastEnable(h, 0));
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_ERROR, kTag,
                               "setCastEnable: set cast(0x" + [&] {
                                   char b[16];
                                   snprintf(b, sizeof b, "%x", h);
                                   return std::string(b);
                               }() + ") enable(0) failed(0x80130055)"));
    EXPECT_EQ(-1, m_audio->SetCastDevice(KV_AUDIO_CAST_DEVICE_E::KV_AUDIO_CAST_DEVICE_SINK_DELAYED, h + 100));
    EXPECT_EQ(0, m_audio->SetCastDevice(KV_AUDIO_CAST_DEVICE_E::KV_AUDIO_CAST_DEVICE_SINK_DELAYED, h));

    int calls = 0;
    m_audio->getDefaultCastAttr(KV_AUDIO_SND_E::KV_AUDIO_SND_0, [&](const KV_TV_SND_CAST_ATTR_S& a) {
        ++calls;
        EXPECT_EQ(8u, a.u32PcmFrameMaxNum);
        EXPECT_EQ(1024u, a.u32PcmSamplesPerFrame);
        EXPECT_EQ(48000u, a.enSampleRate);
        EXPECT_EQ(16u, a.u32BitDepth);
    });
    EXPECT_EQ(1, calls);
}

// The remembered weight belongs to one cast, and only a weight the SDK accepted is remembered.
TEST_F(HwaudioTest, WeightIsSkippedOnlyWhenThisCastAlreadyHasIt) {
    uint32_t a = create(castAttr(48000, 16));
    uint32_t b = create(castAttr(48000, 16));
    ASSERT_NE(0u, a);
    ASSERT_NE(0u, b);
    KV_TV_SND_ABSGAIN_ATTR_S w100{1, 100, 100};
    KV_TV_SND_ABSGAIN_ATTR_S w50{1, 50, 60};
    auto sdkCalls = [] { return ctl::calls("KV_UNF_SND_SetCastAbsWeight").size(); };
    EXPECT_EQ(0, m_audio->setCastAbsWeight(a, w100));  // nothing set yet: reaches the SDK
    EXPECT_EQ(1u, sdkCalls());
    EXPECT_EQ(0, m_audio->setCastAbsWeight(a, w100));
    EXPECT_EQ(1u, sdkCalls());
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_DEBUG, kTag, "setCastAbsWeight no need to set same volume"));
    EXPECT_EQ(0, m_audio->setCastAbsWeight(b, w100));  // another cast
    EXPECT_EQ(2u, sdkCalls());
    KV_TV_SND_ABSGAIN_ATTR_S wRight{1, 100, 90};       // same left weight, other right
    EXPECT_EQ(0, m_audio->setCastAbsWeight(a, wRight));
    EXPECT_EQ(3u, sdkCalls());
    ctl::failCall("KV_UNF_SND_SetCastAbsWeight", kSdkFail);
    EXPECT_EQ(kSdkFail, m_audio->setCastAbsWeight(a, w50));
    EXPECT_EQ(0, m_audio->setCastAbsWeight(a, w50));  // the refused one was not remembered
    EXPECT_EQ(5u, sdkCalls());
    EXPECT_EQ(50, ctl::state().casts[0].stWeight.s32GainL + ctl::state().casts[1].stWeight.s32GainL - 100);
    // Destroying one cast forgets nothing of the other.
    EXPECT_EQ(0, destroy(b));
    EXPECT_EQ(0, m_audio->setCastAbsWeight(a, w50));
    EXPECT_EQ(5u, sdkCalls());
}

// ---------------------------------------------------------------- cast creation
TEST_F(HwaudioTest, CastParametersAndTheFourCastLimit) {
    struct {
        uint32_t rate, bits, spf;
        bool ok;
    } cases[] = {
        {48000, 16, 1024, true},  {44100, 24, 1024, true},  {192000, 32, 32768, true},
        {192001, 16, 1024, false}, {48000, 33, 1024, false}, {48000, 16, 32769, false},
        {0, 16, 1024, false},  // no resampler for it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + "/" + std::to_string(c.bits) + "/" + std::to_string(c.spf));
        uint32_t h = create(castAttr(c.rate, c.bits, c.spf));
        EXPECT_EQ(c.ok, h != 0);
        if (h) {
            auto cc = ctl::calls("KV_UNF_SND_CreateCast");
            auto attr = cc.back().record("pstAttr")->as<KV_UNF_SND_CAST_ATTR_S>();
            EXPECT_EQ(48000u, attr.enSampleRate);
            EXPECT_EQ(16u, attr.u32BitDepth);
            EXPECT_EQ(c.spf, attr.u32PcmSamplesPerFrame);
            EXPECT_EQ(0, destroy(h));
        }
    }
    for (int i = 0; i < 4; ++i) ASSERT_NE(0u, create(castAttr(48000, 16)));
    m_log.clear();
    EXPECT_EQ(0u, create(castAttr(48000, 16)));
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_ERROR, kTag,
                               "createCast: Create cast fail, Only support 4 HwAudio client the same time!"));
    EXPECT_EQ(-1, m_audio->destroyCast(0x12345));
    // A freed slot is usable again.
    EXPECT_EQ(0, destroy(m_casts[1]));
    EXPECT_NE(0u, create(castAttr(96000, 8)));
}

TEST_F(HwaudioTest, FailedCreationLeavesNothingBehind) {
    for (const char* fn : {"KV_UNF_SND_GetDefaultCastAttr", "KV_UNF_SND_CreateCast"}) {
        SCOPED_TRACE(fn);
        ctl::failCall(fn, kSdkFail);
        EXPECT_EQ(0u, create(castAttr(44100, 24)));
    }
    EXPECT_TRUE(ctl::state().casts.empty());
    for (int i = 0; i < 4; ++i) EXPECT_NE(0u, create(castAttr(48000, 16)));
}

// A new service object (a second fetch) sees the casts the first one made.
TEST_F(HwaudioTest, SecondFetchKeepsTheCasts) {
    for (int i = 0; i < 4; ++i) ASSERT_NE(0u, create(castAttr(48000, 16)));
    sp<IHwaudio> second = HIDL_FETCH_IHwaudio("default");
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_INFO, kTag, "HIDL_FETCH_IHwaudio: new Hwaudio"));
    EXPECT_EQ(0u, second->createCast(KV_AUDIO_SND_E::KV_AUDIO_SND_0, castAttr(48000, 16)));
    uint32_t h = m_casts[2];
    EXPECT_EQ(0, second->SetCastDevice(KV_AUDIO_CAST_DEVICE_E::KV_AUDIO_CAST_DEVICE_DEFAULT, h));
    m_casts.erase(m_casts.begin() + 2);
    EXPECT_EQ(0, second->destroyCast(h));
    EXPECT_EQ(3u, ctl::state().casts.size());
}

// The passthrough loader opens /vendor/lib/hw/vendor.korvane.hardware.hwaudio@1.0-impl.so in
// this process; what it hands out shares the process's casts with every other object.
TEST_F(HwaudioTest, PassthroughLoaderGivesTheServiceInProcess) {
    sp<IHwaudio> p = IHwaudio::getService("default", true);
    ASSERT_NE(nullptr, p.get());
    EXPECT_FALSE(p->isRemote());
    uint32_t h = p->createCast(KV_AUDIO_SND_E::KV_AUDIO_SND_0, castAttr(44100, 24));
    ASSERT_NE(0u, h);
    EXPECT_EQ(0, m_audio->destroyCast(h));
    EXPECT_EQ(-1, p->destroyCast(h));
    EXPECT_EQ(kInvalidHandle, p->setCastMute(0, 1));
}

// ---------------------------------------------------------------- play
TEST_F(HwaudioTest, StartAndStopRules) {
    uint32_t h = create(castAttr(48000, 16));
    ASSERT_NE(0u, h);
    EXPECT_EQ(0, m_audio->stopCardPlay(h));  // never started: nothing to join
    EXPECT_EQ(-1, m_audio->stopCardPlay(h + 1));
    Ring tiny = ring(16, 0);                 // smaller than the ring header
    EXPECT_EQ(-1, m_audio->startCardPlay(tiny.buffer(), h));
    Ring headerOnly = ring(20, 0);
    EXPECT_EQ(-1, m_audio->startCardPlay(headerOnly.buffer(), h));
    AUDIO_BUFFER_S none{};
    EXPECT_EQ(-1, m_audio->startCardPlay(none, h));
    Ring r = ring(4096, 4096 - 20);
    EXPECT_EQ(-1, m_audio->startCardPlay(r.buffer(), h + 1));
    EXPECT_EQ(0, m_audio->startCardPlay(r.buffer(), h));
    EXPECT_EQ(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(r.base)) != 0, true);
    EXPECT_NE(0u, r.word(0));
    EXPECT_EQ(-1, m_audio->startCardPlay(r.buffer(), h));  // already playing
    EXPECT_EQ(0, m_audio->stopCardPlay(h));
    // Joined: the SDK sees no cast call after the stop returned.
    ctl::clearJournal();
    feed(h, 256);
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(ctl::calls("KV_UNF_SND_AcquireCastFrame").empty());
    EXPECT_EQ(0u, r.word(12));
    // Playing again after a stop.
    EXPECT_EQ(0, m_audio->startCardPlay(r.buffer(), h));
    EXPECT_TRUE(kvtest::waitUntil([&] { return r.word(12) == 1024u; }, 3s)) << r.word(12);
    EXPECT_EQ(0, m_audio->releaseCastBuffer(h));
    EXPECT_EQ(0u, r.word(12));
    EXPECT_EQ(0u, r.word(16));
    EXPECT_EQ(0, r.data()[0]);
    EXPECT_EQ(0, m_audio->stopCardPlay(h));
    EXPECT_EQ(-1, m_audio->releaseCastBuffer(h));
    EXPECT_TRUE(ctl::breaches().empty());
}

// A start whose thread cannot be made leaves the cast as it was: not playing, the sink delay
// given back, no server address in the ring; the next start works.
// Runs in a fresh process of its own: a process that has joined threads before reuses their
// cached stacks, and then no address-space limit can stop a new thread.
TEST_F(HwaudioTest, FailedThreadStartIsUndone) {
    if (getenv("KV_HWAUDIO_FRESH") == nullptr) {
        setenv("KV_HWAUDIO_FRESH", "1", 1);
        kvtest::ProcessResult res =
            kvtest::runProcess({kvtest::selfExe(), "--gtest_filter=HwaudioTest.FailedThreadStartIsUndone"});
        unsetenv("KV_HWAUDIO_FRESH");
        ASSERT_TRUE(res.bExited && res.s32ExitCode == 0) << res.strStdout << res.strStderr;
        if (res.strStdout.find("[  SKIPPED ]") != std::string::npos) GTEST_SKIP() << res.strStdout;
        return;
    }
    ctl::setSinkDelay(KV_UNF_SND_0, 40);
    uint32_t h = create(castAttr(48000, 16));
    ASSERT_NE(0u, h);
    ASSERT_EQ(0, m_audio->SetCastDevice(KV_AUDIO_CAST_DEVICE_E::KV_AUDIO_CAST_DEVICE_SINK_DELAYED, h));
    Ring r = ring(4096, 4000);
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the address space limit below would starve the sanitizer's allocator";
#endif
    // Room for the mapping of the ring, none for a thread's stack.
    long s32VmKb = 0;
    {
        std::ifstream in("/proc/self/status");
        for (std::string line; std::getline(in, line);)
            if (line.rfind("VmSize:", 0) == 0) s32VmKb = std::stol(line.substr(7));
    }
    ASSERT_GT(s32VmKb, 0);
    struct rlimit old {};
    ASSERT_EQ(0, getrlimit(RLIMIT_AS, &old));
    struct rlimit tight = old;
    tight.rlim_cur = static_cast<rlim_t>(s32VmKb + 1024) * 1024;
    ASSERT_EQ(0, setrlimit(RLIMIT_AS, &tight));
    const int32_t s32Ret = m_audio->startCardPlay(r.buffer(), h);
    ASSERT_EQ(0, setrlimit(RLIMIT_AS, &old));
    if (s32Ret == 0) GTEST_SKIP() << "a thread could still be made";
    EXPECT_EQ(-1, s32Ret);
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_ERROR, kTag, "CreateCastThread hCast(0x"));
    EXPECT_EQ(40u, ctl::state().sinkDelayMs[0]);
    EXPECT_EQ(0u, r.word(0));
    EXPECT_EQ(-1, m_audio->releaseCastBuffer(h));  // no ring kept
    EXPECT_EQ(0, m_audio->startCardPlay(r.buffer(), h));
    EXPECT_EQ(200u, ctl::state().sinkDelayMs[0]);
    EXPECT_EQ(0, m_audio->stopCardPlay(h));
    EXPECT_EQ(40u, ctl::state().sinkDelayMs[0]);
}

// Ring of 1000 bytes, read 100, write 900: 200 bytes are free, and one of them stays free.
TEST_F(HwaudioTest, RingWriteKeepsOneByteFreeAndWraps) {
    ctl::setCastRealTime(false);
    uint32_t h = create(castAttr(48000, 16));
    ASSERT_NE(0u, h);
    Ring r = ring(1020, 1000);
    r.set(12, 900);
    r.set(16, 100);
    ASSERT_EQ(0, m_audio->startCardPlay(r.buffer(), h));
    size_t before = released(h);
    feed(h, 50);  // 200 bytes: exactly the free space
    ASSERT_TRUE(framesReleased(h, before, 1));
    EXPECT_EQ(900u, r.word(12));
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_WARN, kTag, "cast_pushdata: not enough free buffer space, need(200), free(199)"))
        << m_log.dump();
    before = released(h);
    std::vector<int16_t> pcm(37 * 2);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(0x0101 * (i % 100 + 1));
    ASSERT_TRUE(ctl::feedCast(h, pcm.data(), 37));  // 148 bytes
    ASSERT_TRUE(framesReleased(h, before, 1));
    EXPECT_EQ(48u, r.word(12));
    EXPECT_EQ(0, memcmp(r.data() + 900, pcm.data(), 100));
    EXPECT_EQ(0, memcmp(r.data(), reinterpret_cast<uint8_t*>(pcm.data()) + 100, 48));
    EXPECT_EQ(0, m_audio->stopCardPlay(h));
}

// The header is the client's: wild values are refused frame by frame and the service never
// writes outside the data it was given or past its mapping.
TEST_F(HwaudioTest, HostileRingHeaderNeverLeadsOutsideTheMapping) {
    ctl::setCastRealTime(false);
    uint32_t h = create(castAttr(48000, 16));
    ASSERT_NE(0u, h);
    Ring r = ring(4096, 1000);
    memset(r.data(), 0xA5, 4096 - 20);
    ASSERT_EQ(0, m_audio->startCardPlay(r.buffer(), h));
    struct {
        uint32_t size, write, read;
        const char* log;
    } cases[] = {
        {1000, 1000, 0, "cast_pushdata: u32WritePos(1000) is over max buffer size(1000)"},
        {1000, 0, 5000, "cast_pushdata: u32ReadPos(5000) is over max buffer size(1000)"},
        {0, 0, 0, "cast_pushdata: u32ReadPos(0) is over max buffer size(0)"},
        {0xFFFFFFF0u, 4076, 0, "cast_pushdata: u32WritePos(4076) is over max buffer size(4076)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        r.set(8, c.size);
        r.set(12, c.write);
        r.set(16, c.read);
        size_t before = released(h);
        feed(h, 64);
        ASSERT_TRUE(framesReleased(h, before, 1));
        EXPECT_EQ(c.write, r.word(12));
        EXPECT_TRUE(m_log.contains(c.log)) << m_log.dump();
    }
    for (uint32_t i = 0; i < 4096 - 20; ++i) ASSERT_EQ(0xA5, r.data()[i]) << i;
    // A size beyond the mapping is cut to it: a block near the end wraps inside the mapping.
    r.set(8, 0xFFFFFFF0u);
    r.set(12, 4000);
    r.set(16, 300);
    size_t before = released(h);
    feed(h, 64);  // 256 bytes: 76 at the end, 180 at the start
    ASSERT_TRUE(framesReleased(h, before, 1));
    EXPECT_EQ(180u, r.word(12));
    // pServerBase 0 stops every write.
    r.set(0, 0);
    r.set(8, 1000);
    r.set(12, 0);
    r.set(16, 0);
    before = released(h);
    feed(h, 64);
    ASSERT_TRUE(framesReleased(h, before, 1));
    EXPECT_EQ(0u, r.word(12));
    EXPECT_TRUE(m_log.contains("cast_pushdata: pu8Buffer is null ptr"));
    EXPECT_EQ(-1, m_audio->releaseCastBuffer(h));
    EXPECT_EQ(0, m_audio->stopCardPlay(h));
}

// Four casts at 48 to 192 kHz with the largest frames, as fast as the SDK gives them: every
// block stays inside its ring and the work buffers.
TEST_F(HwaudioTest, FourLargeFrameCastsNeverOverrun) {
    ctl::setCastRealTime(false);
    ctl::setCastTone(1000);
    struct {
        uint32_t rate, bits;
    } casts[] = {{48000, 32}, {96000, 24}, {176400, 8}, {192000, 32}};
    std::vector<Ring> rings;
    std::vector<uint32_t> handles;
    for (const auto& c : casts) {
        uint32_t h = create(castAttr(c.rate, c.bits, 32768));
        ASSERT_NE(0u, h);
        handles.push_back(h);
        rings.push_back(ring(65536, 65536 - 20 - 1000));
        memset(rings.back().data() + 65536 - 20 - 1000, 0x5A, 1000);
    }
    for (size_t i = 0; i < handles.size(); ++i) ASSERT_EQ(0, m_audio->startCardPlay(rings[i].buffer(), handles[i]));
    // A client that reads now and then.
    auto until = std::chrono::steady_clock::now() + 1500ms;
    while (std::chrono::steady_clock::now() < until) {
        for (Ring& r : rings) {
            EXPECT_LT(r.word(12), 65536u - 20 - 1000);
            r.set(16, r.word(12));
        }
        std::this_thread::sleep_for(20ms);
    }
    for (uint32_t h : handles) EXPECT_EQ(0, m_audio->stopCardPlay(h));
    for (size_t i = 0; i < rings.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(released(handles[i]), 2u);
        for (uint32_t b = 0; b < 1000; ++b) ASSERT_EQ(0x5A, rings[i].data()[65536 - 20 - 1000 + b]) << b;
    }
    EXPECT_TRUE(ctl::breaches().empty());
}

// A frame at 44.1 kHz / 24 bits comes out whole: 1024 samples give 940 or 941 per channel,
// 6 bytes each, none cut by the byte count.
TEST_F(HwaudioTest, ResampledAndConvertedFrameKeepsEverySample) {
    ctl::setCastRealTime(false);
    uint32_t h = create(castAttr(44100, 24));
    ASSERT_NE(0u, h);
    Ring r = ring(65536, 65536 - 20);
    ASSERT_EQ(0, m_audio->startCardPlay(r.buffer(), h));
    size_t before = released(h);
    for (int i = 0; i < 10; ++i) feed(h, 1024, 8000);
    ASSERT_TRUE(framesReleased(h, before, 10));
    const uint32_t bytes = r.word(12);
    EXPECT_EQ(0u, bytes % 6);
    // 10240 input samples give 9408 output samples, less what the filter still holds.
    EXPECT_GT(bytes / 6, 9408u - 64);
    EXPECT_LE(bytes / 6, 9408u + 10);
    EXPECT_EQ(0, m_audio->stopCardPlay(h));
}

// Conversion alone keeps every sample of a frame whose size is no multiple of 4, and the
// per-frame logs follow "persist.prop.hwaudio.openlog".
TEST_F(HwaudioTest, ConvertedFrameKeepsEverySampleAndLogsAtLevelTwo) {
    ctl::setCastRealTime(false);
    struct {
        uint32_t bits;
        std::vector<uint8_t> sample;  // 8000 in the client's format
    } cases[] = {{24, {0x00, 0x40, 0x1F}}, {8, {0x80 + 31}}, {32, {0x00, 0x00, 0x40, 0x1F}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        property_set("persist.prop.hwaudio.openlog", c.bits == 24 ? "2" : "0");
        m_log.clear();
        uint32_t h = create(castAttr(48000, c.bits));
        ASSERT_NE(0u, h);
        Ring r = ring(65536, 65536 - 20);
        ASSERT_EQ(0, m_audio->startCardPlay(r.buffer(), h));
        size_t before = released(h);
        feed(h, 1023, 8000);
        ASSERT_TRUE(framesReleased(h, before, 1));
        const uint32_t frame = 2 * static_cast<uint32_t>(c.sample.size());
        EXPECT_EQ(1023u * frame, r.word(12));
        for (uint32_t i = 0; i < 1023u * 2; ++i)
            ASSERT_EQ(0, memcmp(r.data() + i * c.sample.size(), c.sample.data(), c.sample.size())) << i;
        EXPECT_EQ(0, m_audio->stopCardPlay(h));
        EXPECT_EQ(0, destroy(h));
        EXPECT_EQ(c.bits == 24, m_log.contains(ANDROID_LOG_DEBUG, kTag, "frameSize:4092"));
        EXPECT_EQ(c.bits == 24, m_log.contains(ANDROID_LOG_DEBUG, kTag, "format: 0/6138 "));
        EXPECT_EQ(c.bits == 24, m_log.contains(ANDROID_LOG_INFO, kTag, "GetAudioFormat: BitDepth: 24"));
    }
}

// A cast destroyed while it plays is stopped first (its frame given back), then freed.
TEST_F(HwaudioTest, DestroyStopsAPlayingCast) {
    ctl::setCastTone(500);
    uint32_t h = create(castAttr(44100, 16));
    ASSERT_NE(0u, h);
    Ring r = ring(8192, 8192 - 20);
    ASSERT_EQ(0, m_audio->startCardPlay(r.buffer(), h));
    ASSERT_TRUE(framesReleased(h, 0, 2));
    EXPECT_EQ(0, destroy(h));
    EXPECT_TRUE(ctl::breaches().empty());
    EXPECT_TRUE(ctl::state().casts.empty());
    EXPECT_TRUE(m_log.contains("StopHWCastPlay: pthread_join CastThread"));
}

// The 200 ms sink delay is held while any type-1 cast plays: the first start saves the
// delay, the last stop restores it.
TEST_F(HwaudioTest, SinkDelayIsCountedAcrossTypeOneCasts) {
    ctl::setSinkDelay(KV_UNF_SND_0, 40);
    uint32_t a = create(castAttr(48000, 16));
    uint32_t b = create(castAttr(48000, 16));
    uint32_t c = create(castAttr(48000, 16));
    Ring ra = ring(4096, 4000), rb = ring(4096, 4000), rc = ring(4096, 4000);
    ASSERT_EQ(0, m_audio->SetCastDevice(KV_AUDIO_CAST_DEVICE_E::KV_AUDIO_CAST_DEVICE_SINK_DELAYED, a));
    ASSERT_EQ(0, m_audio->SetCastDevice(KV_AUDIO_CAST_DEVICE_E::KV_AUDIO_CAST_DEVICE_SINK_DELAYED, b));
    ASSERT_EQ(0, m_audio->startCardPlay(rc.buffer(), c));  // type 0: no change
    EXPECT_EQ(40u, ctl::state().sinkDelayMs[0]);
    ASSERT_EQ(0, m_audio->startCardPlay(ra.buffer(), a));
    EXPECT_EQ(200u, ctl::state().sinkDelayMs[0]);
    ASSERT_EQ(0, m_audio->startCardPlay(rb.buffer(), b));
    EXPECT_EQ(200u, ctl::state().sinkDelayMs[0]);
    EXPECT_EQ(0, m_audio->stopCardPlay(a));
    EXPECT_EQ(200u, ctl::state().sinkDelayMs[0]);
    EXPECT_EQ(0, m_audio->stopCardPlay(c));
    EXPECT_EQ(200u, ctl::state().sinkDelayMs[0]);
    // The device type went back to 0 with the stop: a new start of a is a plain one.
    ASSERT_EQ(0, m_audio->startCardPlay(ra.buffer(), a));
    EXPECT_EQ(0, m_audio->stopCardPlay(b));
    EXPECT_EQ(40u, ctl::state().sinkDelayMs[0]);
    EXPECT_EQ(0, m_audio->stopCardPlay(a));
    EXPECT_EQ(40u, ctl::state().sinkDelayMs[0]);
    // A type-1 cast destroyed while playing gives the delay back too.
    ASSERT_EQ(0, m_audio->SetCastDevice(KV_AUDIO_CAST_DEVICE_E::KV_AUDIO_CAST_DEVICE_SINK_DELAYED, c));
    ASSERT_EQ(0, m_audio->startCardPlay(rc.buffer(), c));
    EXPECT_EQ(200u, ctl::state().sinkDelayMs[0]);
    EXPECT_EQ(0, destroy(c));
    EXPECT_EQ(40u, ctl::state().sinkDelayMs[0]);
}

// Smart suspend pauses every cast: no frame is taken while it is set.
TEST_F(HwaudioTest, SmartSuspendPausesCasts) {
    ctl::setCastRealTime(false);
    uint32_t h = create(castAttr(48000, 16));
    Ring r = ring(4096, 4000);
    EXPECT_EQ(0, m_audio->setEnterSmartSuspend(1));
    ASSERT_EQ(0, m_audio->startCardPlay(r.buffer(), h));
    feed(h, 100);
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(0u, r.word(12));
    EXPECT_EQ(0, m_audio->setEnterSmartSuspend(0));
    EXPECT_TRUE(kvtest::waitUntil([&] { return r.word(12) == 400u; }, 3s));
    EXPECT_EQ(0, m_audio->stopCardPlay(h));
}

// "persist.prop.hwaudio.savepcm": the first frame creates the dump, the next are appended,
// turning it off closes the file.
TEST_F(HwaudioTest, PcmDumpFollowsTheProperty) {
    ctl::setCastRealTime(false);
    unlink("/mnt/hwaudio_castfile.pcm");
    uint32_t h = create(castAttr(48000, 16));
    Ring r = ring(65536, 65000);
    ASSERT_EQ(0, m_audio->startCardPlay(r.buffer(), h));
    property_set("persist.prop.hwaudio.savepcm", "true");
    size_t before = released(h);
    feed(h, 100);
    ASSERT_TRUE(framesReleased(h, before, 1));
    struct stat st {};
    ASSERT_EQ(0, stat("/mnt/hwaudio_castfile.pcm", &st));
    EXPECT_EQ(0, st.st_size);
    before = released(h);
    feed(h, 150);
    ASSERT_TRUE(framesReleased(h, before, 1));
    ASSERT_EQ(0, stat("/mnt/hwaudio_castfile.pcm", &st));
    EXPECT_EQ(600, st.st_size);
    property_set("persist.prop.hwaudio.savepcm", "false");
    before = released(h);
    feed(h, 10);
    ASSERT_TRUE(framesReleased(h, before, 1));
    property_set("persist.prop.hwaudio.savepcm", "true");
    before = released(h);
    feed(h, 10);
    ASSERT_TRUE(framesReleased(h, before, 1));
    ASSERT_EQ(0, stat("/mnt/hwaudio_castfile.pcm", &st));
    EXPECT_EQ(0, st.st_size);  // made anew
    EXPECT_EQ(0, m_audio->stopCardPlay(h));
}

// Creations racing from several threads: exactly four win, each with its own slot.
TEST_F(HwaudioTest, RacingCreationsFillExactlyFourSlots) {
    std::atomic<int> won{0};
    std::vector<std::thread> threads;
    std::mutex lock;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            uint32_t h = m_audio->createCast(KV_AUDIO_SND_E::KV_AUDIO_SND_0, castAttr(i % 2 ? 44100 : 48000, 24));
            if (h != 0) {
                ++won;
                std::lock_guard<std::mutex> g(lock);
                m_casts.push_back(h);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(4, won.load());
    EXPECT_EQ(4u, ctl::state().casts.size());
    // Destroying them from several threads at once frees every slot.
    std::vector<uint32_t> handles = m_casts;
    m_casts.clear();
    threads.clear();
    for (uint32_t h : handles) threads.emplace_back([&, h] { EXPECT_EQ(0, m_audio->destroyCast(h)); });
    for (auto& t : threads) t.join();
    EXPECT_TRUE(ctl::state().casts.empty());
    EXPECT_NE(0u, create(castAttr(48000, 16)));
}

// Several threads destroying the same cast at once: one wins, the others find no cast;
// the SDK destroys it once and the record is freed once. The destroyers arrive while
// another destroy holds the cast lock (its cast's thread is stuck writing the PCM dump,
// here a full FIFO), so a slot search made outside the lock would find the cast in each.
TEST_F(HwaudioTest, ConcurrentDestroysOfOneCastFreeItOnce) {
    auto hex = [](uint32_t v) {
        char sz[16];
        snprintf(sz, sizeof(sz), "0x%x", v);
        return std::string(sz);
    };
    ctl::setCastRealTime(false);
    uint32_t hStuck = create(castAttr(48000, 16));
    uint32_t h = create(castAttr(48000, 16));
    ASSERT_NE(0u, hStuck);
    ASSERT_NE(0u, h);
    Ring r = ring(65536, 65000);
    ASSERT_EQ(0, m_audio->startCardPlay(r.buffer(), hStuck));
    size_t before = released(hStuck);
    feed(hStuck, 1);  // with the property off: closes a dump an earlier test left open
    ASSERT_TRUE(framesReleased(hStuck, before, 1));
    unlink("/mnt/hwaudio_castfile.pcm");
    ASSERT_EQ(0, mkfifo("/mnt/hwaudio_castfile.pcm", 0600));
    int s32Reader = open("/mnt/hwaudio_castfile.pcm", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(s32Reader, 0);
    property_set("persist.prop.hwaudio.savepcm", "true");
    for (int i = 0; i < 60; ++i) feed(hStuck, 1000);  // 240 KB for a 64 KB pipe
    ASSERT_TRUE(kvtest::waitUntil(
        [&] {
            int n = 0;
            return ioctl(s32Reader, FIONREAD, &n) == 0 && n >= 65536 - 4000;
        },
        10s));

    std::string strJoin = "StopHWCastPlay: pthread_join CastThread hCast(" + hex(hStuck) + ") begin";
    std::thread holder([&] { EXPECT_EQ(0, m_audio->destroyCast(hStuck)); });
    ASSERT_TRUE(kvtest::waitUntil([&] { return m_log.contains(strJoin); }, 10s));

    constexpr int kThreads = 6;
    std::atomic<int> won{0};
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            int32_t s32Ret = m_audio->destroyCast(h);
            if (s32Ret == 0) ++won;
            if (s32Ret == -1) ++refused;
        });
    std::string strIn = "destroyCast: destory cast(" + hex(h) + ") in";
    EXPECT_TRUE(kvtest::waitUntil([&] { return m_log.count(strIn) == kThreads; }, 10s));
    std::this_thread::sleep_for(100ms);  // each destroyer reaches the lock

    // Unblock the stuck cast: drain the FIFO until its destroy is through.
    std::atomic<bool> drained{false};
    std::thread drainer([&] {
        char buf[4096];
        while (!drained.load()) {
            if (read(s32Reader, buf, sizeof(buf)) <= 0) std::this_thread::sleep_for(1ms);
        }
    });
    holder.join();
    for (auto& t : threads) t.join();
    property_set("persist.prop.hwaudio.savepcm", "false");
    drained = true;
    drainer.join();
    close(s32Reader);
    unlink("/mnt/hwaudio_castfile.pcm");

    EXPECT_EQ(1, won.load());
    EXPECT_EQ(kThreads - 1, refused.load());
    size_t destroyed = 0;
    for (const auto& c : ctl::calls("KV_UNF_SND_DestroyCast"))
        if (!c.args.empty() && c.args[0] == h) ++destroyed;
    EXPECT_EQ(1u, destroyed);
    EXPECT_TRUE(ctl::state().casts.empty());
    EXPECT_TRUE(ctl::breaches().empty());
}

// A link planted at the dump's path is not followed: the file it names stays untouched.
TEST_F(HwaudioTest, PcmDumpDoesNotFollowALink) {
    ctl::setCastRealTime(false);
    const char kTarget[] = "/mnt/other_file";
    {
        std::ofstream out(kTarget);
        out << "keep";
    }
    unlink("/mnt/hwaudio_castfile.pcm");
    ASSERT_EQ(0, symlink(kTarget, "/mnt/hwaudio_castfile.pcm"));
    uint32_t h = create(castAttr(48000, 16));
    Ring r = ring(65536, 65000);
    ASSERT_EQ(0, m_audio->startCardPlay(r.buffer(), h));
    size_t before = released(h);
    feed(h, 1);  // closes a dump an earlier test left open
    ASSERT_TRUE(framesReleased(h, before, 1));
    property_set("persist.prop.hwaudio.savepcm", "true");
    for (int i = 0; i < 3; ++i) {
        before = released(h);
        feed(h, 100);
        ASSERT_TRUE(framesReleased(h, before, 1));
    }
    property_set("persist.prop.hwaudio.savepcm", "false");
    EXPECT_EQ(0, m_audio->stopCardPlay(h));
    std::ifstream in(kTarget);
    std::string strText((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ("keep", strText);
    EXPECT_TRUE(m_log.contains("dump_pcm_data: open file /mnt/hwaudio_castfile.pcm fail"));
    unlink("/mnt/hwaudio_castfile.pcm");
    unlink(kTarget);
}

// Two casts dump into the one file at once: every block of both arrives whole.
TEST_F(HwaudioTest, TwoCastsShareThePcmDump) {
    ctl::setCastRealTime(false);
    uint32_t a = create(castAttr(48000, 16));
    uint32_t b = create(castAttr(48000, 8));
    Ring ra = ring(65536, 65000), rb = ring(65536, 65000);
    ASSERT_EQ(0, m_audio->startCardPlay(ra.buffer(), a));
    ASSERT_EQ(0, m_audio->startCardPlay(rb.buffer(), b));
    size_t beforeA = released(a), beforeB = released(b);
    feed(a, 1);  // with the property off: closes a dump an earlier test left open
    ASSERT_TRUE(framesReleased(a, beforeA, 1));
    unlink("/mnt/hwaudio_castfile.pcm");
    property_set("persist.prop.hwaudio.savepcm", "true");
    beforeA = released(a);
    feed(a, 1);  // opens the file; may come from either cast
    ASSERT_TRUE(framesReleased(a, beforeA, 1));
    struct stat st {};
    ASSERT_EQ(0, stat("/mnt/hwaudio_castfile.pcm", &st));
    beforeA = released(a);
    beforeB = released(b);
    for (int i = 0; i < 20; ++i) {
        feed(a, 100);
        feed(b, 100);
        ASSERT_TRUE(framesReleased(a, beforeA, i + 1));
        ASSERT_TRUE(framesReleased(b, beforeB, i + 1));
    }
    ASSERT_EQ(0, stat("/mnt/hwaudio_castfile.pcm", &st));
    EXPECT_EQ(20 * (400 + 200), st.st_size);
    EXPECT_EQ(0, m_audio->stopCardPlay(a));
    EXPECT_EQ(0, m_audio->stopCardPlay(b));
}

}  // namespace

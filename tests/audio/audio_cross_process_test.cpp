// The audio service across processes: the HAL host (/vendor/bin/kvhalhost) serves
// vendor.korvane.hardware.hwaudio@1.0-impl as "default" and the ashmem allocator as
// "ashmem"; its SDK plays a 1 kHz tone into every cast (KV_MSP_CAST_TONE). This test is the
// client: it allocates its ring from the allocator, drains the ring to a raw file, and lets
// sox measure the tone.
#include <vendor/korvane/hardware/hwaudio/1.0/IHwaudio.h>

#include <android/hidl/allocator/1.0/IAllocator.h>
#include <hidlmemory/mapping.h>
#include <kvtest/hal_host.h>
#include <kvtest/process.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using ::android::sp;
using ::android::hardware::hidl_memory;
using ::android::hidl::allocator::V1_0::IAllocator;
using ::android::hidl::memory::V1_0::IMemory;
using namespace ::vendor::korvane::hardware::hwaudio::V1_0;
using namespace std::chrono_literals;

namespace {

constexpr const char kManifest[] = "/tmp/audio.manifest";
constexpr const char kHostLog[] = "/tmp/audio_host.log";
constexpr uint32_t kRingBytes = 64 * 1024;

struct Ring {
    hidl_memory mem;
    sp<IMemory> map;
    uint8_t* base = nullptr;

    uint32_t word(uint32_t off) const { return __atomic_load_n(reinterpret_cast<uint32_t*>(base + off), __ATOMIC_ACQUIRE); }
    void set(uint32_t off, uint32_t v) { __atomic_store_n(reinterpret_cast<uint32_t*>(base + off), v, __ATOMIC_RELEASE); }
    AUDIO_BUFFER_S buffer() const {
        AUDIO_BUFFER_S b{};
        b.stMem = mem;
        return b;
    }
    // Reads what the service wrote since the last call.
    void drain(std::string* out) {
        const uint32_t size = word(8);
        uint32_t read = word(16);
        const uint32_t write = word(12);
        while (read != write) {
            uint32_t n = write > read ? write - read : size - read;
            out->append(reinterpret_cast<const char*>(base + 20 + read), n);
            read = (read + n) % size;
        }
        set(16, read);
    }
};

std::string hex(uint32_t v) {
    char b[16];
    snprintf(b, sizeof b, "%x", v);
    return b;
}

KV_TV_SND_CAST_ATTR_S castAttr(uint32_t rate, uint32_t bits) {
    KV_TV_SND_CAST_ATTR_S a{};
    a.u32PcmFrameMaxNum = 8;
    a.u32PcmSamplesPerFrame = 1024;
    a.enSampleRate = rate;
    a.u32BitDepth = bits;
    return a;
}

class AudioAcrossProcesses : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        kvtest::HalHostOptions stOptions;
        stOptions.vecEnv.emplace_back("KV_MSP_CAST_TONE=1000");
        sHost = std::make_unique<kvtest::HalHost>(kManifest,
                                                  "vendor.korvane.hardware.hwaudio@1.0::IHwaudio default\n"
                                                  "android.hidl.allocator@1.0::IAllocator ashmem\n",
                                                  kHostLog, stOptions);
        ASSERT_TRUE(sHost->started());
        sAudio = IHwaudio::getService("default");
        sAllocator = IAllocator::getService("ashmem");
    }
    static void TearDownTestSuite() {
        sAudio = nullptr;
        sAllocator = nullptr;
        sHost.reset();
    }
    void SetUp() override {
        ASSERT_NE(nullptr, sAudio.get()) << "no audio service; host log:\n" << hostLog();
        ASSERT_NE(nullptr, sAllocator.get()) << "no allocator; host log:\n" << hostLog();
        ASSERT_TRUE(sAudio->isRemote());
    }
    static std::string hostLog() { return sHost->log(); }
    // The host's mappings of ring memory.
    static int hostRingMappings() {
        std::ifstream in("/proc/" + std::to_string(sHost->pid()) + "/maps");
        int n = 0;
        for (std::string line; std::getline(in, line);)
            if (line.find("memfd:ashmem") != std::string::npos) ++n;
        return n;
    }
    static Ring ring(uint32_t dataSize) {
        Ring r;
        bool ok = false;
        auto ret = sAllocator->allocate(kRingBytes, [&](bool success, const hidl_memory& m) {
            ok = success;
            r.mem = m;  // a copy: its descriptor is ours after the call
        });
        EXPECT_TRUE(ret.isOk());
        EXPECT_TRUE(ok);
        r.map = ::android::hardware::mapMemory(r.mem);
        EXPECT_NE(nullptr, r.map.get());
        if (r.map == nullptr) return r;
        r.base = static_cast<uint8_t*>(static_cast<void*>(r.map->getPointer()));
        memset(r.base, 0, kRingBytes);
        r.set(8, dataSize);
        return r;
    }

    static std::unique_ptr<kvtest::HalHost> sHost;
    static sp<IHwaudio> sAudio;
    static sp<IAllocator> sAllocator;
};
std::unique_ptr<kvtest::HalHost> AudioAcrossProcesses::sHost;
sp<IHwaudio> AudioAcrossProcesses::sAudio;
sp<IAllocator> AudioAcrossProcesses::sAllocator;

// The frequency sox's "stat" effect finds in the left channel of a raw stereo file (stat
// reads interleaved channels as one signal, which would bend the estimate).
double soxFrequency(const std::string& path, uint32_t rate, uint32_t bits) {
    const char* encoding = bits == 8 ? "unsigned-integer" : "signed-integer";
    kvtest::ProcessResult res = kvtest::runProcess({"sox", "-t", "raw", "-r", std::to_string(rate), "-e", encoding, "-b",
                                                    std::to_string(bits), "-c", "2", "-L", path, "-n", "remix", "1", "stat"});
    EXPECT_TRUE(res.bExited && res.s32ExitCode == 0) << res.strStderr;
    std::smatch m;
    std::regex re("Rough\\s+frequency:\\s+(-?[0-9.]+)");
    if (!std::regex_search(res.strStderr, m, re)) {
        ADD_FAILURE() << "no frequency in sox output:\n" << res.strStderr;
        return 0;
    }
    return std::stod(m[1]);
}

// A 1 kHz tone at 48 kHz / 16 bits from the SDK arrives at the client's rate and depth.
TEST_F(AudioAcrossProcesses, CastToneMeasuresOneKilohertzAtEveryFormat) {
    struct {
        uint32_t rate, bits;
    } cases[] = {{44100, 24}, {44100, 8}, {44100, 16}, {44100, 32}, {48000, 24}, {48000, 8}, {48000, 32}};
    for (const auto& c : cases) {
        const std::string name = std::to_string(c.rate) + "_" + std::to_string(c.bits);
        SCOPED_TRACE(name);
        Ring r = ring(kRingBytes - 20);
        ASSERT_NE(nullptr, r.base);
        uint32_t h = sAudio->createCast(KV_AUDIO_SND_E::KV_AUDIO_SND_0, castAttr(c.rate, c.bits));
        ASSERT_NE(0u, h) << hostLog();
        ASSERT_EQ(0, sAudio->startCardPlay(r.buffer(), h));
        EXPECT_NE(0u, r.word(0));  // the service's own address of the data
        const size_t frameBytes = 2 * (c.bits / 8);
        const size_t want = c.rate * frameBytes / 2;  // half a second
        std::string pcm;
        auto deadline = std::chrono::steady_clock::now() + 5s;
        while (pcm.size() < want && std::chrono::steady_clock::now() < deadline) {
            r.drain(&pcm);
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_EQ(0, sAudio->stopCardPlay(h));
        EXPECT_EQ(0, sAudio->destroyCast(h));
        ASSERT_GE(pcm.size(), want);
        EXPECT_EQ(0u, pcm.size() % frameBytes);
        const std::string path = "/tmp/cast_" + name + ".raw";
        {
            std::ofstream out(path, std::ios::binary);
            out.write(pcm.data(), static_cast<std::streamsize>(pcm.size()));
        }
        double hz = soxFrequency(path, c.rate, c.bits);
        printf("cast %u Hz / %u bits: %zu bytes, sox finds %.1f Hz\n", c.rate, c.bits, pcm.size(), hz);
        EXPECT_NEAR(1000.0, hz, 20.0);
    }
}

// A client that stops reading: the ring fills to one byte short of full, the write position
// stays inside the data, and nothing past the data size is touched.
TEST_F(AudioAcrossProcesses, PausedClientRingStaysInBounds) {
    constexpr uint32_t kData = 6000;
    Ring r = ring(kData);
    memset(r.base + 20 + kData, 0xC3, kRingBytes - 20 - kData);
    r.set(12, 5000);
    r.set(16, 5000);
    uint32_t h = sAudio->createCast(KV_AUDIO_SND_E::KV_AUDIO_SND_0, castAttr(48000, 16));
    ASSERT_NE(0u, h);
    ASSERT_EQ(0, sAudio->startCardPlay(r.buffer(), h));
    // 4096 bytes a frame: one fits, the second never does.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ((5000u + 4096u) % kData, r.word(12));
    EXPECT_EQ(5000u, r.word(16));
    // The client reads everything: writes go on.
    std::string pcm;
    r.drain(&pcm);
    EXPECT_EQ(4096u, pcm.size());
    EXPECT_TRUE(kvtest::waitUntil([&] { return r.word(12) != (5000u + 4096u) % kData; }, 2s));
    EXPECT_LT(r.word(12), kData);
    EXPECT_EQ(0, sAudio->stopCardPlay(h));
    EXPECT_EQ(0, sAudio->destroyCast(h));
    for (uint32_t i = 20 + kData; i < kRingBytes; ++i) ASSERT_EQ(0xC3, r.base[i]) << i;
    EXPECT_NE(std::string::npos, hostLog().find("cast_pushdata: not enough free buffer space, need(4096), free("));
}

// The service maps the ring from start to stop and no longer; stop waits for the thread.
TEST_F(AudioAcrossProcesses, StopJoinsTheThreadAndReleasesTheMapping) {
    Ring r = ring(kRingBytes - 20);
    uint32_t h = sAudio->createCast(KV_AUDIO_SND_E::KV_AUDIO_SND_0, castAttr(44100, 16));
    ASSERT_NE(0u, h);
    EXPECT_EQ(0, hostRingMappings());
    ASSERT_EQ(0, sAudio->startCardPlay(r.buffer(), h));
    EXPECT_EQ(1, hostRingMappings());
    EXPECT_TRUE(kvtest::waitUntil([&] { return r.word(12) != 0; }, 2s));
    EXPECT_EQ(0, sAudio->stopCardPlay(h));
    EXPECT_EQ(0, hostRingMappings());
    const uint32_t after = r.word(12);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(after, r.word(12));
    EXPECT_EQ(-1, sAudio->releaseCastBuffer(h));
    EXPECT_EQ(0, sAudio->destroyCast(h));
    const std::string log = hostLog();
    EXPECT_NE(std::string::npos, log.find("StopHWCastPlay: pthread_join CastThread hCast("));
    EXPECT_NE(std::string::npos, log.find("StopHWCastPlay: pthread_join CastThread hCast(0x" + hex(h) + ") end"));
}

TEST_F(AudioAcrossProcesses, FifthCastIsRefused) {
    std::vector<uint32_t> casts;
    for (int i = 0; i < 4; ++i) {
        uint32_t h = sAudio->createCast(KV_AUDIO_SND_E::KV_AUDIO_SND_0, castAttr(48000 * (i + 1) / 2, 16));
        EXPECT_NE(0u, h);
        casts.push_back(h);
    }
    EXPECT_EQ(0u, sAudio->createCast(KV_AUDIO_SND_E::KV_AUDIO_SND_0, castAttr(48000, 16)));
    for (uint32_t h : casts) EXPECT_EQ(0, sAudio->destroyCast(h));
    EXPECT_NE(std::string::npos,
              hostLog().find("createCast: Create cast fail, Only support 4 HwAudio client the same time!"));
    uint32_t h = sAudio->createCast(KV_AUDIO_SND_E::KV_AUDIO_SND_0, castAttr(48000, 16));
    EXPECT_NE(0u, h);
    EXPECT_EQ(0, sAudio->destroyCast(h));
}

// Through the stub, a refused track query still answers once (a second or a missing
// answer would end the host) and a refused control passes the SDK status.
TEST_F(AudioAcrossProcesses, ControlsAndRefusedQueriesAnswerThroughTheStub) {
    ASSERT_EQ(0, sAudio->initAndOpenSND());
    EXPECT_EQ(static_cast<int32_t>(0x80130006u), sAudio->initAndOpenSND());  // already open: the SDK's status
    int calls = 0;
    auto ret = sAudio->getTrackPrescale(0x999, [&](const KV_TV_PRESCALE_S& p) {
        ++calls;
        EXPECT_EQ(0, p.s32IntegerGain);
    });
    EXPECT_TRUE(ret.isOk());
    EXPECT_EQ(1, calls);
    ret = sAudio->getTrackAttr(0x999, [&](const KV_TV_AUDIOTRACK_ATTR_S&) { ++calls; });
    EXPECT_TRUE(ret.isOk());
    EXPECT_EQ(2, calls);
    ret = sAudio->getTrackInfo(KV_AUDIO_SND_E::KV_AUDIO_SND_0, [&](const KV_TV_SND_TRACK_INFO_S& t) {
        ++calls;
        EXPECT_EQ(2u, t.u32TrackNum);
    });
    EXPECT_EQ(3, calls);
    EXPECT_EQ(static_cast<int32_t>(0x80130003u), sAudio->setMute(9, 0, 1));
    EXPECT_EQ(0, sAudio->setMute(0, 0, 1));
    EXPECT_EQ(1, sAudio->getMute(0, 0));
    EXPECT_EQ(static_cast<int32_t>(0x80130004u), sAudio->setCastMute(0, 1));
    EXPECT_EQ(0, sAudio->DeInitAndCloseSND());
    const std::string log = hostLog();
    EXPECT_NE(std::string::npos, log.find("getTrackPrescale: get track(0x999) prescale failed(0x80130008)"));
    EXPECT_NE(std::string::npos, log.find("initAndOpenSND: open snd0 failed(0x80130006)"));
    EXPECT_NE(std::string::npos, log.find("setMute: set sound(9) port(0) mute(1) failed(0x80130003)"));
    EXPECT_NE(std::string::npos, log.find("setMute: set sound(0) port(0) mute(1) success"));
    EXPECT_EQ(std::string::npos, log.find("setMute: set sound(9) port(0) mute(1) success"));
    EXPECT_EQ(0, kill(sHost->pid(), 0));  // still serving
}

// The allocator refuses what it cannot give and hands out regions that map alike in two
// processes.
TEST_F(AudioAcrossProcesses, AllocatorRegionsAreSharedAndChecked) {
    bool ok = true;
    sAllocator->allocate(0, [&](bool success, const hidl_memory&) { ok = success; });
    EXPECT_FALSE(ok);
    std::vector<hidl_memory> batch;
    sAllocator->batchAllocate(4096, 3, [&](bool success, const ::android::hardware::hidl_vec<hidl_memory>& b) {
        ok = success;
        for (size_t i = 0; i < b.size(); ++i) batch.push_back(b[i]);
    });
    EXPECT_TRUE(ok);
    ASSERT_EQ(3u, batch.size());
    sp<IMemory> a = ::android::hardware::mapMemory(batch[0]);
    sp<IMemory> b = ::android::hardware::mapMemory(batch[0]);
    ASSERT_NE(nullptr, a.get());
    ASSERT_NE(nullptr, b.get());
    EXPECT_EQ(4096u, static_cast<uint64_t>(a->getSize()));
    static_cast<uint8_t*>(static_cast<void*>(a->getPointer()))[100] = 0x77;
    EXPECT_EQ(0x77, static_cast<uint8_t*>(static_cast<void*>(b->getPointer()))[100]);
}

}  // namespace

// System events and the SM sub-service across processes: the HAL host serves the media
// HAL with libhal inside (its control on /dev/socket/kvhal); a client process registers
// its callback and an event, the platform raises the event on its own thread.
//
//   mediahal_sys_cross_process_test --sys-client KEY COOKIE   registers and prints events
#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwandroidmediahal.h>
#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwmediahalCallBack.h>
#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwmediahalSM.h>
#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwmediahalSystem.h>

#include <hal/hal_control.h>
#include <hidl/HidlTransportSupport.h>
#include <kvtest/hal_host.h>
#include <kvtest/process.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

using namespace vendor::korvane::hardware::hwandroidmediahal::V2_0;
using android::sp;
using android::hardware::hidl_string;
using android::hardware::hidl_vec;
using android::hardware::Return;
using android::hardware::Void;

namespace {

constexpr const char kManifest[] = "/tmp/mediahal_sys.manifest";
constexpr const char kHostLog[] = "/tmp/mediahal_sys_host.log";

hidl_vec<uint8_t> config(uint32_t u32Event, uint8_t u8Register, uint32_t u32Key, uint32_t u32Cookie) {
    hidl_vec<uint8_t> v;
    v.resize(16);
    memset(v.data(), 0, 16);
    memcpy(&v[0], &u32Event, 4);
    v[4] = u8Register;
    memcpy(&v[8], &u32Key, 4);
    memcpy(&v[12], &u32Cookie, 4);
    return v;
}

struct EventPrinter : IHwmediahalCallBack {
    Return<void> EventNotify(uint32_t key, uint32_t event, const hidl_vec<uint8_t>& data, uint64_t cookie) override {
        printf("event %u %u", key, event);
        for (uint8_t b : data) printf(" %u", b);
        printf(" cookie %llu\n", static_cast<unsigned long long>(cookie));
        fflush(stdout);
        return Void();
    }
    Return<void> ProcShow(uint64_t, uint64_t, ProcShow_cb cb) override {
        cb(-1, {});
        return Void();
    }
    Return<void> ProcCmd(uint64_t, uint64_t, const hidl_vec<hidl_string>&, ProcCmd_cb cb) override {
        cb(-1, {});
        return Void();
    }
};

sp<IHwmediahalSystem> systemOf(const sp<IHwandroidmediahal>& root) {
    sp<IHwmediahalSystem> sys;
    if (root != nullptr) root->getSysDevice([&](int32_t, const sp<IHwmediahalSystem>& p) { sys = p; });
    return sys;
}

int sysClient(uint32_t u32Key, uint32_t u32Cookie) {
    android::hardware::configureRpcThreadpool(2, true);
    sp<IHwmediahalSystem> sys = systemOf(IHwandroidmediahal::getService("default"));
    if (sys == nullptr) return 3;
    sp<EventPrinter> cb = new EventPrinter;
    if (static_cast<int32_t>(sys->SystemSetCallback(cb)) != 0) return 4;
    if (static_cast<int32_t>(sys->SystemEvtConfig(config(1, 1, u32Key, u32Cookie))) != 0) return 5;
    printf("ready\n");
    fflush(stdout);
    android::hardware::joinRpcThreadpool();
    return 0;
}

class MediahalSysAcrossProcesses : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sHost = std::make_unique<kvtest::HalHost>(
            kManifest, "vendor.korvane.hardware.hwandroidmediahal@2.0::IHwandroidmediahal default\n", kHostLog);
        ASSERT_TRUE(sHost->started());
        sRoot = IHwandroidmediahal::getService("default");
    }
    static void TearDownTestSuite() {
        sRoot = nullptr;
        sHost.reset();
    }
    void SetUp() override {
        ASSERT_NE(nullptr, sRoot.get()) << "no service; host:\n" << sHost->log();
        sys = systemOf(sRoot);
        ASSERT_NE(nullptr, sys.get());
        ASSERT_TRUE(sys->isRemote());
    }

    static std::unique_ptr<kvtest::HalHost> sHost;
    static sp<IHwandroidmediahal> sRoot;
    sp<IHwmediahalSystem> sys;
};

std::unique_ptr<kvtest::HalHost> MediahalSysAcrossProcesses::sHost;
sp<IHwandroidmediahal> MediahalSysAcrossProcesses::sRoot;

}  // namespace

// Event 1 raised on the host's platform thread reaches the client process with its key
// and cookie; event 2 reaches nobody; a third key is refused; after the client's SIGKILL
// every cookie is forgotten and nobody is called.
TEST_F(MediahalSysAcrossProcesses, EventsReachTheClientUntilItDies) {
    ASSERT_TRUE(halctl::remote("reset")) << sHost->log();
    kvtest::ChildProcess child({kvtest::selfExe(), "--sys-client", "4660", "51966"});
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(kvtest::waitUntil([&] { return child.stdoutText().find("ready\n") != std::string::npos; },
                                  std::chrono::seconds(10)))
        << child.stderrText() << sHost->log();

    std::vector<int32_t> results;
    ASSERT_TRUE(halctl::remoteRaiseSystemEvent(1, &results));
    EXPECT_EQ(std::vector<int32_t>{0}, results);
    EXPECT_TRUE(kvtest::waitUntil(
        [&] { return child.stdoutText().find("event 4660 1 0 0 0 0 cookie 51966\n") != std::string::npos; },
        std::chrono::seconds(10)))
        << child.stdoutText();

    // Event 2 for the same key: the platform gets 0, the client nothing.
    ASSERT_EQ(0, static_cast<int32_t>(sys->SystemEvtConfig(config(2, 1, 4660, 51966))));
    ASSERT_TRUE(halctl::remoteRaiseSystemEvent(2, &results));
    EXPECT_EQ(std::vector<int32_t>{0}, results);

    // A second key fills the table; a third is refused with both messages.
    EXPECT_EQ(0, static_cast<int32_t>(sys->SystemEvtConfig(config(1, 1, 7, 70))));
    EXPECT_EQ(-1, static_cast<int32_t>(sys->SystemEvtConfig(config(1, 1, 8, 80))));
    EXPECT_TRUE(sHost->waitLog("client callback reaches max. Cannot store more!")) << sHost->log();
    EXPECT_TRUE(sHost->waitLog("] hwhal_store_callback failed")) << sHost->log();

    ASSERT_TRUE(child.kill(SIGKILL));
    child.wait();
    EXPECT_TRUE(sHost->waitLog("clear all callback function in HwhalCleanAllCallback", std::chrono::seconds(10)))
        << sHost->log();
    ASSERT_TRUE(halctl::remoteRaiseSystemEvent(1, &results));
    EXPECT_EQ((std::vector<int32_t>{-1, -1, -1}), results) << "no callback, no cookie: nobody is told";
    EXPECT_EQ(std::string::npos, sHost->log().find(" client err! in SystemCallbackFn"));

    // Every cookie went: two new keys fit again.
    sp<EventPrinter> own = new EventPrinter;
    ASSERT_EQ(0, static_cast<int32_t>(sys->SystemSetCallback(own)));
    EXPECT_EQ(0, static_cast<int32_t>(sys->SystemEvtConfig(config(3, 1, 100, 1))));
    EXPECT_EQ(0, static_cast<int32_t>(sys->SystemEvtConfig(config(3, 1, 101, 1))));
    ASSERT_TRUE(halctl::remote("reset"));
    EXPECT_EQ(0, static_cast<int32_t>(sys->SystemEvtConfig(config(3, 0, 100, 0))));
    EXPECT_EQ(0, static_cast<int32_t>(sys->SystemEvtConfig(config(3, 0, 101, 0))));
}

// The SM sub-service across the stub: -1 everywhere, (-1, 0) through the callbacks once.
TEST_F(MediahalSysAcrossProcesses, SmFailsAcrossTheStub) {
    sp<IHwmediahalSM> sm;
    sRoot->getSMDevice([&](int32_t s, const sp<IHwmediahalSM>& p) {
        EXPECT_EQ(0, s);
        sm = p;
    });
    ASSERT_NE(nullptr, sm.get());
    EXPECT_EQ(-1, static_cast<int32_t>(sm->SmInit()));
    EXPECT_EQ(-1, static_cast<int32_t>(sm->SmTerm()));
    EXPECT_EQ(-1, static_cast<int32_t>(sm->SmDestroy(1)));
    EXPECT_EQ(-1, static_cast<int32_t>(sm->SmAddResource(1, 2, hidl_vec<uint8_t>{1, 2})));
    EXPECT_EQ(-1, static_cast<int32_t>(sm->SmDelResource(1, 2, {})));
    int n = 0;
    auto cb = [&](int32_t s, uint32_t h) {
        n++;
        EXPECT_EQ(-1, s);
        EXPECT_EQ(0u, h);
    };
    EXPECT_TRUE(sm->SmCreate(hidl_vec<uint8_t>{1}, cb).isOk());
    EXPECT_TRUE(sm->SmGetHandleBySid(7, cb).isOk());
    EXPECT_EQ(2, n);
    EXPECT_TRUE(sHost->waitLog("[SmGetHandleBySid:")) << sHost->log();
}

int main(int argc, char** argv) {
    if (argc > 3 && strcmp(argv[1], "--sys-client") == 0) {
        return sysClient(static_cast<uint32_t>(strtoul(argv[2], nullptr, 0)),
                         static_cast<uint32_t>(strtoul(argv[3], nullptr, 0)));
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

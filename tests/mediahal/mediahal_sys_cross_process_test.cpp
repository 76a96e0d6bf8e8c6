// System events, the SM sub-service and the common-library proxy across processes: the
// HAL host serves the media HAL with libhal inside (its control on /dev/socket/kvhal) and
// the common library running in its process; client processes register their callbacks.
//
//   mediahal_sys_cross_process_test --sys-client KEY COOKIE   registers and prints events
//   mediahal_sys_cross_process_test --proc-client             publishes "mhclient/hello"
#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwandroidmediahal.h>
#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwmediahalCallBack.h>
#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwmediahalKvCommon.h>
#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwmediahalSM.h>
#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwmediahalSystem.h>

#include <hal/hal_control.h>
#include <hidl/HidlTransportSupport.h>
#include <kvtest/hal_host.h>
#include <kvtest/process.h>
#include <simkernel/sdk_control.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "events_callback.h"

using namespace vendor::korvane::hardware::hwandroidmediahal::V2_0;
using android::sp;
using android::hardware::hidl_string;
using android::hardware::hidl_vec;
using android::hardware::Return;
using android::hardware::Void;

namespace {

// Runs the service in a host process and starts this same binary again as its client, with a flag
// that selects the part it plays. A client registers its callback, prints "ready", then serves
// calls and prints what it receives, and the test follows that output by polling. The test
// triggers the calls from outside the client, through the platform control or the proc reader,
// then kills the client and checks that its registrations disappear. The host is shared by the
// suite, so what a test leaves registered stays there for the next one.
constexpr const char kManifest[] = "/tmp/mediahal_sys.manifest";
constexpr const char kHostLog[] = "/tmp/mediahal_sys_host.log";

// Builds the 16-byte record: event at byte 0, register flag at byte 4 (1 adds, 0 removes), key at
// byte 8, cookie at byte 12, and zeros in bytes 5 to 7. Numbers are in native byte order, so
// config(1, 1, 4660, 51966) on a little-endian machine is 01 00 00 00, 01 00 00 00, 34 12 00 00,
// FE CA 00 00.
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

// Prints one line per event: key, event, the data bytes in decimal, then the cookie. Four zero
// bytes give "event 4660 1 0 0 0 0 cookie 51966", the exact text the test searches for. Without
// the flush the line could stay in the stdio buffer, since stdout is not a terminal here.
struct EventPrinter : mhtest::EventsOnlyCallBack {
    Return<void> EventNotify(uint32_t key, uint32_t event, const hidl_vec<uint8_t>& data, uint64_t cookie) override {
        printf("event %u %u", key, event);
        for (uint8_t b : data) printf(" %u", b);
        printf(" cookie %llu\n", static_cast<unsigned long long>(cookie));
        fflush(stdout);
        return Void();
    }
};

// Gives null both for a null root and when the callback delivers no object. The status is dropped,
// so callers have to check the pointer.
sp<IHwmediahalSystem> systemOf(const sp<IHwandroidmediahal>& root) {
    sp<IHwmediahalSystem> sys;
    if (root != nullptr) root->getSysDevice([&](int32_t, const sp<IHwmediahalSystem>& p) { sys = p; });
    return sys;
}

// Each failing step has its own exit code. The thread pool is configured before the callback is
// handed over, and its second argument says that this thread will join, so it counts as one of the
// two that serve calls.
int sysClient(uint32_t u32Key, uint32_t u32Cookie) {
    android::hardware::configureRpcThreadpool(2, true);
    sp<IHwmediahalSystem> sys = systemOf(IHwandroidmediahal::getService("default"));
    if (sys == nullptr) return 3;
    sp<EventPrinter> cb = new EventPrinter;
    if (static_cast<int32_t>(sys->SystemSetCallback(cb)) != 0) return 4;
    if (static_cast<int32_t>(sys->SystemEvtConfig(config(1, 1, u32Key, u32Cookie))) != 0) return 5;
    // Printed only after the callback and the event are both registered, so an event raised once
    // the test has seen this line cannot come too early.
    printf("ready\n");
    fflush(stdout);
    android::hardware::joinRpcThreadpool();
    return 0;
}

// The client registers this id, and the test looks for it in the module list before and after the
// kill.
constexpr uint32_t kClientModule = 0x4D21;

// Answers reads with "text of <pid>" and prints the words of writes.
struct ProcClient : EventPrinter {
    // Returns priv and cookie in the text, so a reader can tell which values of the entry arrived:
    // pid 1234 with the entry below gives "text of 1234 33 11". The text has no terminating zero;
    // its length goes into u32Count2.
    Return<void> ProcShow(uint64_t priv, uint64_t cookie, ProcShow_cb cb) override {
        std::string s = "text of " + std::to_string(getpid()) + " " + std::to_string(priv) + " " +
                        std::to_string(cookie);
        ProcShowBuf b;
        b.vecText.resize(s.size());
        memcpy(b.vecText.data(), s.data(), s.size());
        b.u32Count1 = 0;
        b.u32Count2 = static_cast<uint32_t>(s.size());
        cb(0, b);
        return Void();
    }
    // The cookie comes first, then the number of words, then the words: the line "a b c" written
    // to the entry below prints "cmd 22 3 a b c". The reply "ok" goes back to the writer.
    Return<void> ProcCmd(uint64_t, uint64_t cookie, const hidl_vec<hidl_string>& words, ProcCmd_cb cb) override {
        printf("cmd %llu %zu", static_cast<unsigned long long>(cookie), words.size());
        for (const auto& w : words) printf(" %s", w.c_str());
        printf("\n");
        fflush(stdout);
        ProcShowBuf b;
        b.vecText.resize(2);
        memcpy(b.vecText.data(), "ok", 2);
        b.u32Count1 = 0;
        b.u32Count2 = 2;
        cb(0, b);
        return Void();
    }
};

// Registers the module, then the directory, then the entry that names both. The callback comes
// last but still before "ready", so the test does not read the entry while nobody can answer. Each
// step that fails has its own exit code, except that a missing root and a missing sub-service
// share 3.
int procClient() {
    android::hardware::configureRpcThreadpool(2, true);
    sp<IHwandroidmediahal> root = IHwandroidmediahal::getService("default");
    if (root == nullptr) return 3;
    sp<IHwmediahalKvCommon> kv;
    root->getKvCommon([&](int32_t, const sp<IHwmediahalKvCommon>& p) { kv = p; });
    if (kv == nullptr) return 3;
    if (static_cast<int32_t>(kv->KvSysInitInServer()) != 0) return 4;
    if (static_cast<int32_t>(kv->KvModuleRegisterWarp(kClientModule, "mhclient")) != 0) return 5;
    if (static_cast<int32_t>(kv->KvProcAddDirWarp("mhclient")) != 0) return 6;
    ProcEntry e;
    e.strEntryName = "hello";
    e.strDirName = "mhclient";
    // Three different values, so that a mix-up shows: a read must deliver 33 and 11, a write 22.
    e.u64ShowCookie = 11;
    e.u64CmdCookie = 22;
    e.u64PrivData = 33;
    if (static_cast<int32_t>(kv->KvProcAddEntryWarp(kClientModule, e)) != 0) return 7;
    if (static_cast<int32_t>(kv->KvProcSetCallback(new ProcClient)) != 0) return 8;
    printf("ready\n");
    fflush(stdout);
    android::hardware::joinRpcThreadpool();
    return 0;
}

// The test process keeps its own proxies, apart from those of the clients it starts, so it can go
// on configuring events after a client was killed.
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
    // One entry per callback the platform made; 0 is what the service returned to it.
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
    // Key 4660 was configured for two events but takes one place, so 4660 and 7 fill the table and
    // 8 is the third key.
    EXPECT_EQ(-1, static_cast<int32_t>(sys->SystemEvtConfig(config(1, 1, 8, 80))));
    EXPECT_TRUE(sHost->waitLog("client callback reaches max. Cannot store more!")) << sHost->log();
    EXPECT_TRUE(sHost->waitLog("] hwhal_store_callback failed")) << sHost->log();

    // SIGKILL leaves the client no chance to unregister, so the cleanup has to come from the
    // service noticing its death. That happens some time after the kill, which is why the log line
    // is awaited before the event is raised again.
    ASSERT_TRUE(child.kill(SIGKILL));
    child.wait();
    EXPECT_TRUE(sHost->waitLog("clear all callback function in HwhalCleanAllCallback", std::chrono::seconds(10)))
        << sHost->log();
    ASSERT_TRUE(halctl::remoteRaiseSystemEvent(1, &results));
    // The platform still calls the service for event 1, and each call is now answered with -1.
    EXPECT_EQ((std::vector<int32_t>{-1, -1, -1}), results) << "no callback, no cookie: nobody is told";
    EXPECT_EQ(std::string::npos, sHost->log().find(" client err! in SystemCallbackFn"));

    // Every cookie went: two new keys fit again.
    sp<EventPrinter> own = new EventPrinter;
    ASSERT_EQ(0, static_cast<int32_t>(sys->SystemSetCallback(own)));
    EXPECT_EQ(0, static_cast<int32_t>(sys->SystemEvtConfig(config(3, 1, 100, 1))));
    // The table holds two keys, so this second one fits only if both 4660 and 7 are gone. Key 7
    // was configured from this process, not by the dead client, and is forgotten with the rest.
    EXPECT_EQ(0, static_cast<int32_t>(sys->SystemEvtConfig(config(3, 1, 101, 1))));
    ASSERT_TRUE(halctl::remote("reset"));
    // Removes both keys again; left in place, they would fill the table of the shared host.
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
    // Reading the value out of a Return aborts the process if the transport failed, so a -1 here
    // is the service's own answer and not a broken call.
    EXPECT_EQ(-1, static_cast<int32_t>(sm->SmInit()));
    EXPECT_EQ(-1, static_cast<int32_t>(sm->SmTerm()));
    EXPECT_EQ(-1, static_cast<int32_t>(sm->SmDestroy(1)));
    EXPECT_EQ(-1, static_cast<int32_t>(sm->SmAddResource(1, 2, hidl_vec<uint8_t>{1, 2})));
    EXPECT_EQ(-1, static_cast<int32_t>(sm->SmDelResource(1, 2, {})));
    int n = 0;
    // Both methods below share this callback, so n reaches 2 when each calls it once. Their own
    // return is void, which is why isOk checks the transport and the callback checks the status.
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

// A client's entry read through the device's proc reader shows the client's text; a
// written line reaches its ProcCmd as three words; after its SIGKILL the library holds
// none of its entries or directories and its module is unregistered.
TEST_F(MediahalSysAcrossProcesses, ProcEntriesOfAClientGoWithIt) {
    namespace sdk = simkernel::sdk;
    kvtest::ChildProcess child({kvtest::selfExe(), "--proc-client"});
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(kvtest::waitUntil([&] { return child.stdoutText().find("ready\n") != std::string::npos; },
                                  std::chrono::seconds(10)))
        << child.stderrText() << sHost->log();

    std::string strText, strErr;
    ASSERT_TRUE(sdk::procRead("mhclient", "hello", &strText, 5000, &strErr)) << strErr << sHost->log();
    // Comparing through c_str() stops at the first zero byte, so bytes after it in strText do not
    // matter. 33 is the entry's private value and 11 its show cookie.
    EXPECT_EQ("text of " + std::to_string(child.pid()) + " 33 11", strText.c_str());
    // Reads the same entry through the command-line tool, in a process of its own.
    kvtest::ProcessResult stCat = kvtest::runProcess({"/system/bin/kvproc", "cat", "mhclient/hello"});
    EXPECT_NE(std::string::npos, stCat.strStdout.find("text of " + std::to_string(child.pid())))
        << stCat.strStdout << stCat.strStderr;

    ASSERT_TRUE(sdk::procWrite("mhclient", "hello", "a b c", &strText, 5000, &strErr)) << strErr;
    EXPECT_EQ("ok", std::string(strText.c_str()));
    EXPECT_TRUE(kvtest::waitUntil([&] { return child.stdoutText().find("cmd 22 3 a b c\n") != std::string::npos; },
                                  std::chrono::seconds(5)))
        << child.stdoutText();

    // Shows that the module is listed while the client lives; without this, its absence after the
    // kill would prove nothing.
    bool bModule = false;
    for (const auto& m : sdk::modules()) bModule |= (m.first == kClientModule);
    EXPECT_TRUE(bModule);

    ASSERT_TRUE(child.kill(SIGKILL));
    child.wait();
    // True only when entry, directory and module are missing in the same pass. It is polled
    // because the cleanup runs after the client's death, not as part of the kill.
    auto gone = [&] {
        for (const auto& e : sdk::procEntries()) {
            if (e.strEntry == "hello" && e.strDir == "mhclient") return false;
        }
        for (const std::string& d : sdk::procDirs()) {
            if (d == "mhclient") return false;
        }
        for (const auto& m : sdk::modules()) {
            if (m.first == kClientModule) return false;
        }
        return true;
    };
    EXPECT_TRUE(kvtest::waitUntil(gone, std::chrono::seconds(10))) << sHost->log();
    EXPECT_FALSE(sdk::procRead("mhclient", "hello", &strText, 300));
}

// The client flags are handled before gtest starts, so a child process runs no tests. A
// --sys-client call without both numbers falls through to the test run. Base 0 lets the numbers be
// decimal, as the test passes them, or hex with 0x.
int main(int argc, char** argv) {
    if (argc > 1 && strcmp(argv[1], "--proc-client") == 0) return procClient();
    if (argc > 3 && strcmp(argv[1], "--sys-client") == 0) {
        return sysClient(static_cast<uint32_t>(strtoul(argv[2], nullptr, 0)),
                         static_cast<uint32_t>(strtoul(argv[3], nullptr, 0)));
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

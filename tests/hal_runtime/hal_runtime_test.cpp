// A client process against the HAL host (/vendor/bin/kvhalhost) serving the test
// TV-middleware implementation in another process, over the broker.
//
//   hal_runtime_test                    the tests
//   hal_runtime_test --child-register   a second client: registers a callback, says so on
//                                       stdout, then waits to be killed
#include <vendor/korvane/hardware/hwtvmw/1.0/IHwtvmw.h>
#include <vendor/korvane/hardware/hwtvmw/1.0/IHwtvmwCallback.h>

#include <hidl/HidlTransportSupport.h>
#include <hidl/ServiceManagement.h>
#include <hwbinder/ProcessState.h>
#include <kvtest/hal_host.h>
#include <kvtest/process.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using ::android::sp;
using ::android::wp;
using ::android::hardware::hidl_string;
using ::android::hardware::Return;
using ::android::hardware::Void;
using ::android::hidl::base::V1_0::IBase;
using ::vendor::korvane::hardware::hwtvmw::V1_0::IHwtvmw;
using ::vendor::korvane::hardware::hwtvmw::V1_0::IHwtvmwCallback;
using Clock = std::chrono::steady_clock;

namespace {

// Starts one HAL host process for the whole suite and calls its service through a shared proxy,
// covering lookup, byte transport, parallel calls, callbacks and death notices in both directions.
// Most checks go through ask, which sends a text request and copies the reply out of the HIDL
// callback. Callback and Recipient are entered on binder threads, so they hand their data to the
// test thread under a mutex and a condition variable. The same binary also acts as a second client
// that registers a callback and waits to be killed. The test that stops the host has to run last,
// as the others need it alive.
constexpr const char kManifest[] = "/tmp/hal_runtime.manifest";
constexpr const char kHostLog[] = "/tmp/kvhalhost.log";

// A failed call and an empty answer both return "", so a caller that must tell them apart passes
// ok. Assigning with the size keeps NUL bytes in the reply.
std::string ask(const sp<IHwtvmw>& service, const std::string& request, bool* ok = nullptr) {
    std::string reply;
    Return<void> ret = service->hwInvoke(request, [&](const hidl_string& r) { reply.assign(r.c_str(), r.size()); });
    if (ok) *ok = ret.isOk();
    return reply;
}

// The fields below lock are written by a binder thread and read by the test thread, so hold lock
// for both.
struct Callback : public IHwtvmwCallback {
    std::mutex lock;
    std::condition_variable cond;
    int calls = 0;
    uint32_t type = 0;
    std::string arg1, arg2;
    long tid = 0;

    Return<void> hwNotify(uint32_t t, const hidl_string& a1, const hidl_string& a2, hwNotify_cb cb) override {
        {
            std::lock_guard<std::mutex> g(lock);
            ++calls;
            type = t;
            arg1.assign(a1.c_str(), a1.size());
            arg2.assign(a2.c_str(), a2.size());
            tid = syscall(SYS_gettid);
        }
        cond.notify_all();
        // The length is given because the text has a NUL inside: 12 letters and signs, the NUL and
        // "!" make 14. The waiting test is woken before this answer is sent, so it may run on
        // before the service has the reply.
        cb(std::string("client-reply\0!", 14));
        return Void();
    }
};

struct Recipient : public ::android::hardware::hidl_death_recipient {
    std::mutex lock;
    std::condition_variable cond;
    int died = 0;
    uint64_t cookie = 0;
    void serviceDied(uint64_t c, const wp<IBase>&) override {
        {
            std::lock_guard<std::mutex> g(lock);
            ++died;
            cookie = c;
        }
        cond.notify_all();
    }
};

class HalRuntime : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sHost = std::make_unique<kvtest::HalHost>(
            kManifest,
            "# the test service\n"
            "vendor.korvane.hardware.hwtvmw@1.0::IHwtvmw default kvtest.hwtvmw@1.0-impl\n",
            kHostLog);
        ASSERT_TRUE(sHost->started());
        // Not reached if the host did not start; sService then stays null and SetUp reports it
        // with the host's log.
        sService = IHwtvmw::getService("default");
    }
    static void TearDownTestSuite() {
        // The static proxy is dropped while the host object still exists, not at process exit.
        sService = nullptr;
        sHost.reset();
    }
    void SetUp() override {
        ASSERT_NE(nullptr, sService.get()) << "no service; host log:\n" << hostLog();
    }
    static std::string hostLog() { return sHost->log(); }

    static std::unique_ptr<kvtest::HalHost> sHost;
    static sp<IHwtvmw> sService;
};
std::unique_ptr<kvtest::HalHost> HalRuntime::sHost;
sp<IHwtvmw> HalRuntime::sService;

TEST_F(HalRuntime, LookupGivesAProxyToTheHostProcess) {
    EXPECT_TRUE(sService->isRemote());
    // The service reports its own pid, so a match with the child's pid proves that the call left
    // this process.
    EXPECT_EQ(std::to_string(sHost->pid()), ask(sService, "query:pid"));
    std::string chain0;
    ASSERT_TRUE(sService->interfaceChain([&](const auto& c) { chain0 = c[0]; }).isOk());
    EXPECT_EQ(IHwtvmw::descriptor, chain0);
    EXPECT_TRUE(sService->ping().isOk());
    // Every lookup builds a new proxy on the same binder.
    sp<IHwtvmw> again = IHwtvmw::getService("default");
    ASSERT_NE(nullptr, again.get());
    EXPECT_NE(again.get(), sService.get());
    EXPECT_EQ(nullptr, IHwtvmw::tryGetService("nobody").get());
    // The interface is part of the lookup key: "default" exists for IHwtvmw but not for the
    // callback interface.
    EXPECT_EQ(nullptr, IHwtvmwCallback::tryGetService("default").get());
}

TEST_F(HalRuntime, InvokeCarriesBytesWithNulsBackWhole) {
    std::string request(300, '\0');
    // As 37 is odd, the first 256 bytes take each byte value once. Index 0 would be the first NUL
    // but becomes 'R' below; the next is at 256, since 256 * 37 is a multiple of 256, so the reply
    // must survive a NUL in its middle.
    for (size_t i = 0; i < request.size(); ++i) request[i] = static_cast<char>((i * 37) % 256);
    request[0] = 'R';
    ASSERT_NE(std::string::npos, request.find('\0'));
    bool ok = false;
    EXPECT_EQ(request, ask(sService, request, &ok));
    EXPECT_TRUE(ok);
    EXPECT_EQ("", ask(sService, "", &ok));
    EXPECT_TRUE(ok);
}

// The host serves requests on several binder threads at once.
TEST_F(HalRuntime, HostServesConcurrentRequestsInParallel) {
    auto t0 = Clock::now();
    std::vector<std::thread> callers;
    std::atomic<int> good{0};
    for (int i = 0; i < 3; ++i) {
        callers.emplace_back([&] {
            bool ok = false;
            if (ask(sService, "sleep:400", &ok) == "sleep:400" && ok) ++good;
        });
    }
    for (auto& t : callers) t.join();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    EXPECT_EQ(3, good.load());
    // One after another the requests would need at least 1200 ms, all together about 400. Two at a
    // time, about 800, would still pass.
    EXPECT_LT(ms, 1000) << "three 400 ms requests took " << ms << " ms";
}

TEST_F(HalRuntime, RegisteredCallbackIsNotifiedFromTheServiceThread) {
    sp<Callback> cb = new Callback;
    Return<int32_t> ret = sService->hwRegistCallback(cb);
    ASSERT_TRUE(ret.isOk()) << ret.description();
    EXPECT_EQ(0, static_cast<int32_t>(ret));
    {
        std::unique_lock<std::mutex> g(cb->lock);
        // The predicate covers a notification that arrived before this wait began; without it that
        // wake-up would be lost and the wait would time out.
        ASSERT_TRUE(cb->cond.wait_for(g, std::chrono::seconds(2), [&] { return cb->calls > 0; }));
        EXPECT_EQ(42u, cb->type);
        EXPECT_EQ("hello", cb->arg1);
        EXPECT_EQ(std::string("a\0b", 3), cb->arg2);
        EXPECT_NE(syscall(SYS_gettid), cb->tid) << "arrives on a binder thread of this process";
    }
    // The service got the callback's answer.
    std::string notified;
    // hwNotify wakes this test before it answers, so the service may not have the reply yet. Polls
    // up to 100 times, 10 ms apart, about a second in all.
    for (int i = 0; i < 100 && notified.empty(); ++i) {
        notified = ask(sService, "query:notified");
        if (notified.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(std::string::npos, notified.find(std::string("client-reply\0!", 14))) << notified;
    EXPECT_EQ(-1, static_cast<int32_t>(sService->hwRegistCallback(nullptr)));
}

TEST_F(HalRuntime, KilledClientsRecipientRunsWithItsCookie) {
    // Taken before the child starts, so that growth of the list shows the child's registration.
    std::string before = ask(sService, "query:registered");
    kvtest::ChildProcess child({kvtest::selfExe(), "--child-register"});
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(kvtest::waitUntil([&] { return !child.stdoutText().empty(); }, std::chrono::seconds(10)))
        << child.stderrText();
    ASSERT_EQ("registered\n", child.stdoutText());

    std::string after = ask(sService, "query:registered");
    ASSERT_GT(after.size(), before.size());
    // The newest cookie is taken to be the last entry: "5,9" gives "9", and a list with no comma
    // is used whole.
    std::string cookie = after.substr(after.rfind(',') == std::string::npos ? 0 : after.rfind(',') + 1);
    ASSERT_FALSE(cookie.empty());

    ASSERT_TRUE(child.kill(SIGKILL));
    auto t0 = Clock::now();
    child.wait();
    bool seen = false;
    while (!seen && Clock::now() - t0 < std::chrono::seconds(3)) {
        // Commas on both ends make the search match whole entries: cookie 1 is not found in
        // ",12,".
        std::string deaths = "," + ask(sService, "query:deaths") + ",";
        seen = deaths.find("," + cookie + ",") != std::string::npos;
        if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    ASSERT_TRUE(seen) << "no death notice for cookie " << cookie;
    // The loop allows 3 s but the limit is 2 s, so a late notice fails here with its time instead
    // of counting as missing.
    EXPECT_LT(elapsed, 2000);
}

// Last: ends the host.
TEST_F(HalRuntime, ZzKilledHostGivesDeadObjectThenNoService) {
    sp<Recipient> recipient = new Recipient;
    // The recipient is linked while the host is alive, and the cookie is a value the test can
    // recognise when serviceDied hands it back.
    ASSERT_TRUE(static_cast<bool>(sService->linkToDeath(recipient, 0x1234)));
    ASSERT_TRUE(sHost->started());
    sHost->stop();
    {
        std::unique_lock<std::mutex> g(recipient->lock);
        EXPECT_TRUE(recipient->cond.wait_for(g, std::chrono::seconds(2), [&] { return recipient->died > 0; }));
        EXPECT_EQ(0x1234u, recipient->cookie);
    }
    bool called = false;
    Return<void> ret = sService->hwInvoke("after", [&](const hidl_string&) { called = true; });
    EXPECT_FALSE(ret.isOk());
    EXPECT_TRUE(ret.isDeadObject()) << ret.description();
    // On a dead object the result callback must not run, so a caller cannot rely on it to set its
    // outputs.
    EXPECT_FALSE(called);
    Return<int32_t> scalar = sService->hwRegistCallback(nullptr);
    EXPECT_TRUE(scalar.isDeadObject());
    // A live service answered -1 to a null callback, so this 0 can only be the fallback.
    EXPECT_EQ(0, scalar.withDefault(0));
    EXPECT_EQ(nullptr, IHwtvmw::getService("default").get());
}

// The exit codes 3 and 4 tell a failed lookup from a refused registration.
int childRegister() {
    sp<IHwtvmw> service = IHwtvmw::getService("default");
    if (service == nullptr) return 3;
    sp<Callback> cb = new Callback;
    Return<int32_t> ret = service->hwRegistCallback(cb);
    if (!ret.isOk() || static_cast<int32_t>(ret) != 0) return 4;
    printf("registered\n");
    // Stdout is not a terminal here and would be buffered; without the flush the parent would wait
    // for the line until its timeout.
    fflush(stdout);
    // Keeps the process, and with it the callback object, alive until the parent's SIGKILL.
    for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
    // Checked before the test framework starts, so the child never runs the tests itself.
    if (argc > 1 && strcmp(argv[1], "--child-register") == 0) return childRegister();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

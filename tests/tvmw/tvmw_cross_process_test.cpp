// The TV-middleware bridge across processes: this test is the client, the HAL host
// (/vendor/bin/kvhalhost) serves vendor.korvane.hardware.hwtvmw@1.0-impl as "default" with
// the simulated middleware inside it, and the middleware's control socket shows what it
// was asked.
//
//   tvmw_cross_process_test                    the tests
//   tvmw_cross_process_test --child-register   a client that registers a callback, says
//                                              so on stdout and waits to be killed
#include <vendor/korvane/hardware/hwtvmw/1.0/IHwtvmw.h>
#include <vendor/korvane/hardware/hwtvmw/1.0/IHwtvmwCallback.h>

#include <capturebuffer/CaptureBufferControl.h>
#include <kvtest/hal_host.h>
#include <kvtest/process.h>
#include <tvservice/TVServiceControl.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using ::android::sp;
using ::android::hardware::hidl_memory;
using ::android::hardware::hidl_string;
using ::android::hardware::Return;
using ::android::hardware::Void;
using ::vendor::korvane::hardware::hwtvmw::V1_0::IHwtvmw;
using ::vendor::korvane::hardware::hwtvmw::V1_0::IHwtvmwCallback;
namespace ctl = ::android::tvservice_ctl;
namespace capctl = ::android::capturebuffer_ctl;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char kManifest[] = "/tmp/tvmw.manifest";
constexpr const char kHostLog[] = "/tmp/tvmw_host.log";

// One journal entry cut down to the fields these tests compare; the service, active and thread id
// fields are read only to step past them.
struct JournalLine {
    std::string strKind;
    std::string strCallback;
    uint32_t u32Position = 0;
    std::string strBytes;
};

// Keeps entries of every kind in journal order. An entry whose hex does not decode fails the test
// but is still added, so counts and positions stay those of the journal.
std::vector<JournalLine> remoteJournal() {
    std::string strText;
    EXPECT_TRUE(ctl::remote("journal", &strText));
    std::vector<JournalLine> out;
    std::istringstream in(strText);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        JournalLine j;
        std::string service, active, tid, hex;
        words >> j.strKind >> service >> j.u32Position >> active >> j.strCallback >> tid >> hex;
        EXPECT_TRUE(ctl::fromHex(hex, &j.strBytes)) << line;
        out.push_back(j);
    }
    return out;
}

// Checks only that the exchange with the control socket worked; callers compare the answer text
// themselves.
std::string remoteOk(const std::string& strLine) {
    std::string strAnswer;
    EXPECT_TRUE(ctl::remote(strLine, &strAnswer)) << strLine;
    return strAnswer;
}

// Copies each value in this machine's own byte order, four bytes apiece, so {0, 77} gives eight
// bytes. Client and host run on the same machine, so both read them alike.
std::string words(std::initializer_list<int32_t> list) {
    std::string out;
    for (int32_t v : list) out.append(reinterpret_cast<const char*>(&v), 4);
    return out;
}

// Sends one request and returns the reply bytes. Explicit sizes are used both ways because the
// data may contain NUL bytes. The reply callback runs before hwInvoke returns, so it may capture
// locals by reference. pbOk becomes true only if the transport succeeded and the callback ran
// exactly once; without it, a failed call looks the same as an empty reply.
std::string invoke(const sp<IHwtvmw>& service, const std::string& strRequest, bool* pbOk = nullptr) {
    std::string strReply;
    int s32Calls = 0;
    Return<void> ret = service->hwInvoke(hidl_string(strRequest.data(), strRequest.size()), [&](const hidl_string& r) {
        ++s32Calls;
        strReply.assign(r.c_str(), r.size());
    });
    if (pbOk) *pbOk = ret.isOk() && s32Calls == 1;
    return strReply;
}

// Keeps the arguments of the latest notification and counts them all. hwNotify runs on a different
// thread from the test, so the fields are written under the lock and a reader has to take it too.
struct Callback : public IHwtvmwCallback {
    std::mutex lock;
    std::condition_variable cond;
    int s32Calls = 0;
    uint32_t u32Type = 0;
    std::string strArg1, strArg2;
    long s32Tid = 0;
    Return<void> hwNotify(uint32_t type, const hidl_string& a1, const hidl_string& a2, hwNotify_cb cb) override {
        {
            std::lock_guard<std::mutex> g(lock);
            ++s32Calls;
            u32Type = type;
            strArg1.assign(a1.c_str(), a1.size());
            strArg2.assign(a2.c_str(), a2.size());
            s32Tid = syscall(SYS_gettid);
        }
        cond.notify_all();
        // The explicit length keeps the two characters after the embedded NUL; without it the
        // reply would end at "got".
        cb(std::string("got\0it", 6));
        return Void();
    }
};

// One host process and one proxy serve the whole suite, and SetUp clears the middleware before
// each test so that journals start empty. If the host or the service is missing, sService stays
// null and every test stops in SetUp with the host's log.
class TvmwAcrossProcesses : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The host runs with the shim that lets its debug messages through.
        kvtest::HalHostOptions stOptions;
        stOptions.strPreload = KV_LOGLEVEL_SHIM;
        sHost = std::make_unique<kvtest::HalHost>(kManifest, "vendor.korvane.hardware.hwtvmw@1.0::IHwtvmw default\n",
                                                  kHostLog, stOptions);
        ASSERT_TRUE(sHost->started());
        sService = IHwtvmw::getService("default");
        std::string strPid;
        // The result is not checked here: this only gives the control socket time to come up, and
        // if it does not, the clear in SetUp fails.
        kvtest::waitUntil([&] { return ctl::remote("pid", &strPid); }, std::chrono::seconds(5));
    }
    static void TearDownTestSuite() {
        // The proxy is static, so it is dropped by hand while the host still runs instead of
        // lingering until process exit.
        sService = nullptr;
        sHost.reset();
    }
    void SetUp() override {
        ASSERT_NE(nullptr, sService.get()) << "no service; host log:\n" << hostLog();
        ASSERT_EQ("ok\n", remoteOk("clear"));
    }
    static std::string hostLog() { return sHost->log(); }

    static std::unique_ptr<kvtest::HalHost> sHost;
    static sp<IHwtvmw> sService;
};
std::unique_ptr<kvtest::HalHost> TvmwAcrossProcesses::sHost;
sp<IHwtvmw> TvmwAcrossProcesses::sService;

TEST_F(TvmwAcrossProcesses, ClientGetsTheHostsDefaultService) {
    EXPECT_TRUE(sService->isRemote());
    // Shows that the control socket belongs to the host started by this suite; otherwise scripts
    // and journal would concern some other process.
    EXPECT_EQ(std::to_string(sHost->pid()) + "\n", remoteOk("pid"));
    EXPECT_EQ("1\n", remoteOk("services"));
    EXPECT_NE(std::string::npos, hostLog().find("Hwtvmw constructor"));
}

// Requests and replies with NUL bytes and odd lengths cross whole, the request at read
// position 0; the settings model answers through the same road.
TEST_F(TvmwAcrossProcesses, RequestAndReplyBytesCrossUnchanged) {
    std::string strRequest(301, '\0');
    // Bytes 0 and 251 are both NUL, since 37 * 251 is a multiple of 251, and values above 127
    // occur too. A length of 301 is not a multiple of four, so lost or added padding would show.
    for (size_t i = 0; i < strRequest.size(); ++i) strRequest[i] = static_cast<char>((i * 37) % 251);
    // A NUL comes first and text last, so a reply cut at any NUL on the way would differ.
    std::string strReply = std::string("\0\x01\0\0\xfe", 5) + std::string(40, '\0') + "end";
    ASSERT_EQ("ok\n", remoteOk("answer " + ctl::toHex(strReply)));
    bool bOk = false;
    EXPECT_EQ(strReply, invoke(sService, strRequest, &bOk));
    EXPECT_TRUE(bOk);
    auto journal = remoteJournal();
    ASSERT_EQ(1u, journal.size());
    EXPECT_EQ("invoke", journal[0].strKind);
    EXPECT_EQ(strRequest, journal[0].strBytes);
    EXPECT_EQ(0u, journal[0].u32Position);

    // An empty reply is still a successful call whose callback runs once, which is why bOk is
    // checked along with the text.
    ASSERT_EQ("ok\n", remoteOk("silent"));
    EXPECT_EQ("", invoke(sService, words({0x1003}), &bOk));
    EXPECT_TRUE(bOk);

    // A set is answered by the status word alone, a get by status and value, so the 77 stored here
    // comes back as {0, 77}.
    EXPECT_EQ(words({0}), invoke(sService, words({0x1002, 77})));
    EXPECT_EQ(words({0, 77}), invoke(sService, words({0x1003})));
}

// Three requests are each held for 400 ms. Side by side they take little more than 400 ms, one
// after the other at least 1200, so the limit of 800 tells the two apart. The middleware's own
// peak count confirms it without relying on timing.
TEST_F(TvmwAcrossProcesses, RequestsReachTheServiceConcurrently) {
    constexpr int kRequests = 3;
    constexpr int kDelayMs = 400;
    ASSERT_EQ("ok\n", remoteOk("delay " + std::to_string(kDelayMs)));
    auto t0 = Clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < kRequests; ++i) {
        threads.emplace_back([] { EXPECT_EQ(words({0, 50}), invoke(sService, words({0x1005}))); });
    }
    for (auto& t : threads) t.join();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    EXPECT_EQ(std::to_string(kRequests) + "\n", remoteOk("peak"));
    EXPECT_LT(ms, 2 * kDelayMs) << "requests were served one after the other";
    // Takes the delay off again so that it cannot slow the tests that follow.
    remoteOk("delay 0");
}

TEST_F(TvmwAcrossProcesses, KilledClientsCallbackIsDroppedAndDisconnected) {
    // The child is this same program run with the flag that leads to childRegister. Its line on
    // stdout comes after the registration has succeeded, so the journal is read only once the
    // entry is there.
    kvtest::ChildProcess child({kvtest::selfExe(), "--child-register"});
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(kvtest::waitUntil([&] { return child.stdoutText() == "registered\n"; }, std::chrono::seconds(10)))
        << child.stdoutText() << child.stderrText();
    // Remembers which callback the child registered, so that the disconnect found later can be
    // matched to that one and not just to any.
    std::string strCallback;
    for (const auto& j : remoteJournal()) {
        if (j.strKind == "setcallback") strCallback = j.strCallback;
    }
    ASSERT_FALSE(strCallback.empty());
    EXPECT_EQ("1\n", remoteOk("callbacks"));

    ASSERT_TRUE(child.kill(SIGKILL));
    child.wait();
    // The host learns of the client's death some time after the kill, so the journal is polled
    // every 20 ms for up to five seconds.
    bool bDisconnected = kvtest::waitUntil(
        [&] {
            for (const auto& j : remoteJournal()) {
                if (j.strKind == "disconnect" && j.strCallback == strCallback) return true;
            }
            return false;
        },
        std::chrono::seconds(5), std::chrono::milliseconds(20));
    EXPECT_TRUE(bDisconnected) << hostLog();
    EXPECT_EQ("0\n", remoteOk("callbacks"));
    // The journal entry does not prove that the log line has been written, so the log gets a wait
    // of its own.
    ASSERT_TRUE(kvtest::waitUntil([&] { return hostLog().find("after delete callback count = 0") != std::string::npos; },
                                  std::chrono::seconds(2)))
        << hostLog();
    std::string strLog = hostLog();
    EXPECT_NE(std::string::npos, strLog.find("serviceDied cookie = 0x"));
    EXPECT_NE(std::string::npos, strLog.find("delete callback"));
}

TEST_F(TvmwAcrossProcesses, CaptureBufferDescriptorCrosses) {
    hidl_memory stMem;
    int s32Calls = 0;
    ASSERT_TRUE(sService->getCapBuffer(3, [&](const hidl_memory& m) {
                            ++s32Calls;
                            // The argument is valid only during the callback. The copy clones the
                            // handle and its descriptor, so stMem can be mapped after the call has
                            // returned.
                            stMem = m;
                        }).isOk());
    EXPECT_EQ(1, s32Calls);
    ASSERT_NE(nullptr, stMem.handle());
    ASSERT_EQ(1, stMem.handle()->numFds);
    ASSERT_EQ(capctl::kCaptureBufferSize, stMem.size());
    void* p = mmap(nullptr, stMem.size(), PROT_READ | PROT_WRITE, MAP_SHARED, stMem.handle()->data[0], 0);
    ASSERT_NE(MAP_FAILED, p);
    auto* pu8 = static_cast<uint8_t*>(p);
    EXPECT_EQ(0, memcmp(pu8, capctl::kCaptureBufferMagic, 8));
    // Leaves a mark through the shared mapping, away from the magic in the first eight bytes.
    // Finding it through the second descriptor below proves that both name the same memory; a
    // private mapping would have kept the write to itself.
    pu8[4096] = 0xA5;
    munmap(p, stMem.size());

    // A second hand-out is the same region.
    hidl_memory stAgain;
    ASSERT_TRUE(sService->getCapBuffer(4, [&](const hidl_memory& m) { stAgain = m; }).isOk());
    ASSERT_NE(nullptr, stAgain.handle());
    p = mmap(nullptr, stAgain.size(), PROT_READ, MAP_SHARED, stAgain.handle()->data[0], 0);
    ASSERT_NE(MAP_FAILED, p);
    EXPECT_EQ(0xA5, static_cast<uint8_t*>(p)[4096]);
    munmap(p, stAgain.size());
    EXPECT_NE(std::string::npos, hostLog().find("Hwtvmw getCapBuffer   id = 3"));
}

// Registers a callback of this process for good, so it runs after the death test.
TEST_F(TvmwAcrossProcesses, ZzNotificationsReachTheRegisteredClient) {
    sp<Callback> cb = new Callback;
    Return<int32_t> ret = sService->hwRegistCallback(cb);
    ASSERT_TRUE(ret.isOk());
    EXPECT_EQ(0, static_cast<int32_t>(ret));
    // A null callback is refused with -1. The notification below still reaches cb, so the refusal
    // leaves the earlier registration in place.
    EXPECT_EQ(-1, static_cast<int32_t>(sService->hwRegistCallback(nullptr)));
    // The answer contains the bytes the callback replied with, so hwNotify has already run when it
    // arrives and the fields can be checked without waiting on cond.
    EXPECT_EQ("1\n" + ctl::toHex(std::string("got\0it", 6)) + "\n",
              remoteOk("notify 7 " + ctl::toHex("hi") + " " + ctl::toHex(std::string("a\0b", 3))));
    std::lock_guard<std::mutex> g(cb->lock);
    EXPECT_EQ(1, cb->s32Calls);
    EXPECT_EQ(7u, cb->u32Type);
    EXPECT_EQ("hi", cb->strArg1);
    EXPECT_EQ(std::string("a\0b", 3), cb->strArg2);
    EXPECT_NE(syscall(SYS_gettid), cb->s32Tid);
}

// Exit code 3 means no service and 4 a failed registration. On success the function does not
// return, so cb and the proxy live until the process is killed.
int childRegister() {
    sp<IHwtvmw> service = IHwtvmw::getService("default");
    if (service == nullptr) return 3;
    sp<Callback> cb = new Callback;
    Return<int32_t> ret = service->hwRegistCallback(cb);
    if (!ret.isOk() || static_cast<int32_t>(ret) != 0) return 4;
    printf("registered\n");
    // Output to a pipe is buffered in full, so without the flush the parent would wait in vain for
    // the line.
    fflush(stdout);
    // pause returns after a handled signal, hence the loop.
    for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
    // Decided before GoogleTest starts, so the child runs no tests and starts no host of its own.
    if (argc > 1 && strcmp(argv[1], "--child-register") == 0) return childRegister();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
